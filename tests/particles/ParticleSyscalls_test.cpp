// The particle system calls as scripts see them: handles made, placed,
// looped, flipped, turned, tested and drawn by number with arguments that
// are heap handles; arguments of the wrong kind answer 0 and do nothing;
// template files load once and list their templates.
#include "particles/ParticleSyscalls.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "config/gameconfig.h"
#include "lib/vector.h"
#include "particles/ParticleEffectPlayer.h"
#include "particles/ParticleSerializer.h"
#include "particles/core/Effect.h"
#include "particles/core/ParticleSystem.h"
#include "particles/core/ParticleSystemManager.h"
#include "render/GLGraphics.h"
#include "tests/vm/vm_fixture.h"
#include "tests/support/refusal.h"
#include "tools/pngfixture.h"
#include "tools/templatewriter.h"

namespace {

class ParticleCalls : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        saved = GAME_CONFIG;
        GAME_CONFIG = &config;
        vm = load("module \"p\" stack 8\nfunc f args 0 locals 0\nend\n");
        ParticleSystem* t = ParticleSystemManager::getSingletonPtr()->createTemplate("burst");
        t->setEndTime(1.0f);
    }
    void TearDown() override {
        ParticleSystemManager::freeInstance();
        ParticleSerializer::clearImpls();
        PARTICLE_RESOURCE_SERVICES = {nullptr, nullptr, nullptr};
        particle_syscall_forget_loaded_files();
        GAME_CONFIG = saved;
        VmTest::TearDown();
    }
    // A temporary handle for the object; the heap keeps it alive.
    int temp(_object* o) {
        const int h = uivm_makeTempObject(vm, o);
        object_free(o);
        return h;
    }
    int str(const char* s) { return temp(reinterpret_cast<_object*>(string_create4(s))); }
    int call(int number, std::initializer_list<int32_t> args) {
        int32_t a[8] = {};
        int i = 0;
        for (int32_t v : args)
            a[i++] = v;
        int result = -1;
        EXPECT_TRUE(particle_syscall(vm, number, a, &result)) << std::hex << number;
        return result;
    }
    _ParticleEffectPlayer* handle_of(int h) {
        return reinterpret_cast<_ParticleEffectPlayer*>(uivm_followPointer(vm, h));
    }

    _uivm* vm = nullptr;
    GameConfig config;
    GameConfig* saved = nullptr;
};

TEST_F(ParticleCalls, HandlesThroughTheirCalls) {
    const int name = str("burst");
    const int h = call(0x382, {name, name, 30, 40, 2});  // dynamic only for exactly 1
    ASSERT_NE(h, 0);
    _ParticleEffectPlayer* p = handle_of(h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->base.head.tag, TAG_PARTICLEEFFECTPLAYER);
    EXPECT_EQ(p->base.head.count, 1);  // the temporary slot's reference only
    EXPECT_EQ(ParticleEffectPlayer_is_dynamicpos(p), 0);
    EXPECT_EQ(ParticleEffectPlayer_is_dynamicpos(handle_of(call(0x382, {name, name, 0, 0, 1}))), 1);

    EXPECT_EQ(call(0x383, {h, 5, 6}), 0);
    EXPECT_EQ(p->effect->getPosition().x, 5.0f);
    EXPECT_EQ(call(0x386, {h, 2}), 0);
    EXPECT_EQ(call(0x387, {h}), 0);
    call(0x386, {h, 1});
    EXPECT_EQ(call(0x387, {h}), 1);
    call(0x38A, {h, 0x101});  // the low 8 bits
    EXPECT_EQ(ParticleEffectPlayer_is_flip_h(p), 1);
    call(0x38A, {h, 0x100});
    EXPECT_EQ(ParticleEffectPlayer_is_flip_h(p), 0);
    call(0x38B, {h, 135});
    EXPECT_EQ(ParticleEffectPlayer_get_rotation(p), 135);

    // Looping: never ends; not looping: ends once retired.
    for (int i = 0; i < 30; ++i)
        ParticleSystemManager::getSingletonPtr()->update(0.04f);
    EXPECT_EQ(call(0x384, {h}), 0);
    call(0x386, {h, 0});
    for (int i = 0; i < 30; ++i)
        ParticleSystemManager::getSingletonPtr()->update(0.04f);
    EXPECT_EQ(call(0x384, {h}), 1);

    // Drawing takes the frame canvas and any other graphic alike.
    // The heap holds the canvas's last reference and frees it.
    CGLGraphics* canvas = new CGLGraphics(64);
    EXPECT_EQ(call(0x385, {h, temp(canvas->asObject()), 1, 2}), 0);
    EXPECT_EQ(p->effect->getOffset().x, 1.0f);
}

TEST_F(ParticleCalls, ArgumentsOfTheWrongKindAnswerZero) {
    const int name = str("burst");
    const int h = call(0x382, {name, name, 0, 0, 0});
    _ParticleEffectPlayer* p = handle_of(h);
    const int notHandle = temp(reinterpret_cast<_object*>(intarr_create(2)));
    for (int number : {0x383, 0x384, 0x385, 0x386, 0x387, 0x38A, 0x38B})
        EXPECT_EQ(call(number, {notHandle, 1, 1, 1}), 0) << std::hex << number;
    EXPECT_EQ(call(0x384, {0}), 0);
    EXPECT_EQ(call(0x382, {notHandle, name, 0, 0, 0}), 0);
    EXPECT_EQ(call(0x382, {name, 0, 0, 0, 0}), 0);
    // A canvas argument that is no graphic draws nothing.
    p->effect->setOffset(Vector2(9, 9));
    EXPECT_EQ(call(0x385, {h, notHandle, 1, 2}), 0);
    EXPECT_EQ(p->effect->getOffset().x, 9.0f);
    // Numbers not served here are left to the others.
    int result = 7;
    int32_t args[4] = {};
    for (int number : {0x37F, 0x388, 0x389, 0x38C, 0x38D})
        EXPECT_FALSE(particle_syscall(vm, number, args, &result)) << std::hex << number;
}

TEST_F(ParticleCalls, TemplateFilesLoadOnceAndListTheirTemplates) {
    static std::map<std::string, int> finds;
    static fixtures::Bytes stored;
    finds.clear();
    fixtures::TplFileDesc file;
    fixtures::TplTemplateDesc a, b;
    a.name = "a_fire";
    b.name = "b_smoke";
    file.templates = {b, a};
    stored = fixtures::template_write_gz(file);
    PARTICLE_RESOURCE_SERVICES.findResource = [](_wstring* n) -> _bytearr* {
        char* t = string_to_char(n);
        const std::string k = t;
        Memory_Free(t);
        ++finds[k];
        return k == "fx.tpl.gz" ? fixtures::to_bytearr(stored) : nullptr;
    };
    const int name = str("fx.tpl");
    EXPECT_EQ(call(0x380, {name}), 0);
    EXPECT_EQ(call(0x380, {name}), 0);
    EXPECT_EQ(finds["fx.tpl.gz"], 1);
    // A name that is not one plain component is never looked up.
    kavro_test::stderr_of([&] { call(0x380, {str("../fx.tpl")}); });
    EXPECT_EQ(finds.count("../fx.tpl.gz"), 0u);
    // The templates in name order.
    _vector* names = reinterpret_cast<_vector*>(uivm_followPointer(vm, call(0x381, {})));
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(vector_size(names), 3);
    const char* want[] = {"a_fire", "b_smoke", "burst"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(string_equals_with_char(reinterpret_cast<_wstring*>(vector_get_noref(names, i)), want[i]), 1);
    // A new world reads the file again.
    particle_syscall_forget_loaded_files();
    call(0x380, {name});
    EXPECT_EQ(finds["fx.tpl.gz"], 2);
}

}  // namespace

// The 2D effect calls and the resource-backed picture and particle calls
// through assembled scripts: a play key handed out before its effect file
// arrives and the play live at its place once it does, players for the
// caller, stopping; animation sets built from a resource (missing and
// corrupt ones give 0); particle template files that are missing, not gzip,
// cut short or not templates, each refused without a trace.
#include "image/RukAnimateSet.h"
#include "image/RukParticleEffect.h"
#include "lib/hashtable.h"
#include "particles/ParticleSerializer.h"
#include "particles/ParticleSyscalls.h"
#include "particles/core/ParticleSystemManager.h"
#include "tests/syscalls/datafolder_fixture.h"
#include "tools/ctnwriter.h"
#include "tools/gzipwriter.h"
#include "tools/pecwriter.h"
#include "tools/pngfixture.h"
#include "tools/templatewriter.h"
#include "tests/support/services_env.h"
#include "image/services.h"

namespace {

// Builds effect, animation-set and particle-template data with the writers from tools and hands it
// to the system calls, whole or damaged. The fixture's image services only count requests and find
// nothing, so an effect file arrives when the test passes it to ParticleEffectManager_recvPecData.
// Animation sets are read from files in the writable folder, and templates come from
// g_particleFile through a replaced findResource. The description made here holds a single effect,
// so index 0 exists and index 5 does not.
fixtures::PecDesc one_effect() {
    fixtures::PecParticleSetDesc s;
    s.firstStart = 0;
    s.countPerWave = 1;
    s.pathLength = 3;
    fixtures::PecEffectDesc e;
    e.startTick = 0;
    e.endTick = -1;
    e.sets = {s};
    fixtures::PecDesc d;
    d.effects = {e};
    return d;
}

class EffectCalls : public DataFolderTest {
protected:
    EffectCalls() : DataFolderTest("effect_calls") {}
    void SetUp() override {
        DataFolderTest::SetUp();
        // Kept because a test replaces findResource in this shared table; TearDown copies the
        // whole table back.
        savedParticles_ = PARTICLE_RESOURCE_SERVICES;
        g_requests = 0;
        // Counts and delivers nothing, which leaves a play pending for as long as the test wants.
        SERVICES_ENV_CHANGE(image, [](ImageServices& s) { s.requestResource = [](_wstring*) { ++g_requests; }; });
        SERVICES_ENV_CHANGE(image, [](ImageServices& s) {
            s.findResource = [](_wstring*) { return static_cast<_bytearr*>(nullptr); };
        });
        game_ = make_game();
        game_->effectManager = RukParticleEffectManager_create();
    }
    void TearDown() override {
        // The manager goes before the base class tears down the rest, and the pointer is cleared
        // so nothing there can reach the freed object.
        RukParticleEffectManager_free(game_->effectManager);
        game_->effectManager = nullptr;
        // The particle system, the serializer's state and the record of loaded files do not belong
        // to game_, so they are dropped one by one; left alone they would carry over into the next
        // test.
        ParticleSystemManager::freeInstance();
        ParticleSerializer::clearImpls();
        PARTICLE_RESOURCE_SERVICES = savedParticles_;
        particle_syscall_forget_loaded_files();
        DataFolderTest::TearDown();
    }
    _RukParticleEffectManager* effects() { return game_->effectManager; }

    // Static because the service callbacks are lambdas without captures and cannot reach a fixture
    // object. A static also keeps its value between tests, hence the reset in SetUp.
    static int g_requests;
    static fixtures::Bytes g_particleFile;
    TestGame* game_ = nullptr;
    ParticleResourceServices savedParticles_{};
};
int EffectCalls::g_requests = 0;
fixtures::Bytes EffectCalls::g_particleFile;

TEST_F(EffectCalls, APlayKeyComesAtOnceAndThePlayGoesLiveWhenItsFileArrives) {
    const int name = str("boom.pec");
    // The last two arguments are the place: 30 and 40 turn up as x and y of the live player below.
    // Keys count up from 1, which leaves 0 free to mean that no play was made.
    const int key = sys(0x04FE, {name, 0, 30, 40});
    EXPECT_EQ(key, 1);
    EXPECT_EQ(g_requests, 1) << "the file is asked for";
    EXPECT_EQ(sys(0x04FE, {name, 0, 5, 6}), 2);
    EXPECT_EQ(g_requests, 1) << "asked for once";
    // Pending plays are not counted among the players; both keys exist by now, yet the list is
    // empty.
    EXPECT_EQ(vector_size(effects()->players), 0);
    EXPECT_EQ(sys(0x04FD, {name, 0}), 0) << "no player before the file";

    _bytearr* file = fixtures::to_bytearr(fixtures::pec_write(one_effect()));
    ParticleEffectManager_recvPecData(effects(), as<_wstring>(name), file);
    // The test drops its reference at once, so the manager has to have taken what it needs during
    // the call.
    object_free(&file->head);
    ASSERT_EQ(vector_size(effects()->players), 2);
    _RukParticleEffectPlayer* first = nullptr;
    // Both pending plays are live now. The search goes by key, so the test does not depend on
    // their order in the list.
    for (int i = 0; i < 2; ++i) {
        auto* live = reinterpret_cast<_RukParticleEffectPlayer*>(vector_get_noref(effects()->players, i));
        if (live->base.key == key)
            first = live;
    }
    ASSERT_NE(first, nullptr) << "the play of the first key is live";
    EXPECT_EQ(first->x, 30);
    EXPECT_EQ(first->y, 40);

    const int player = sys(0x04FD, {name, 0});
    ASSERT_NE(player, 0);
    EXPECT_EQ(obj(player)->tag, TAG_RUKPARTICLEEFFECTPLAYER);
    EXPECT_EQ(vector_size(effects()->players), 2) << "the caller's player is not a live play";
    EXPECT_EQ(sys(0x04FD, {name, 5}), 0) << "no such effect";

    // Stopping by key takes out that one play, from two down to one; the unknown key 999 then
    // leaves the count alone.
    sys(0x04FF, {key});
    EXPECT_EQ(vector_size(effects()->players), 1);
    sys(0x04FF, {999});
    EXPECT_EQ(vector_size(effects()->players), 1);
    // A boxed 3 sits where the name string belongs, and both calls have to turn it away with 0.
    EXPECT_EQ(sys(0x04FE, {boxed(3), 0, 0, 0}), 0);
    EXPECT_EQ(sys(0x04FD, {boxed(3), 0}), 0);
}

TEST_F(EffectCalls, AnimationSetsFromResources) {
    fixtures::CtnDesc d;
    d.version = 2;
    d.frames = {{{0, 0, 0, 0, 0}}};
    d.animates = {{{0, 0, 0, 4}, {0, 0, 0, 3}}};
    d.imageNames = {"pieces"};
    const fixtures::Bytes good = fixtures::ctn_write(d);
    write_file(writable_ + "hero.ctn", std::string(good.begin(), good.end()));
    // Half of a valid file: it starts like a set and ends too early, so the reader gets past the
    // beginning before it has to refuse. The noise file is wrong from its first byte.
    write_file(writable_ + "cut.ctn", std::string(good.begin(), good.begin() + good.size() / 2));
    write_file(writable_ + "noise.ctn", "not a set at all");
    // The array has one empty slot, as many as the set has image names.
    const int images = keep(objectarr_create(1));

    const int set = sys(0x0402, {images, str("hero.ctn")});
    ASSERT_NE(set, 0);
    EXPECT_EQ(obj(set)->tag, TAG_RUKANIMATESET);
    // The two entries of the animation described above end in 4 and 3, which add up to the
    // expected 7.
    EXPECT_EQ(sys(0x0405, {set, 0}), 7);
    for (const char* bad : {"missing.ctn", "cut.ctn", "noise.ctn", "../hero.ctn"})
        EXPECT_EQ(sys(0x0402, {images, str(bad)}), 0) << bad;
    EXPECT_EQ(sys(0x0402, {str("x"), str("hero.ctn")}), 0) << "the images are required";
}

TEST_F(EffectCalls, ParticleFilesThatAreNoTemplatesAreRefused) {
    fixtures::TplFileDesc file;
    fixtures::TplTemplateDesc t;
    t.name = "glow";
    file.templates = {t};
    const fixtures::Bytes good = fixtures::template_write_gz(file);
    struct Case {
        const char* name;
        fixtures::Bytes bytes;
        bool loads;
    } cases[] = {
        {"missing", {}, false},
        {"not gzip", {'n', 'o', 't', ' ', 'g', 'z'}, false},
        {"cut short", fixtures::Bytes(good.begin(), good.begin() + good.size() / 2), false},
        {"gzip of noise", fixtures::gzip_compress({1, 2, 3, 4, 5, 6, 7, 8, 9}), false},
        {"templates", good, true},
    };
    // The bytes are looked up at each call, so the loop only has to swap g_particleFile. Empty
    // bytes mean that the resource is missing.
    PARTICLE_RESOURCE_SERVICES.findResource = [](_wstring*) -> _bytearr* {
        return g_particleFile.empty() ? nullptr : fixtures::to_bytearr(g_particleFile);
    };
    // Declared outside the loop because the snapshot check after it reads the list from the last
    // case again.
    _vector* names = nullptr;
    for (const Case& c : cases) {
        // The cases share the name fx.tpl, so the record of loaded files is wiped first; otherwise
        // a name already tried could be passed over and its new bytes never read.
        particle_syscall_forget_loaded_files();
        g_particleFile = c.bytes;
        // The load call answers 0 for the good file too, so the number of template names is what
        // tells success from refusal.
        EXPECT_EQ(sys(0x0380, {str("fx.tpl")}), 0) << c.name;
        // The added reference keeps the list alive across the later calls.
        names = as<_vector>(keep(object_addref(obj(sys(0x0381)))));
        ASSERT_NE(names, nullptr) << c.name;
        EXPECT_EQ(vector_size(names), c.loads ? 1 : 0) << c.name;
    }
    // The names are a snapshot: templates loaded later are not in it.
    t.name = "haze";
    // A second name, so that haze joins glow from the last case: a new list has 1 + 1 = 2 names
    // while the old one still has 1.
    file.templates = {t};
    g_particleFile = fixtures::template_write_gz(file);
    sys(0x0380, {str("more.tpl")});
    EXPECT_EQ(vector_size(names), 1);
    EXPECT_EQ(vector_size(as<_vector>(keep(object_addref(obj(sys(0x0381)))))), 2);
    g_particleFile.clear();
}

}  // namespace

// Players a program's script switches through the player calls belong to
// that program: their end callbacks run the named function in its VM (a
// separate animation, a player switched by tick, a sprite's layer).
#include <algorithm>

#include "kavro/sprite/animateplayer.h"
#include "kavro/sprite/gameseparateanimate.h"
#include "kavro/sprite/gamesprite.h"
#include "kavro/sprite/spriteservices.h"
#include "syscalls/syscalls.h"
#include "tests/image/animateset_fixture.h"
#include "tests/kavro/sprite/gamesprite_fixture.h"
#include "tests/kavro/programs/program_fixture.h"

namespace {

// Stands in for the engine's frame counter. It lives at file scope so that the lambda put into
// SpriteServices can read it without a capture; ticks() moves it on.
int g_frame = 0;
// The engine library found in place during SetUp, kept for engine_and_test, which is static and
// cannot reach the fixture's members.
SyscallFn g_testLibrary = nullptr;

class OwnedCallbacks : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        syscalls_install();
        // Setting an empty group hands back the one in force. Its engine entry is then wrapped and
        // the group put back, so the other two libraries stay as they were.
        UivmSyscallLibraries libraries = uivm_set_syscall_libraries({nullptr, nullptr, nullptr});
        g_testLibrary = libraries.engine;
        libraries.engine = engine_and_test;
        uivm_set_syscall_libraries(libraries);
        // The services are global to the process, so TearDown needs this copy to put them back.
        saved = SPRITE_SERVICES;
        SpriteServices s = SPRITE_SERVICES;
        s.frameCounter = [] { return g_frame; };
        s.programVm = GTL_getVM;
        s.spriteManager = [] { return static_cast<SpriteManager*>(nullptr); };
        sprite_services_install(s);
        GLOBAL->objectFreeFuncPtr = sprite_test::free_game_sprite;
        // A single animate of one 3-tick step over a frame with no pieces: enough to reach an end,
        // with no images needed. Four ticks carry a player past it.
        fixtures::CtnDesc d;
        d.version = 2;
        d.frames = {{}};
        d.animates = {{{0, 0, 0, 3}}};
        set = animateset_test::make_set(d, nullptr, 0);
        ASSERT_NE(set, nullptr);
        // Function 7 hands its three arguments to the call named by the
        // fourth; the end callbacks are entries 2 (trace 2) and 3.
        const std::string go =
            "export \"go\" @go\nfunc go args 8 locals 0\n"
            "PUSH_LOCAL 0\nPUSH_LOCAL 1\nPUSH_LOCAL 2\nPUSH_LOCAL 3\nPUSH_LOCAL 4\nPUSH_LOCAL 5\nPUSH_LOCAL 6\n"
            "PUSH_LOCAL 7\nSYSCALL 0x030C 8 1\nRETURN_VALUE\nend\n"
            "export \"tick\" @tick\nfunc tick args 7 locals 0\n"
            "PUSH_LOCAL 0\nPUSH_LOCAL 1\nPUSH_LOCAL 2\nPUSH_LOCAL 3\nPUSH_LOCAL 4\nPUSH_LOCAL 5\nPUSH_LOCAL 6\n"
            "SYSCALL 0x3098 7 1\nRETURN_VALUE\nend\n"
            "export \"layer\" @layer\nfunc layer args 6 locals 0\n"
            "PUSH_LOCAL 0\nPUSH_LOCAL 1\nPUSH_LOCAL 2\nPUSH_LOCAL 3\nPUSH_LOCAL 4\nPUSH_LOCAL 5\n"
            "SYSCALL 0x3005 6 1\nRETURN_VALUE\nend\n";
        store("owner", program_text("owner", {}, go));
        ASSERT_GT(load("owner", kGtlGameLogic), 0);
        owner = program("owner");
        // The lookups of the program and of its VM both give counted references. They are dropped
        // at once, and the two pointers stay good because the loaded program remains.
        object_free(reinterpret_cast<_object*>(owner));
        vm = GTL_getVM(owner);
        object_free(reinterpret_cast<_object*>(vm));
        // Drops whatever loading the program traced, so the tests compare only what their
        // callbacks add.
        trace_.clear();
    }
    // The players are released before the set they were made over, and all of it before the base
    // fixture is torn down.
    void TearDown() override {
        for (_object* o : held)
            object_free(o);
        animateset_test::release(set);
        SPRITE_SERVICES = saved;
        ProgramTest::TearDown();
    }
    // The reference from animateplayer_create goes into held, so the caller gets a borrowed
    // pointer and must not free it.
    _animateplayer* player(const char* name) {
        _wstring* n = string_create4(name);
        _animateplayer* p = animateplayer_create(n);
        animateset_test::release(n);
        animateplayer_init(p, set);
        held.push_back(&p->head);
        return p;
    }
    // Leaves the caller's reference alone: the objects passed here are still owned by held or by
    // the test.
    int handle(void* o) { return uivm_makeTempObject(vm, static_cast<_object*>(o)); }
    int call(const char* function, std::initializer_list<int> args) {
        _intarr* a = intarr_create(static_cast<int>(args.size()));
        int i = 0;
        for (int v : args)
            a->data[i++] = v;
        _wstring* name = string_create4(function);
        const int r = uivm_callback(vm, name, a);
        animateset_test::release(name);
        object_free(&a->head);
        return r;
    }
    // Separate animations are advanced by gameseparateanimate_cycle and need no p. A player that
    // is not one of them has to be passed in, as nothing else here steps it.
    void ticks(int n, _animateplayer* p) {
        for (int i = 0; i < n; ++i) {
            ++g_frame;
            gameseparateanimate_cycle();
            if (p)
                animateplayer_cycle(p);
        }
    }

    // The test library's numbers stay the fixture's; the others are the
    // engine's.
    static int engine_and_test(_uivm* vm, int number, int32_t* a) {
        // The high byte of the number's low 16 bits decides: 0x07xx goes to the fixture's library,
        // while 0x030C masks to 0x0300 and goes to the engine.
        return (number & 0xFF00) == 0x0700 ? g_testLibrary(vm, number, a) : ruk_syscall(vm, number, a);
    }

    SpriteServices saved{};
    _RukAnimateSet* set = nullptr;
    _GTL* owner = nullptr;
    _uivm* vm = nullptr;
    std::vector<_object*> held;
};

TEST_F(OwnedCallbacks, EndCallbacksRunInTheCallingProgram) {
    _animateplayer* separate = player("spell");
    // The sixth argument, 2, is the entry to run at the end. In the two calls further down the
    // entry is the fifth argument.
    const int key = call("go", {handle(separate), 0, 0, 0, 1, 2, 0, 0});
    EXPECT_EQ(key, separate->key);
    EXPECT_EQ(separate->ownerProgram, owner);
    // One tick more than the animate lasts; the single trace expected next also shows that the
    // callback ran just once.
    ticks(4, nullptr);
    EXPECT_EQ(trace_, (std::vector<Traced>{{"owner", 2}}));

    trace_.clear();
    _animateplayer* byTick = player("aura");
    animateplayer_set_shown(byTick, 1);
    call("tick", {0, handle(byTick), 0, 1, 3, 0, 0});
    EXPECT_EQ(byTick->ownerProgram, owner);
    ticks(4, byTick);
    EXPECT_EQ(trace_, (std::vector<Traced>{{"owner", 3}}));

    trace_.clear();
    auto* g = reinterpret_cast<_gamesprite*>(object_create(TAG_GAMENPC, sizeof(_gamesprite)));
    gamesprite_init(g, 1, 4);
    held.push_back(&g->base.head);
    _animateplayer* body = player("body");
    animateplayer_set_shown(body, 1);
    // The script names the layer by its player's name, "body", so the player must be on the sprite
    // before the call.
    sprite_add_animate(&g->base, body, 1);
    _wstring* name = string_create4("body");
    call("layer", {handle(g), handle(name), 0, 1, 2, 0});
    animateset_test::release(name);
    EXPECT_EQ(body->ownerProgram, owner);
    ticks(4, body);
    EXPECT_EQ(trace_, (std::vector<Traced>{{"owner", 2}}));
}

}  // namespace

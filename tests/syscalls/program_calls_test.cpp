// The program and event calls, driven through assembled UI programs in a
// real program manager: parameters taken once, closing self and all UI
// programs, removing the caller, the opaque count under repeated flag
// calls, calls into programs, pause and continue, the event queue, and the
// calls that need a program answering 0 from a quest's VM.
#include <utility>

#include "kavro/programs/gtl.h"
#include "kavro/programs/gtlmanager.h"
#include "kavro/quest/quest.h"
#include "syscalls/syscall_calls.h"
#include "vm/vmevent.h"
#include "tests/syscalls/syscall_fixture.h"

namespace {

std::string n(int v) { return std::to_string(v); }

// Exports "c<number>_<argc>" for each call: pushes its arguments, makes the
// call and returns its result. Entry 3 pauses and keeps what the pause
// returned in static 0; entry 6 (an event heard) counts in static 2; "echo"
// returns its first argument, "second" its second.
const std::vector<std::pair<int, int>> kCalls = {
    {0x3301, 2}, {0x3316, 1}, {0x3304, 0}, {0x3305, 1}, {0x3315, 1}, {0x3308, 0}, {0x3303, 1}, {0x330C, 1},
    {0x3302, 1}, {0x3320, 3}, {0x331A, 1}, {0x3317, 0}, {0x3311, 0}, {0x3330, 1}, {0x3324, 3}, {0x3307, 1},
    {0x3331, 1}, {0x3332, 0}, {0x000E, 1}};

// Functions are numbered by their place in the text, and the tests run them by that number, so
// init must stay first and e1 to e6 must follow it. A function put between them would shift entry
// 3 (the pause) and entry 6 (the event counter).
std::string program_script() {
    std::string t = "module \"ui\" statics 3 stack 64\nexport \"echo\" @echo\nexport \"second\" @second\n";
    t += "export \"GameNotify\" @notify\n";
    for (auto c : kCalls)
        t += "export \"c" + n(c.first) + "_" + n(c.second) + "\" @c" + n(c.first) + "\n";
    t += "func init args 0 locals 0\nRETURN\nend\n";
    for (int e = 1; e <= 6; ++e) {
        t += "func e" + n(e) + " args 0 locals 0\n";
        // STORE_STATIC 0 comes after the pausing call, so static 0 is written only once the
        // program has been continued.
        if (e == 3)
            t += "SYSCALL " + n(0x3319) + " 0 1\nSTORE_STATIC 0\n";
        if (e == 6)
            t += "INC_STATIC 2\n";
        t += "RETURN\nend\n";
    }
    t += "func echo args 2 locals 0\nPUSH_LOCAL 0\nRETURN_VALUE\nend\n";
    t += "func second args 2 locals 0\nPUSH_LOCAL 1\nRETURN_VALUE\nend\n";
    // Static 1 keeps what a notification carried, so a test can read it from the receiving
    // program's VM without calling into it.
    t += "func notify args 1 locals 0\nPUSH_LOCAL 0\nSTORE_STATIC 1\nRETURN\nend\n";
    for (auto c : kCalls) {
        t += "func c" + n(c.first) + " args " + n(c.second) + " locals 0\n";
        for (int i = 0; i < c.second; ++i)
            t += "PUSH_LOCAL " + n(i) + "\n";
        t += "SYSCALL " + n(c.first) + " " + n(c.second) + " 1\nRETURN_VALUE\nend\n";
    }
    return t;
}

class ProgramCalls : public SyscallTest {
protected:
    // The base fixture comes first, then the calls, then the manager that the programs are added
    // to. The event queue is emptied last so that a test counts only events it raised itself.
    void SetUp() override {
        SyscallTest::SetUp();
        syscall_calls_install();
        manager_ = GTLM_create();
        eventClear();
    }
    // Tears down in the reverse sense: pending events go before the programs that could hear them,
    // and the base fixture goes last.
    void TearDown() override {
        eventClear();
        GTLM_free(manager_);
        Quest_clear();
        syscall_calls_reset();
        SyscallTest::TearDown();
    }
    // Adds a program running program_script() and returns it as a borrowed pointer. The reference
    // from the lookup is dropped at once, so the pointer holds only while the manager keeps the
    // program; a test that needs it longer must take its own reference.
    _GTL* add(const char* name, int kind = kGtlUI) {
        _wstring* w = string_create4(name);
        _bytearr* img = vm_bytes(etf_assemble_image(program_script()));
        EXPECT_NE(GTLM_addUI(manager_, w, img, kind), 0) << name;
        object_free(as_object(img));
        _GTL* p = GTLM_getVMGame(manager_, w);
        object_free(as_object(w));
        if (p)
            object_free(as_object(p));
        return p;
    }
    // Looks a program up by name and returns it borrowed, as add() does; null means that the
    // manager no longer lists the name.
    _GTL* find(const char* name) {
        _wstring* w = string_create4(name);
        _GTL* p = GTLM_getVMGame(manager_, w);
        object_free(as_object(w));
        if (p)
            object_free(as_object(p));
        return p;
    }
    // The number of arguments is part of the export's name, so call(vm, 0x3305, {1}) runs
    // "c13061_1". A count that differs from the one in kCalls names a function the script does not
    // export.
    int call(_uivm* vm, int number, std::vector<int> args = {}) {
        return call(vm, ("c" + n(number) + "_" + n(static_cast<int>(args.size()))).c_str(), args);
    }
    // Runs an exported function by name inside the given VM, so the system call it makes sees that
    // VM's program as its caller. Objects are passed as handles among the ints.
    int call(_uivm* vm, const char* function, std::vector<int> args) {
        _intarr* a = intarr_create(static_cast<int>(args.size()));
        for (size_t i = 0; i < args.size(); ++i)
            a->data[i] = args[i];
        _wstring* f = string_create4(function);
        int r = uivm_callback(vm, f, a);
        object_free(as_object(f));
        object_free(as_object(a));
        return r;
    }
    _GTLManager* manager_ = nullptr;
};

TEST_F(ProgramCalls, AParameterIsTakenExactlyOnce) {
    _GTL* p = add("caller");
    int param = boxed(41);
    EXPECT_EQ(call(p->vm, 0x3301, {str("missing"), param}), 0) << "the image must be fetched first";
    EXPECT_EQ(call(p->vm, 0x3301, {str("other"), 0}), 0) << "the parameter is required";
    // The earlier 0x3301 answered 0 and still stored the parameter, so 0 there does not mean that
    // it was lost. The next two takes give 0: one was already taken, the other never stored
    // because its parameter was null.
    int first = call(p->vm, 0x3316, {str("missing")});
    EXPECT_EQ(obj(first), obj(param));
    EXPECT_EQ(call(p->vm, 0x3316, {str("missing")}), 0);
    EXPECT_EQ(call(p->vm, 0x3316, {str("other")}), 0);
}

TEST_F(ProgramCalls, ClosingSelfAndAllUiPrograms) {
    // The order of creation matters: "top" is added last and "middle" makes the calls, so there
    // are programs on both sides of the caller.
    _GTL* bottom = add("bottom");
    _GTL* logic = add("logic", kGtlGameLogic);
    _GTL* middle = add("middle");
    _GTL* top = add("top");
    EXPECT_EQ(call(middle->vm, 0x3305, {1}), 0);
    EXPECT_EQ(top->closing, 1);
    EXPECT_EQ(middle->closing, 0) << "the caller stays";
    EXPECT_EQ(bottom->closing, 0);
    EXPECT_EQ(logic->closing, 0);
    // Argument 0 includes the caller, where 1 spared it. Closing only sets a flag here, so the
    // programs can still be inspected.
    EXPECT_EQ(call(middle->vm, 0x3305, {0}), 0);
    EXPECT_EQ(middle->closing, 1);
    EXPECT_EQ(bottom->closing, 1);
    EXPECT_EQ(logic->closing, 0) << "only UI programs";

    _GTL* self = add("self");
    // Any value other than the smallest int will do here; closing self must overwrite it.
    GAME_CONFIG->lastPress = 5;
    // Types 6 and 7 stand on both sides of 9, so finding 9 at the front shows that the first event
    // was dropped, and emptying the queue by removing 9 shows that the last one was too.
    addEvent(6, 1);
    addEvent(9, 2);
    addEvent(7, 3);
    EXPECT_EQ(call(self->vm, 0x3304), 0);
    EXPECT_EQ(self->closing, 1);
    EXPECT_EQ(GAME_CONFIG->lastPress, static_cast<int>(0x80000000u));
    EXPECT_EQ(sys(0x3329), 9) << "the touch events went";
    sys(0x3334, {9});
    // With the queue empty the type reads 123456789 and the parameter 0, so the parameter alone
    // cannot tell an empty queue from an event carrying 0.
    EXPECT_EQ(sys(0x3329), 123456789);
    EXPECT_EQ(sys(0x3327), 0);
}

TEST_F(ProgramCalls, RemovingTheCallerFinishesItAfterTheCall) {
    _GTL* p = add("self");
    // The program removes itself while its own VM is running, so it must outlive the call. This
    // extra reference also keeps the structure readable after the safe point, when the test looks
    // at its null vm.
    object_addref(as_object(p));
    call(p->vm, 0x3315, {str("self")});
    EXPECT_EQ(find("self"), nullptr) << "out of the table at once";
    GTLM_safePoint(manager_);
    EXPECT_EQ(p->vm, nullptr) << "destroyed at the safe point";
    object_free(as_object(p));
}

TEST_F(ProgramCalls, OpaqueCountFollowsTheProgramsItStandsFor) {
    _GTL* p = add("ui");
    call(p->vm, 0x330C, {1});
    call(p->vm, 0x3302, {0});  // UI programs capture input from creation
    // Here the program is shown, not transparent and not capturing input. It counts while it is
    // shown and is either opaque or capturing input, so capture has to be off for the transparent
    // call below to lower the count.
    int base = manager_->opaqueCount;
    call(p->vm, 0x3303, {1});
    call(p->vm, 0x3303, {1});
    EXPECT_EQ(manager_->opaqueCount, base - 1) << "a second transparent call changes nothing";
    call(p->vm, 0x3302, {1});
    EXPECT_EQ(manager_->opaqueCount, base) << "capturing input counts again";
    // Capture off takes the program out again (base - 1), the first 0x3303 with 0 puts it back
    // (base), and the repeat must not add a second one.
    call(p->vm, 0x3302, {0});
    call(p->vm, 0x3303, {0});
    call(p->vm, 0x3303, {0});
    EXPECT_EQ(manager_->opaqueCount, base);
    call(p->vm, 0x330C, {0});
    call(p->vm, 0x330C, {0});
    EXPECT_EQ(manager_->opaqueCount, base - 1);
    call(p->vm, 0x000E, {1});
    EXPECT_EQ(p->shown, 1) << "the system family's shown call";
    EXPECT_EQ(manager_->opaqueCount, base);
    call(p->vm, 0x000E, {0});
    EXPECT_EQ(p->shown, 0);
    EXPECT_EQ(manager_->opaqueCount, base - 1);
    call(p->vm, 0x3307, {1});
    EXPECT_EQ(call(p->vm, 0x3308), 1);
    EXPECT_EQ(obj(call(p->vm, 0x3317)), as_object(p));
    EXPECT_EQ(call(p->vm, 0x3311), 1);
}

TEST_F(ProgramCalls, CallsIntoProgramsPauseAndContinue) {
    _GTL* p = add("ui");
    _GTL* other = add("other");
    int b = boxed(3);
    EXPECT_EQ(call(p->vm, 0x3320, {str("echo"), 17, b}), 17);
    // Handles are compared through the objects they lead to, since the returned handle need not be
    // the same number as b.
    EXPECT_EQ(obj(call(p->vm, 0x3320, {str("second"), 0, b})), obj(b)) << "b as a handle, not its value";
    EXPECT_EQ(call(p->vm, 0x3320, {str("missing"), 1, 0}), 0);
    call(p->vm, 0x3324, {str("other"), 55, 0});
    EXPECT_EQ(other->vm->statics->data[1], 55);
    // Notifying a name that no program has must simply do nothing.
    call(p->vm, 0x3324, {str("nobody"), 1, 0});

    // The first run stops inside entry 3 before its store. The value 7 is then handed over through
    // another exported function of the same paused VM, and the second run of entry 3 stores it.
    uivm_execute1(p->vm, 3);
    EXPECT_EQ(uivm_isblock(p->vm), 1);
    EXPECT_EQ(sys(0x3318, {keep(object_addref(as_object(p)))}), 1);
    call(p->vm, 0x331A, {7});
    uivm_execute1(p->vm, 3);
    EXPECT_EQ(p->vm->statics->data[0], 7) << "entry 3 saw the continued value";
}

TEST_F(ProgramCalls, LookupsKeysRaisingAndClosingByNameOrKey) {
    _GTL* bottom = add("bottom");
    _GTL* logic = add("logic", kGtlGameLogic);
    _GTL* top = add("top");
    EXPECT_EQ(obj(sys(0x3310, {str("bottom")})), as_object(bottom));
    EXPECT_EQ(sys(0x3310, {str("nobody")}), 0);
    EXPECT_EQ(obj(sys(0x3309, {bottom->key->value})), as_object(bottom));
    EXPECT_EQ(sys(0x3309, {-5}), 0);
    EXPECT_EQ(text(sys(0x3306, {keep(object_addref(as_object(top)))})), "top");
    EXPECT_EQ(sys(0x3306, {0}), 0) << "a null program has no name";
    EXPECT_EQ(obj(sys(0x3312)), as_object(top));
    // Asking for a key uses it up, so two calls in a row give neighbouring numbers.
    int key = sys(0x3313);
    EXPECT_EQ(sys(0x3313), key + 1) << "the key maker moves on";

    // Raising keeps the key; the raised UI program is the top one.
    int bottomKey = bottom->key->value;
    sys(0x330A, {str("bottom")});
    EXPECT_EQ(obj(sys(0x3312)), as_object(bottom));
    EXPECT_EQ(bottom->key->value, bottomKey);
    EXPECT_EQ(call(top->vm, 0x3311), 0);
    sys(0x330A, {str("logic")});
    EXPECT_EQ(obj(sys(0x3312)), as_object(bottom)) << "a game-logic program is no UI top";

    sys(0x3321, {str("top")});
    EXPECT_EQ(top->closing, 1);
    EXPECT_EQ(bottom->closing, 0);
    sys(0x3322, {bottom->key->value});
    EXPECT_EQ(bottom->closing, 1);
    // A name and a key that match nothing must leave the remaining programs alone, the game-logic
    // one included.
    sys(0x3321, {str("nobody")});
    sys(0x3322, {-5});
    EXPECT_EQ(logic->closing, 0);
}

TEST_F(ProgramCalls, EventsRaisedRewrittenAndListenersDropped) {
    _GTL* p = add("ear");
    sys(0x3326, {40, 7});
    sys(0x3326, {41, 8});
    EXPECT_EQ(sys(0x3329), 40);
    sys(0x3328, {70});
    EXPECT_EQ(sys(0x3327), 70) << "the first event's parameter is rewritten";
    // The two events raised above would otherwise be delivered by the first cycle below and be
    // added to its count.
    eventClear();

    // Registered twice for 40 and once for 41: one unlisten leaves one
    // registration for 40, unlisten-all then drops one from every type.
    call(p->vm, 0x3330, {40});
    call(p->vm, 0x3330, {40});
    call(p->vm, 0x3330, {41});
    // Raises one event, delivers it and returns how many times entry 6 ran, as the growth of
    // static 2. Taking the difference lets the checks follow one another without resetting the
    // counter.
    auto heard = [&](int type) {
        int before = p->vm->statics->data[2];
        sys(0x3326, {type, 0});
        vmeventcycle();
        return p->vm->statics->data[2] - before;
    };
    EXPECT_EQ(heard(40), 2);
    call(p->vm, 0x3331, {40});
    EXPECT_EQ(heard(40), 1);
    EXPECT_EQ(heard(41), 1);
    call(p->vm, 0x3332);
    EXPECT_EQ(heard(40), 0);
    EXPECT_EQ(heard(41), 0);
}

TEST_F(ProgramCalls, ProgramOnlyCallsFromAQuestVmAnswerZero) {
    _Quest* q = Quest_addQuest1(1, 0, nullptr, nullptr);
    // The same script runs here with a quest as its owner, so only the kind of owner separates
    // these calls from the ones above. Had "echo" been reached, its answer would be 9 and not 0.
    _uivm* vm = load(program_script(), as_object(q));
    EXPECT_EQ(vm->questVm, 2);
    for (auto c : std::vector<std::pair<int, std::vector<int>>>{
             {0x3304, {}}, {0x3305, {1}}, {0x3303, {1}}, {0x3308, {}}, {0x3311, {}}, {0x3330, {6}},
             {0x3320, {str("echo"), 9, 0}}})
        EXPECT_EQ(call(vm, c.first, c.second), 0) << std::hex << c.first;
    EXPECT_EQ(obj(call(vm, 0x3317)), as_object(q)) << "the owner is the quest";
    // The link is cut before the quests are cleared, so the VM is not left pointing at a quest
    // that may be gone.
    vm->owner = nullptr;
    Quest_clear();
}

}  // namespace

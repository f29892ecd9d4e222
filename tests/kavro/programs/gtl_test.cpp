// One program: calls from engine code with their argument conversion, the
// programs the engine expects (first program, world program exports, the
// background load), and bad inputs: images that do not load, missing and
// cyclic libraries, names that are not plain, and programs that destroy or
// reload themselves from inside their own call.
#include <thread>

#include "tests/kavro/programs/program_fixture.h"

namespace {

using Trace = std::vector<Traced>;

// Adds nothing to the fixture; it only gives this suite its name. The tests store program images,
// load them through manager_ and then compare what was recorded. A pair in trace_ is a program's
// name and the number of the entry that ran, so a test that clears trace_ midway looks only at
// what follows.
class Program : public ProgramTest {};

// Exports of the world program: each writes its arguments into statics.
const char* kWorldExports = R"(
export "RevcFile" @revc
export "LoadEtfEnd1" @loadEnd
export "GameCommand" @command
func revc args 3 locals 0
  PUSH_LOCAL 0
  STORE_STATIC 0
  PUSH_LOCAL 1
  STORE_STATIC 1
  PUSH_LOCAL 2
  STORE_STATIC 2
  PUSH_BYTE 1
  RETURN_VALUE
end
func loadEnd args 2 locals 0
  PUSH_LOCAL 0
  STORE_STATIC 3
  PUSH_LOCAL 1
  STORE_STATIC 4
  PUSH_BYTE 2
  RETURN_VALUE
end
func command args 3 locals 0
  PUSH_LOCAL 0
  STORE_STATIC 5
  PUSH_LOCAL 1
  STORE_STATIC 6
  PUSH_LOCAL 2
  STORE_STATIC 7
  PUSH_LOCAL 1
  RETURN_VALUE
end
)";

TEST_F(Program, CallbackConvertsItsArguments) {
    // kWorldExports writes statics 0 to 7, a separate range for each export, so one call's results
    // don't overwrite another's.
    store("zelbar_world", program_text("zelbar_world", {}, kWorldExports, 8));
    ASSERT_GT(load("zelbar_world", kGtlGameLogic), 0);
    _GTL* world = program("zelbar_world");
    // Slot 0 is left unset on purpose: it is the null argument of the first call. GameCommand
    // returns its second argument, so 10020 must come back both as the result and in static 6.
    _objectarr* args = objectarr_create(3);
    _integer* code = integer_create(10020);
    _wstring* text = string_create4("data");
    objectarr_set(args, 1, &code->head);
    objectarr_set(args, 2, &text->head);
    EXPECT_EQ(GTL_callback(world, "GameCommand", args), 10020);
    EXPECT_EQ(static_of(world, 5), 0) << "null gives 0";
    EXPECT_EQ(static_of(world, 6), 10020) << "a boxed int gives its value";
    // The handle is followed back through the VM and compared by address, so the program must have
    // been given this very string and not an equal copy.
    _object* seen = uivm_followPointer(world->vm, static_of(world, 7));
    EXPECT_EQ(seen, &text->head) << "anything else a temporary handle";
    // An export that isn't there gives 0, while a program without a VM gives -1 further down.
    EXPECT_EQ(GTL_callback(world, "NotExported", nullptr), 0);

    // A file announcement as the resource manager makes it.
    _integer* version = integer_create(3);
    _integer* marker = integer_create(10007);
    objectarr_set(args, 0, &text->head);
    objectarr_set(args, 1, &version->head);
    objectarr_set(args, 2, &marker->head);
    EXPECT_EQ(GTL_callback(world, "RevcFile", args), 1);
    EXPECT_EQ(uivm_followPointer(world->vm, static_of(world, 0)), &text->head);
    EXPECT_EQ(static_of(world, 1), 3);
    EXPECT_EQ(static_of(world, 2), 10007);
    // The array is pointed away from version and marker before the test gives them up, and again
    // holds null, 10020 and the text for the last call.
    objectarr_set(args, 0, nullptr);
    objectarr_set(args, 1, &code->head);
    objectarr_set(args, 2, &text->head);
    object_free(&version->head);
    object_free(&marker->head);

    // The VM has to be fetched before GTL_destroy, which leaves the program without one. The test
    // holds it past that point to look at its owner, and gives it back itself.
    _uivm* vm = GTL_getVM(world);
    GTL_destroy(world);
    EXPECT_EQ(GTL_callback(world, "GameCommand", args), -1) << "no VM";
    EXPECT_EQ(vm->owner, nullptr) << "a VM that outlives its program forgets it";
    object_free(&vm->head);
    for (_object* o : {&args->head, &code->head, &text->head, &world->head})
        object_free(o);
}

TEST_F(Program, TheFirstProgramIsLoadedAsAUIAndRuns) {
    store("zelbar_connection", program_text("zelbar_connection"));
    EXPECT_GT(GTLM_loadFirstProgram(manager_), 0);
    _GTL* first = program("zelbar_connection");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->kind, kGtlUI);
    EXPECT_EQ(first->inputCapture, 1);
    // Entry 0 already ran during the load. The tick adds entries 1 and 3, and drawing adds entry
    // 4.
    GTLM_cycle(manager_);
    GTLM_drawAll(manager_, nullptr);
    EXPECT_EQ(trace_, (Trace{{"zelbar_connection", 0}, {"zelbar_connection", 1}, {"zelbar_connection", 3},
                             {"zelbar_connection", 4}}));
    // A program obtained from program() is given back with object_free, here and in the other
    // tests.
    object_free(&first->head);
}

TEST_F(Program, ABackgroundLoadFromAnotherThreadEndsInTheWorldsLoadEtfEnd1) {
    store("zelbar_world", program_text("zelbar_world", {}, kWorldExports, 8));
    store("extra", program_text("extra"));
    load("zelbar_world", kGtlGameLogic);
    _GTL* world = program("zelbar_world");
    worldVm_ = world->vm;
    std::thread loader([] { GTLM_postLoad(u"extra", 5, kGtlGameLogic); });
    // Joining first makes the next check meaningful: the request has certainly been posted, and
    // still only the world program is in the table.
    loader.join();
    EXPECT_EQ(GTLM_count(manager_), 1) << "nothing happens off the loop";
    GTLM_cycle(manager_);
    _GTL* extra = program("extra");
    ASSERT_NE(extra, nullptr);
    // loadEnd puts its first argument, the name, in static 3 and its second, the new program's
    // key, in static 4.
    EXPECT_EQ(static_of(world, 4), extra->key->value);
    _object* name = uivm_followPointer(world->vm, static_of(world, 3));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(utf8_of(reinterpret_cast<_wstring*>(name)), "extra");
    // Cleared before the world program is given back, so that the fixture doesn't keep a pointer
    // to its VM.
    worldVm_ = nullptr;
    object_free(&extra->head);
    object_free(&world->head);
}

TEST_F(Program, AnImageThatDoesNotLoadIsNotStackedAndRunsNothing) {
    // Used in two ways: gzipped, so that unpacking works and the image itself is refused, and raw,
    // so that the gzip layer already fails.
    std::vector<uint8_t> garbage = {'n', 'o', 't', ' ', 'e', 't', 'f'};
    // Through a download: nothing stacked, no event 4, back to idle.
    EXPECT_EQ(load("late", kGtlUI), 0);
    // Drops whatever the failed load queued, so that queued() below shows only what the arriving
    // data causes.
    eventClear();
    _wstring* resource = string_create4("late.etf");
    _bytearr* gz = bytes_of(etf_gzip(garbage));
    GTLM_recvEtfData(manager_, resource, gz);
    EXPECT_EQ(GTLM_count(manager_), 0);
    EXPECT_EQ(queued(), (std::vector<std::pair<int, int>>{{kVmEventNoDownloadPending, 0}}));
    EXPECT_EQ(manager_->state, kGtlmIdle);
    EXPECT_EQ(manager_->opaqueCount, 0);
    EXPECT_TRUE(dropped_.empty()) << "a download is not a stored copy";
    object_free(&gz->head);
    object_free(&resource->head);

    // From the store: refused, and the damaged copy gives way to the server's.
    requested_.clear();
    store_raw("bad.etf", etf_gzip(garbage));
    store_raw("notgzip.etf", garbage);
    for (const char* name : {"bad", "notgzip"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(load(name, kGtlUI), 0);
        EXPECT_EQ(GTLM_count(manager_), 0);
    }
    EXPECT_TRUE(trace_.empty());
    EXPECT_EQ(dropped_, (std::vector<std::string>{"bad.etf", "notgzip.etf"}));
    EXPECT_EQ(requested_, dropped_) << "a damaged local image is asked for again";
}

TEST_F(Program, LibrariesAreAddedFirstAMissingOneLeavesItsLinkEmpty) {
    store("lib", program_text("lib"));
    store("app", program_text("app", {}, "link \"lib\"\nlink \"gone\"\n"));
    EXPECT_GT(load("app", kGtlUI), 0);
    EXPECT_EQ(stack(), (std::vector<std::string>{"lib", "app"}));
    EXPECT_EQ(trace_, (Trace{{"app", 0}})) << "a library runs no entry";
    _GTL* app = program("app");
    _GTL* lib = program("lib");
    // Slot 0 comes before the links, which follow in the order they are declared: lib in slot 1,
    // gone in slot 2. The missing library keeps its slot as null, so later links would not shift.
    ASSERT_EQ(app->vm->linkedModules->length, 3);
    EXPECT_EQ(app->vm->linkedModules->data[1], &lib->vm->head);
    EXPECT_EQ(app->vm->linkedModules->data[2], nullptr);
    EXPECT_EQ(lib->kind, kGtlLibrary);
    trace_.clear();
    GTLM_cycle(manager_);
    GTLM_drawAll(manager_, nullptr);
    GTLM_closeAllGTL(manager_);
    EXPECT_EQ(trace_, (Trace{{"app", 1}, {"app", 3}, {"app", 4}, {"app", 5}}));
    object_free(&app->head);
    object_free(&lib->head);
}

// Loading a first adds b, whose own link leads back to a. The load must still end, with b below a
// and each on the stack once.
TEST_F(Program, CyclicLinksAreAddedOnce) {
    store("a", program_text("a", {}, "link \"b\"\n"));
    store("b", program_text("b", {}, "link \"a\"\n"));
    EXPECT_GT(load("a", kGtlUI), 0);
    EXPECT_EQ(stack(), (std::vector<std::string>{"b", "a"}));
}

// The UI toolkit's side of a UI program, recorded in the trace as 1000 +
// a code: 1 cycle callbacks, 2 packet callbacks, 3 inputs and events, 4
// paint callbacks, 5 destroy callbacks, 6 clear, 7 release, 8 init.
struct UiSeams {
    // The lambdas capture nothing, so they reach the trace through the static g_trace. That allows
    // only one UiSeams at a time. The services in place before are kept in old for the destructor
    // to put back.
    explicit UiSeams(std::vector<Traced>* trace) {
        g_trace = trace;
        GtlUiServices ui = {};
        ui.init = [](_GTL* p) { note(p, 8); };
        ui.release = [](_GTL* p) { note(p, 7); };
        ui.clear = [](_GTL* p) { note(p, 6); };
        ui.processDestroy = [](_GTL* p) { note(p, 5); };
        ui.cycleCallbacks = [](_GTL* p) { note(p, 1); };
        ui.packetCallbacks = [](_GTL* p) { note(p, 2); };
        ui.paintCallbacks = [](_GTL* p) { note(p, 4); };
        ui.cycleUI = [](_GTL* p) { note(p, 3); };
        // Only the program named "ui" reports a canvas unit, which is what GTLM_isUIVmExisted is
        // checked against.
        ui.canvasUnitCount = [](_GTL* p) { return utf8_of(p->name) == "ui" ? 1 : 0; };
        old = gtl_set_ui_services(ui);
    }
    ~UiSeams() {
        gtl_set_ui_services(old);
        g_trace = nullptr;
    }
    // The 1000 keeps toolkit calls apart from entry numbers in the same trace: 1005 is the destroy
    // callbacks, 5 the program's own entry 5.
    static void note(_GTL* p, int code) {
        if (g_trace)
            g_trace->push_back({utf8_of(p->name), 1000 + code});
    }
    static inline std::vector<Traced>* g_trace = nullptr;
    GtlUiServices old;
};

TEST_F(Program, TheToolkitsPartsRunBeforeEachEntryOfAUIProgram) {
    UiSeams seams(&trace_);
    // This body replaces the default entry 2, so it has to record its own 2 with syscall 0x0700.
    // Syscall 0x0703 then marks the segment as handled.
    store("ui", program_text("ui", {{2, "PUSH_BYTE 2\nSYSCALL 0x0700 1 0\nSYSCALL 0x0703 0 0\nRETURN"}}));
    store("logic", program_text("logic"));
    load("logic", kGtlGameLogic);
    EXPECT_EQ(GTLM_isUIVmExisted(manager_), 0);
    load("ui", kGtlUI);
    EXPECT_EQ(GTLM_isUIVmExisted(manager_), 1) << "a UI program with a canvas unit";
    trace_.clear();
    GTLM_cycle(manager_);
    GTLM_handleSegment(manager_, reinterpret_cast<_UASegment*>(&segment_));
    GTLM_drawAll(manager_, nullptr);
    // The segment was handled by entry 2, so no packet callbacks; the game
    // logic program has no widgets and below the opaque UI it is not drawn.
    EXPECT_EQ(trace_, (Trace{{"ui", 1001}, {"ui", 1}, {"ui", 1003}, {"ui", 3}, {"logic", 1}, {"ui", 2},
                             {"ui", 1004}, {"ui", 4}}));
    // A UI program above that leaves the segment unhandled: its widgets get it.
    store("plain", program_text("plain"));
    load("plain", kGtlUI);
    trace_.clear();
    // A fresh segment is needed, because ui's entry 2 marked the last one as handled.
    segment_ = FakeSegment();
    GTLM_handleSegment(manager_, reinterpret_cast<_UASegment*>(&segment_));
    // Still unhandled after plain's widgets, the segment goes on to ui, whose entry 2 takes it. So
    // neither ui's packet callbacks nor logic see it.
    EXPECT_EQ(trace_, (Trace{{"plain", 2}, {"plain", 1002}, {"ui", 2}}));
    _wstring* plain = string_create4("plain");
    GTLM_removeVMGame(manager_, plain);
    object_free(&plain->head);
    trace_.clear();
    GTLM_closeAllGTL(manager_);
    EXPECT_EQ(trace_, (Trace{{"ui", 1005}, {"ui", 5}, {"ui", 1006}, {"ui", 1007}, {"logic", 5}}))
        << "the widgets' destroy callbacks run before entry 5";
}

TEST_F(Program, AChainOfLibrariesIsCutAtItsDepthCap) {
    // l0 links l1 links l2 ... links l39: the chain stops at 32 nested adds.
    for (int i = 0; i < 40; ++i) {
        std::string name = "l" + std::to_string(i);
        store(name, program_text(name, {}, "link \"l" + std::to_string(i + 1) + "\"\n"));
    }
    // The 33 programs are l0 itself and the 32 nested adds, l1 to l32. Without the cap all 40
    // would be stacked. The cut lies at the deep end, so l0 still loads and has its own link
    // filled.
    EXPECT_GT(load("l0", kGtlGameLogic), 0);
    EXPECT_EQ(GTLM_count(manager_), 33);
    _GTL* top = program("l0");
    EXPECT_NE(top->vm->linkedModules->data[1], nullptr);
    object_free(&top->head);
}

TEST_F(Program, NamesThatAreNotPlainNeverReachTheStore) {
    store("ok", program_text("ok", {}, "link \"../up\"\nlink \"a/b\"\n"));
    for (const char* bad : {"../ok", "a/ok", "..", "/abs", ".hidden"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(load(bad, kGtlUI), 0);
    }
    EXPECT_TRUE(found_.empty());
    EXPECT_TRUE(requested_.empty());
    EXPECT_TRUE(queued().empty());
    // Link names that are refused don't make the program that names them fail.
    EXPECT_GT(load("ok", kGtlUI), 0);
    EXPECT_EQ(found_, std::vector<std::string>{"ok.etf"}) << "the bad link names are not looked up";
}

TEST_F(Program, AProgramThatRemovesItselfIsFinishedAtTheNextSafePoint) {
    // The 99 is a tripwire: it would show up in the trace if the run went on after the program
    // removed itself. The next test uses the same trick.
    store("self", program_text("self", {{1, "SYSCALL 0x0701 0 0\nPUSH_BYTE 99\nSYSCALL 0x0700 1 0\nRETURN"}}));
    store("below", program_text("below"));
    load("below", kGtlUI);
    // Loaded last, self is on top and runs first, so the trace also shows that the walk still
    // reaches below after the removal.
    load("self", kGtlGameLogic);
    trace_.clear();
    GTLM_cycle(manager_);
    // Its run ends right after the call and it leaves the table at once;
    // its entry 5 runs at the end of the tick, once its VM has stopped.
    EXPECT_EQ(trace_, (Trace{{"below", 1}, {"below", 3}, {"self", 5}}));
    EXPECT_EQ(stack(), std::vector<std::string>{"below"});
    EXPECT_EQ(vector_size(manager_->pendingDestroy), 0);
}

TEST_F(Program, AProgramThatReloadsItselfIsReplaced) {
    store("again", program_text("again", {{1, "SYSCALL 0x0702 0 0\nPUSH_BYTE 99\nSYSCALL 0x0700 1 0\nRETURN"}}));
    int first = load("again", kGtlUI);
    trace_.clear();
    GTLM_cycle(manager_);
    // Neither a 99 nor a second entry 0 appears: the old run stops at the call, and the new
    // instance doesn't get entry 1 in the same tick, or it would reload again.
    EXPECT_EQ(trace_, (Trace{{"again", 0}, {"again", 5}})) << "new instance started, old one finished after";
    ASSERT_EQ(GTLM_count(manager_), 1);
    _GTL* now = program("again");
    // Both instances share one name, so only the key tells them apart.
    EXPECT_NE(now->key->value, first);
    object_free(&now->head);
}

TEST_F(Program, AProgramClosedInItsEntryZeroIsDestroyedInTheTick) {
    store("brief", program_text("brief", {{0, "SYSCALL 0x070A 0 0\nRETURN"}}));
    // The load still reports success although the program has closed itself by then. The following
    // tick runs entry 5 and no entry 1 or 3.
    EXPECT_GT(load("brief", kGtlUI), 0);
    trace_.clear();
    GTLM_cycle(manager_);
    EXPECT_EQ(trace_, (Trace{{"brief", 5}}));
    EXPECT_EQ(GTLM_count(manager_), 0);
}

TEST_F(Program, AProgramRemovedDuringAWalkIsVisitedButDoesNothing) {
    // The top program removes the one below it by name while the tick's
    // snapshot still holds it.
    store("victim", program_text("victim"));
    store("killer", program_text("killer", {{1, "SYSCALL 0x070D 0 0\nRETURN"}}));
    load("victim", kGtlGameLogic);
    // The order of loading matters: killer must be on top to run first. Were victim above it,
    // victim's entry 1 would already be in the trace before the removal.
    load("killer", kGtlGameLogic);
    trace_.clear();
    GTLM_cycle(manager_);
    EXPECT_EQ(trace_, (Trace{{"victim", 5}}));
    EXPECT_EQ(stack(), std::vector<std::string>{"killer"});
}

}  // namespace

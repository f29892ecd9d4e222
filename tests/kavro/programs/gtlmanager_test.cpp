// The program manager over assembled programs: entry 0 before stacking and
// entry 5 on destroy, the tick's phase order, segments from the top down,
// replace-on-load, kept images, downloads and their expiry on the engine
// clock, damaged stored images asked for again once, the drawing start and
// the opaque count, stacking changes, and the lookups scripts use.
#include "tests/kavro/programs/program_fixture.h"

namespace {

using Trace = std::vector<Traced>;

// Runs the program manager on small assembled programs and judges it by the traces they leave.
// Tests put images into the fake store, load them by name, then compare trace_ with an exact
// sequence. An entry without a body of its own records {program, entry number}, so 0 is the start,
// 1 the tick, 2 a segment, 3 the UI cycle, 4 drawing and 5 destruction. Loading already traces
// entry 0, so trace_ is usually cleared before the step under test. References from program() must
// be released, or the fixture's leak check in TearDown fails.
class Manager : public ProgramTest {};

TEST_F(Manager, EntryZeroRunsBeforeStackingAndEntryFiveOnDestroy) {
    // Call 0x070C records 100 plus the number of stacked programs, which lets entry 0 report the
    // stack as it sees it.
    store("a", program_text("a", {{0, "SYSCALL 0x070C 0 0\nRETURN"}}));
    int key = load("a", kGtlUI);
    // Keys of a fresh manager start at 1; a load that starts nothing returns 0.
    EXPECT_EQ(key, 1);
    // 100 + 0 stacked programs gives 100; stacking before entry 0 would give 101.
    EXPECT_EQ(trace_, (Trace{{"a", 100}})) << "entry 0 runs while the program is not yet stacked";
    EXPECT_EQ(stack(), std::vector<std::string>{"a"});
    trace_.clear();
    _wstring* name = string_create4("a");
    GTLM_removeVMGame(manager_, name);
    object_free(&name->head);
    EXPECT_EQ(trace_, (Trace{{"a", 5}}));
    EXPECT_EQ(GTLM_count(manager_), 0);
}

TEST_F(Manager, TickWalksFromTheTopAndTheTopUIGetsItsUICycle) {
    store("logic", program_text("logic"));
    store("lower", program_text("lower"));
    store("upper", program_text("upper"));
    load("logic", kGtlGameLogic);
    load("lower", kGtlUI);
    load("upper", kGtlUI);
    trace_.clear();
    GTLM_cycle(manager_);
    // The upper UI captures input, so the lower one is not a top UI.
    EXPECT_EQ(trace_, (Trace{{"upper", 1}, {"upper", 3}, {"lower", 1}, {"logic", 1}}));
    // Both UI programs capture input here, so upper and lower each add one clear, although only
    // upper is given entry 3.
    EXPECT_EQ(keySnapshotClears_, 2) << "each capturing UI clears the key snapshot";

    trace_.clear();
    _GTL* upper = program("upper");
    // Without capture, upper no longer shields what lies below it, so lower becomes a top UI too
    // and gets entry 3 straight after its entry 1.
    upper->inputCapture = 0;
    GTLM_cycle(manager_);
    EXPECT_EQ(trace_, (Trace{{"upper", 1}, {"upper", 3}, {"lower", 1}, {"lower", 3}, {"logic", 1}}));
    object_free(&upper->head);
}

TEST_F(Manager, SegmentsGoFromTheTopDownUntilOneIsHandled) {
    store("bottom", program_text("bottom"));
    // A replacement body must trace for itself: it pushes 2 and calls 0x0700 to record {middle,
    // 2}, then 0x0703 sets the fake segment's handled flag, which ends the walk.
    store("middle", program_text("middle", {{2, "PUSH_BYTE 2\nSYSCALL 0x0700 1 0\nSYSCALL 0x0703 0 0\nRETURN"}}));
    store("top", program_text("top"));
    store("lib", program_text("lib"));
    load("bottom", kGtlGameLogic);
    load("middle", kGtlUI);
    load("top", kGtlGameLogic);
    trace_.clear();
    // The manager gets a FakeSegment under another type; the fixture's segmentReset and
    // segmentHandled services cast it back before touching its fields.
    auto* seg = reinterpret_cast<_UASegment*>(&segment_);
    GTLM_handleSegment(manager_, seg);
    EXPECT_EQ(trace_, (Trace{{"top", 2}, {"middle", 2}}));
    // One reset for top and one for middle; bottom is never reached, so it adds none.
    EXPECT_EQ(segment_.resets, 2) << "each program reads the segment from its start";

    // The handled flag is still 1 from the first walk and must go back to 0, or it would look as
    // if the first program reached had handled the segment.
    segment_ = FakeSegment();
    trace_.clear();
    _GTL* middle = program("middle");
    GTL_close(middle);
    GTLM_handleSegment(manager_, seg);
    // Middle is still stacked, as closing only marks it. Since its entry 2 is skipped nothing sets
    // the handled flag, and the walk gets as far as bottom.
    EXPECT_EQ(trace_, (Trace{{"top", 2}, {"bottom", 2}})) << "a closing program is passed over";
    object_free(&middle->head);
}

TEST_F(Manager, ReplaceOnLoadDestroysTheOldInstanceFirstUnlessCleared) {
    store("a", program_text("a"));
    int first = load("a", kGtlUI);
    int second = load("a", kGtlUI);
    EXPECT_NE(first, second);
    // The first 0 is the first load. The second load then runs entry 5 of the old instance before
    // entry 0 of the new one.
    EXPECT_EQ(trace_, (Trace{{"a", 0}, {"a", 5}, {"a", 0}}));
    EXPECT_EQ(GTLM_count(manager_), 1);

    trace_.clear();
    _GTL* a = program("a");
    // The flag is read from the instance already stacked, so clearing it there lets the next load
    // of the same name stack a second copy beside it.
    a->replaceOnLoad = 0;
    object_free(&a->head);
    int third = load("a", kGtlUI);
    EXPECT_EQ(trace_, (Trace{{"a", 0}}));
    EXPECT_EQ(GTLM_count(manager_), 2);
    _wstring* name = string_create4("a");
    _GTL* bottom = GTLM_getVMGame(manager_, name);
    _GTL* top = GTLM_getLastVMGame(manager_, name);
    // With two programs of one name, GTLM_getVMGame finds the one nearest the bottom and
    // GTLM_getLastVMGame the one nearest the top; the keys tell them apart.
    EXPECT_EQ(bottom->key->value, second);
    EXPECT_EQ(top->key->value, third);
    object_free(&bottom->head);
    object_free(&top->head);
    object_free(&name->head);
}

TEST_F(Manager, KeptImagesServeLaterLoadsWithoutTheStore) {
    kept_.insert("k");
    store("k", program_text("k"));
    store("other", program_text("other"));
    EXPECT_GT(load("k", kGtlUI), 0);
    EXPECT_GT(load("other", kGtlUI), 0);
    // With the store empty, a load can only succeed from a kept image. found_ also records names
    // that were not found, so an empty found_ proves the store was not even asked.
    resources_.clear();
    found_.clear();
    EXPECT_GT(load("k", kGtlUI), 0) << "the kept image is used";
    EXPECT_TRUE(found_.empty());
    EXPECT_EQ(load("other", kGtlUI), 0) << "an image not kept must come from the store again";
    EXPECT_EQ(requested_, std::vector<std::string>{"other.etf"});
}

TEST_F(Manager, MissingImagesAreRequestedOnceThenStackedUnderTheirNameAndKind) {
    EXPECT_EQ(load("m", kGtlUI), 0);
    EXPECT_EQ(load("n", kGtlGameLogic), 0);
    EXPECT_EQ(requested_, (std::vector<std::string>{"m.etf", "n.etf"}));
    EXPECT_EQ(manager_->state, kGtlmLoading);
    auto events = queued();
    ASSERT_EQ(events.size(), 1u) << "only the first request raises event 3";
    EXPECT_EQ(events[0].first, kVmEventFirstDownload);
    // The event parameter of the first download is a handle to the name string, not a number, and
    // has to be resolved before it can be compared.
    _object* name = uivm_followPointer(nullptr, events[0].second);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(utf8_of(reinterpret_cast<_wstring*>(name)), "m");

    _wstring* m = string_create4("m");
    EXPECT_EQ(GTLM_hasUI(manager_, m), 1) << "a pending request counts";
    store("m", program_text("m"));
    store("n", program_text("n"));
    // Both images are in the store by now, yet a tick does not look there for pending requests;
    // otherwise entry 0 of m or n would show in the trace.
    GTLM_cycle(manager_);
    EXPECT_TRUE(trace_.empty()) << "nothing runs while loading";

    _wstring* resM = string_create4("m.etf");
    _bytearr* gz = bytes_of(resources_["m.etf"]);
    // Hands the image over directly, as if the server had answered; the manager matches the
    // resource name m.etf to the request made for m.
    GTLM_recvEtfData(manager_, resM, gz);
    object_free(&gz->head);
    events = queued();
    // queued() only reads the queue, so earlier events stay and the new one is found at index 1.
    ASSERT_EQ(events.size(), 2u);
    _GTL* pm = GTLM_getVMGame(manager_, m);
    ASSERT_NE(pm, nullptr) << "stacked under the program name, not the resource name";
    EXPECT_EQ(pm->kind, kGtlUI);
    EXPECT_EQ(events[1], std::make_pair(int(kVmEventProgramDownloaded), pm->key->value));
    EXPECT_EQ(manager_->state, kGtlmLoading) << "n still pending";

    // Through the post from another thread, as the resource manager does.
    const std::vector<uint8_t>& n = resources_["n.etf"];
    // The length 5 counts the characters of n.etf. The posted image is taken up by the GTLM_cycle
    // that follows, not by the post itself.
    GTLM_postEtfData(u"n.etf", 5, n.data(), static_cast<int>(n.size()));
    GTLM_cycle(manager_);
    events = queued();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2].first, kVmEventProgramDownloaded);
    // Raised after n's own download event, once no request is left; its parameter is 0.
    EXPECT_EQ(events[3], std::make_pair(int(kVmEventNoDownloadPending), 0));
    EXPECT_EQ(manager_->state, kGtlmIdle);
    _GTL* pn = program("n");
    ASSERT_NE(pn, nullptr);
    EXPECT_EQ(pn->kind, kGtlGameLogic) << "the kind stored with the request";
    object_free(&pn->head);
    object_free(&pm->head);
    object_free(&resM->head);
    object_free(&m->head);
}

// A stored image that cannot run is refused; its copy is dropped and the
// server asked once: the answer runs, and a second damaged copy is refused
// without another request. Both steps are logged.
TEST_F(Manager, ADamagedStoredImageIsDroppedAndAskedForOnce) {
    std::vector<uint8_t> garbage = {'n', 'o', 't', ' ', 'e', 't', 'f'};
    // The bytes are properly gzipped, so unpacking succeeds and the refusal comes from the image
    // itself.
    store_raw("s.etf", etf_gzip(garbage));
    testing::internal::CaptureStderr();
    EXPECT_EQ(load("s", kGtlUI), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("s: image does not load; not started"), std::string::npos) << log;
    EXPECT_NE(log.find("s: stored image dropped; asking the server again"), std::string::npos) << log;
    EXPECT_EQ(dropped_, std::vector<std::string>{"s.etf"});
    EXPECT_EQ(requested_, std::vector<std::string>{"s.etf"});
    EXPECT_EQ(manager_->state, kGtlmLoading);
    ASSERT_EQ(queued().size(), 1u);
    EXPECT_EQ(queued()[0].first, kVmEventFirstDownload);

    // The server's copy arrives (and the resource manager stores it).
    store("s", program_text("s"));
    _wstring* resource = string_create4("s.etf");
    _bytearr* gz = bytes_of(resources_["s.etf"]);
    GTLM_recvEtfData(manager_, resource, gz);
    object_free(&gz->head);
    EXPECT_EQ(stack(), std::vector<std::string>{"s"});
    EXPECT_EQ(trace_, (Trace{{"s", 0}}));
    EXPECT_EQ(manager_->state, kGtlmIdle);

    // Damaged again: refused, nothing dropped or asked for, nothing stacked.
    _wstring* name = string_create4("s");
    // Removed first, so that the count of 0 at the end shows that the damaged copy was not
    // stacked.
    GTLM_removeVMGame(manager_, name);
    object_free(&name->head);
    // Stored without gzip this time, so the damage already shows when unpacking.
    store_raw("s.etf", garbage);
    testing::internal::CaptureStderr();
    EXPECT_EQ(load("s", kGtlUI), 0);
    const std::string again = testing::internal::GetCapturedStderr();
    EXPECT_NE(again.find("s: stored image damaged again; not asked for again"), std::string::npos) << again;
    // dropped_ and requested_ collect over the whole test; one name in each means the second
    // failure added nothing.
    EXPECT_EQ(dropped_, std::vector<std::string>{"s.etf"});
    EXPECT_EQ(requested_, std::vector<std::string>{"s.etf"});
    EXPECT_EQ(GTLM_count(manager_), 0);
    EXPECT_EQ(manager_->state, kGtlmIdle);
    object_free(&resource->head);
}

TEST_F(Manager, RequestsExpireAfter59999MillisecondsOnTheEngineClock) {
    EXPECT_EQ(load("late", kGtlUI), 0);
    // Removes the first-download event raised by the load, so the queue shows only what expiry
    // adds.
    eventClear();
    // The fixture sets the clock to 1,000,000, which is when the request is made. At 1,059,999 it
    // is still pending; one millisecond later, at 1,060,000, it is dropped.
    engineclock_advance(59999);
    GTLM_cycle(manager_);
    EXPECT_EQ(manager_->state, kGtlmLoading) << "still counts at t + 59,999";
    EXPECT_TRUE(queued().empty());
    engineclock_advance(1);
    GTLM_cycle(manager_);
    EXPECT_EQ(manager_->state, kGtlmIdle) << "dropped at t + 60,000";
    EXPECT_EQ(queued(), (std::vector<std::pair<int, int>>{{kVmEventNoDownloadPending, 0}}));
    _wstring* late = string_create4("late");
    EXPECT_EQ(GTLM_hasUI(manager_, late), 0);
    object_free(&late->head);
}

TEST_F(Manager, DrawingStartsAtTheTopmostOpaqueUI) {
    store("world", program_text("world"));
    store("a", program_text("a"));
    store("b", program_text("b"));
    load("world", kGtlGameLogic);
    load("a", kGtlUI);
    load("b", kGtlUI);
    EXPECT_EQ(manager_->opaqueCount, 2);
    _GTL* b = program("b");
    struct Case {
        uint8_t transparent, capture;
        Trace drawn;
        int opaque;
    };
    // The opaque count follows isUnTransparent with capture; the start of
    // drawing looks at the transparent flag alone.
    const Case cases[] = {
        {0, 1, {{"b", 4}}, 2},
        {1, 0, {{"a", 4}, {"b", 4}}, 1},
        {1, 1, {{"a", 4}, {"b", 4}}, 2},
    };
    // In the second case b is transparent without capture, so drawing starts at a and only a is
    // counted. In the third b captures, so it counts again, though drawing still starts at a.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opaque);
        // Through a hide and a show, so the count is taken again.
        gtl_setShown(b, 0);
        b->transparent = c.transparent;
        b->inputCapture = c.capture;
        gtl_setShown(b, 1);
        trace_.clear();
        GTLM_drawAll(manager_, nullptr);
        EXPECT_EQ(trace_, c.drawn);
        EXPECT_EQ(manager_->opaqueCount, c.opaque);
        EXPECT_EQ(GTLM_isAllTransparent(manager_, 1), 0);
        EXPECT_EQ(GTLM_isAllTransparent(manager_, 0), 0) << "a is shown and not transparent";
    }
    // Without the count: only shown UI programs not marked transparent hide
    // the world.
    _GTL* a = program("a");
    // The last case left b transparent, so a alone was hiding the world; marking it transparent
    // turns the answer to 1.
    a->transparent = 1;
    EXPECT_EQ(GTLM_isAllTransparent(manager_, 0), 1);
    a->transparent = 0;
    gtl_setShown(a, 0);
    EXPECT_EQ(GTLM_isAllTransparent(manager_, 0), 1);
    // Showing a again puts it back into the opaque count, which makes 2 with b, so the two
    // removals below must end at exactly 0.
    gtl_setShown(a, 1);
    object_free(&a->head);
    object_free(&b->head);

    // Only the game logic program: drawing starts at the bottom; a hidden
    // game logic program still draws.
    _wstring* name = string_create4("a");
    GTLM_removeVMGame(manager_, name);
    object_free(&name->head);
    name = string_create4("b");
    GTLM_removeVMGame(manager_, name);
    object_free(&name->head);
    EXPECT_EQ(manager_->opaqueCount, 0) << "each removal lowers the count by exactly one";
    // World is still stacked and shown, but a game logic program does not enter the opaque count.
    EXPECT_EQ(GTLM_isAllTransparent(manager_, 1), 1);
    _GTL* world = program("world");
    gtl_setShown(world, 0);
    trace_.clear();
    GTLM_drawAll(manager_, nullptr);
    EXPECT_EQ(trace_, (Trace{{"world", 4}}));
    object_free(&world->head);
}

TEST_F(Manager, AHiddenUIKeepsItsPlaceButNeitherCyclesNorDrawsNorBlocksInput) {
    store("a", program_text("a"));
    store("b", program_text("b"));
    load("a", kGtlUI);
    load("b", kGtlUI);
    _GTL* b = program("b");
    gtl_setShown(b, 0);
    EXPECT_EQ(manager_->opaqueCount, 1);
    trace_.clear();
    GTLM_cycle(manager_);
    GTLM_drawAll(manager_, nullptr);
    // The hidden opaque program still marks where drawing starts, so the
    // one below it is not drawn either.
    EXPECT_EQ(trace_, (Trace{{"a", 1}, {"a", 3}}));
    EXPECT_EQ(stack(), (std::vector<std::string>{"a", "b"}));
    object_free(&b->head);
}

TEST_F(Manager, SetToTopMovesTheBottomProgramAndKeepsItsKey) {
    store("a", program_text("a"));
    store("b", program_text("b"));
    int keyA = load("a", kGtlGameLogic);
    load("b", kGtlGameLogic);
    _wstring* a = string_create4("a");
    GTLM_setToTop(manager_, a);
    EXPECT_EQ(stack(), (std::vector<std::string>{"b", "a"}));
    _GTL* pa = GTLM_getVMGameByVMKey(manager_, keyA);
    ASSERT_NE(pa, nullptr);
    EXPECT_EQ(pa->key->value, keyA);
    trace_.clear();
    GTLM_handleSegment(manager_, reinterpret_cast<_UASegment*>(&segment_));
    GTLM_drawAll(manager_, nullptr);
    // Segments go from the top down, a before b, while drawing goes from the bottom up, b before
    // a. The fake segment is never marked handled, so both programs see it.
    EXPECT_EQ(trace_, (Trace{{"a", 2}, {"b", 2}, {"b", 4}, {"a", 4}}));
    object_free(&pa->head);
    object_free(&a->head);
}

TEST_F(Manager, CloseAllUIWithModeOneSparesTheGivenProgramAndWhatLiesBelow) {
    for (const char* n : {"a", "b", "c", "d"})
        store(n, program_text(n));
    load("a", kGtlUI);
    load("b", kGtlUI);
    load("c", kGtlGameLogic);
    load("d", kGtlUI);
    _GTL* p[4] = {program("a"), program("b"), program("c"), program("d")};
    GTLM_closeAllUI(manager_, p[1], 1);
    // Mode 1 works from the top down to the given program b: d is closed, c is passed over as game
    // logic, and b and a stay open.
    EXPECT_EQ((std::vector<int>{p[0]->closing, p[1]->closing, p[2]->closing, p[3]->closing}),
              (std::vector<int>{0, 0, 0, 1}));
    GTLM_closeAllUI(manager_, p[1], 0);
    // Mode 0 does not spare the given program: every UI program is closed, b included, and only
    // the game logic program c stays open.
    EXPECT_EQ((std::vector<int>{p[0]->closing, p[1]->closing, p[2]->closing, p[3]->closing}),
              (std::vector<int>{1, 1, 0, 1}));
    trace_.clear();
    GTLM_cycle(manager_);
    // Closing only sets a flag; the next tick destroys the marked programs at their turn in the
    // walk from the top, with entry 5 in place of entry 1.
    EXPECT_EQ(trace_, (Trace{{"d", 5}, {"c", 1}, {"b", 5}, {"a", 5}})) << "closing UI programs are destroyed";
    EXPECT_EQ(stack(), std::vector<std::string>{"c"});
    // These references keep the program objects readable after the tick has unstacked them, and
    // are released only now.
    for (_GTL* q : p)
        object_free(&q->head);
}

TEST_F(Manager, TopUIAndHasUI) {
    store("a", program_text("a"));
    store("b", program_text("b"));
    load("a", kGtlUI);
    load("b", kGtlUI);
    _wstring* a = string_create4("a");
    _wstring* b = string_create4("b");
    _wstring* none = string_create4("none");
    _GTL* pb = program("b");
    struct Case {
        uint8_t shown, capture;
        int aTop;
    };
    // Only a b that is both shown and capturing keeps a from being a top UI; hiding b or clearing
    // its capture is enough to let a through.
    for (const Case& c : {Case{1, 1, 0}, Case{0, 1, 1}, Case{1, 0, 1}}) {
        gtl_setShown(pb, c.shown);
        pb->inputCapture = c.capture;
        EXPECT_EQ(GTLM_isTopUI(manager_, a), c.aTop);
        // b has nothing above it and passes in all three cases, even while hidden.
        EXPECT_EQ(GTLM_isTopUI(manager_, b), 1);
    }
    EXPECT_EQ(GTLM_isTopUI(manager_, none), 0);
    // The result is lent: it is compared and not released, and a counted reference would show up
    // in the leak check.
    EXPECT_EQ(GTLM_getTopUIVM(manager_), pb);
    EXPECT_EQ(GTLM_hasUI(manager_, b), 1);
    GTL_close(pb);
    EXPECT_EQ(GTLM_hasUI(manager_, b), 0) << "a closing program does not count";
    EXPECT_EQ(GTLM_hasUI(manager_, none), 0);
    object_free(&pb->head);
    for (_wstring* s : {a, b, none})
        object_free(&s->head);
}

TEST_F(Manager, ParametersAreTakenOnce) {
    store("p", program_text("p"));
    _wstring* name = string_create4("p");
    _integer* value = integer_create(7);
    EXPECT_GT(GTLM_openUI(manager_, name, &value->head), 0);
    _object* got = GTLM_getVMParam(manager_, name);
    EXPECT_EQ(got, &value->head);
    EXPECT_EQ(GTLM_getVMParam(manager_, name), nullptr);
    // Taking the parameter passes the manager's reference to the caller, so the integer is
    // released twice: once for that and once for its creation.
    object_free(got);
    object_free(&value->head);
    object_free(&name->head);
}

TEST_F(Manager, ClearReleasesEveryVMWithoutRunningAnEntry) {
    store("a", program_text("a"));
    store("b", program_text("b"));
    load("a", kGtlUI);
    load("b", kGtlGameLogic);
    // Leaves a pending request behind, so that clearing has to empty the loading table as well as
    // the stack.
    EXPECT_EQ(load("missing", kGtlUI), 0);
    trace_.clear();
    GTLM_clear(manager_);
    EXPECT_TRUE(trace_.empty());
    EXPECT_EQ(GTLM_count(manager_), 0);
    EXPECT_EQ(hashtable_count(manager_->loading), 0);
    EXPECT_EQ(manager_->opaqueCount, 0);
}

}  // namespace

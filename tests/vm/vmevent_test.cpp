// VM events: one tick's delivery behind the marker, listener order and
// double registration, the removeEvent stop rule, a listener removing its
// own event, nested cycles, the empty answers, engine-owned handles, and
// the inbox other threads post to, the queue's cap.
#include <algorithm>

#include "tests/kavro/programs/program_fixture.h"

namespace {

using Trace = std::vector<Traced>;

// Entry 6 traces the event's type and parameter; more may follow.
std::string listener_text(const std::string& name, const std::string& after = "") {
    // Each delivery therefore leaves two trace records per listener, the type and then the
    // parameter, which is why the tests below read the trace in pairs. The added code runs after
    // both are recorded.
    return program_text(name, {{6, "SYSCALL 0x0707 0 1\nSYSCALL 0x0700 1 0\nSYSCALL 0x0708 0 1\nSYSCALL 0x0700 1 0\n" +
                                       after + "\nRETURN"}});
}

class Events : public ProgramTest {
protected:
    _GTL* add(const std::string& name, const std::string& text) {
        store(name, text);
        EXPECT_GT(load(name, kGtlGameLogic), 0);
        // Anything traced while the program loaded is dropped, so a test sees only what its events
        // cause.
        trace_.clear();
        _GTL* p = program(name);
        programs_.push_back(p);
        return p;
    }
    void TearDown() override {
        // Releases the references add() kept, before the base teardown runs.
        for (_GTL* p : programs_)
            object_free(&p->head);
        ProgramTest::TearDown();
    }
    std::vector<_GTL*> programs_;
};

TEST_F(Events, EventsPostedDuringDeliveryWaitForTheNextTick) {
    // On event 50 it posts event 51.
    _GTL* p = add("poster", listener_text("poster", "PUSH_BYTES2 51 5\nSYSCALL 0x0706 2 0"));
    regEvent(50, p);
    regEvent(51, p);
    addEvent(50, 7);
    // The first cycle delivers 50 alone: the 51 posted by the listener lands behind the marker and
    // is still queued, with parameter 5, when the cycle ends.
    vmeventcycle();
    EXPECT_EQ(trace_, (Trace{{"poster", 50}, {"poster", 7}}));
    EXPECT_EQ(queued(), (std::vector<std::pair<int, int>>{{51, 5}}));
    trace_.clear();
    vmeventcycle();
    EXPECT_EQ(trace_, (Trace{{"poster", 51}, {"poster", 5}}));
    EXPECT_EQ(queued().size(), 1u) << "51 posted 51 again for the tick after";
}

TEST_F(Events, ListenersRunInRegistrationOrderAndTwiceWhenRegisteredTwice) {
    _GTL* a = add("a", listener_text("a"));
    _GTL* b = add("b", listener_text("b"));
    regEvent(60, b);
    regEvent(60, a);
    regEvent(60, b);
    addEvent(60, 1);
    vmeventcycle();
    EXPECT_EQ(trace_, (Trace{{"b", 60}, {"b", 1}, {"a", 60}, {"a", 1}, {"b", 60}, {"b", 1}}));
    trace_.clear();
    // One unreg takes away one of b's two registrations, while unregall drops a altogether, so
    // event 60 now reaches b exactly once.
    unreg(60, b);
    unregall(a);
    addEvent(60, 2);
    vmeventcycle();
    EXPECT_EQ(trace_, (Trace{{"b", 60}, {"b", 2}}));
    // This removes the last listener of 60, and with it the table's entry for that key.
    unreg(60, b);
    _integer* key = integer_create(60);
    EXPECT_EQ(hashtable_containkey(GAME_CONFIG->eventListeners, &key->head), 0) << "an emptied list goes";
    object_free(&key->head);
}

TEST_F(Events, AListenerRemovingItsOwnEventStopsTheRestAndLosesNoOther) {
    // a removes an event of the type being delivered: b is not called for
    // it, and the next event (61) is still delivered in this tick.
    _GTL* a = add("a", listener_text("a", "PUSH_BYTE 60\nSYSCALL 0x0705 1 0"));
    _GTL* b = add("b", listener_text("b"));
    regEvent(60, a);
    regEvent(60, b);
    regEvent(61, b);
    // The event under delivery stays in the queue until its delivery ends, so a's removeEvent(60)
    // finds the very event a is handling. Event 61 must not be lost in its place when the cycle
    // moves on.
    addEvent(60, 1);
    addEvent(61, 2);
    vmeventcycle();
    EXPECT_EQ(trace_, (Trace{{"a", 60}, {"a", 1}, {"b", 61}, {"b", 2}}));
    EXPECT_TRUE(queued().empty());
}

TEST_F(Events, AListenerMayRemoveALaterEventOfThisTick) {
    _GTL* p = add("later", listener_text("later", "PUSH_BYTE 81\nSYSCALL 0x0705 1 0"));
    for (int type : {80, 81, 82})
        regEvent(type, p);
    // The types take turns: 0 to 49 gives 17 events of type 80, 17 of type 81 and 16 of type 82.
    for (int i = 0; i < 50; ++i)
        addEvent(80 + i % 3, i);
    vmeventcycle();
    // Each delivery removes the first 81 still queued, so of the 17 only the
    // last few outlive the 80s and 82s before them.
    int delivered81 = 0, delivered = 0;
    // Steps by two because every delivery leaves a type record followed by a parameter record;
    // only the type is looked at.
    for (size_t i = 0; i < trace_.size(); i += 2) {
        ++delivered;
        delivered81 += trace_[i].value == 81;
    }
    // An 81 that was not delivered must have been removed, so the delivered events and the missing
    // 81s have to add up to all 50. A skipped event makes the sum too small, a repeated one too
    // large.
    EXPECT_EQ(delivered + (17 - delivered81), 50) << "every event delivered or removed, none twice";
    EXPECT_TRUE(queued().empty());
}

TEST_F(Events, RemoveEventTakesTheFirstOfItsTypeAndSkipsTheMarker) {
    addEvent(1, 10);
    addEvent(2, 20);
    addEvent(1, 30);
    removeEvent(9);
    EXPECT_EQ(queued().size(), 3u) << "a type not queued changes nothing";
    removeEvent(1);
    EXPECT_EQ(queued(), (std::vector<std::pair<int, int>>{{2, 20}, {1, 30}}));
    // Puts the marker in by hand at index 0, so the queue reads marker, 2, 1. The removal of 2 has
    // to look past the marker, and taking index 0 out afterwards leaves only the event 1 with
    // parameter 30.
    vector_add1(GAME_CONFIG->vmEventQueue, &GAME_CONFIG->endOfTickMarker->head);
    EXPECT_EQ(hasEvent(), 0) << "the marker at the front is no event";
    EXPECT_EQ(getEventType(), kVmEventNone);
    removeEvent(2);
    EXPECT_EQ(vector_size(GAME_CONFIG->vmEventQueue), 2) << "the marker stays";
    vector_remove(GAME_CONFIG->vmEventQueue, 0);
    EXPECT_EQ(getEventType(), 1);
    EXPECT_EQ(getEventParam(), 30);
    setEventParam(31);
    EXPECT_EQ(getEventParam(), 31);
}

TEST_F(Events, AnEmptyQueueAnswers123456789AndZero) {
    EXPECT_EQ(hasEvent(), 0);
    // The number is written out, so the test fails if the answer scripts get for an empty queue
    // ever changes, even when a constant changes along with it.
    EXPECT_EQ(getEventType(), 123456789);
    EXPECT_EQ(getEventParam(), 0);
    // With no event at the front there is nothing to set, and the call must not create one.
    setEventParam(5);
    EXPECT_TRUE(queued().empty());
    vmeventcycle();
    EXPECT_EQ(vector_size(GAME_CONFIG->vmEventQueue), 0) << "the marker went with the cycle";
}

TEST_F(Events, ANestedCycleReturnsAtOnce) {
    _GTL* p = add("nest", listener_text("nest", "SYSCALL 0x0709 0 0"));
    regEvent(90, p);
    regEvent(91, p);
    addEvent(90, 0);
    addEvent(91, 0);
    vmeventcycle();
    // Each event shows up once and in order. An inner cycle that delivered anything would add
    // records or change their order.
    EXPECT_EQ(trace_, (Trace{{"nest", 90}, {"nest", 0}, {"nest", 91}, {"nest", 0}}));
    EXPECT_TRUE(queued().empty());
}

TEST_F(Events, EngineHandlesAreFreedWhenTheEventGoesUnheard) {
    _GTL* p = add("hears", listener_text("hears"));
    regEvent(70, p);
    // Makes a permanent handle to a new string. The local reference is dropped, so the heap slot
    // keeps the string alive and a handle that resolves to null means the slot was freed.
    auto handle = [] {
        _wstring* s = string_create4("payload");
        int h = uivm_realize(nullptr, uivm_makeTempObject(nullptr, &s->head));
        object_free(&s->head);
        return h;
    };
    int unheard = handle(), removed = handle(), cleared = handle(), heard = handle(), replaced = handle();
    addEventOwnedHandle(71, unheard);
    addEventOwnedHandle(72, removed);
    // Neither 71 nor 72 has a listener, so both handles are freed by the cycle itself.
    vmeventcycle();
    EXPECT_EQ(uivm_followPointer(nullptr, unheard), nullptr) << "nobody listened";
    EXPECT_EQ(uivm_followPointer(nullptr, removed), nullptr);

    // The first handle in this variable is already gone, so a new one is made for the removal
    // case.
    addEventOwnedHandle(72, removed = handle());
    removeEvent(72);
    EXPECT_EQ(uivm_followPointer(nullptr, removed), nullptr) << "removed before delivery";
    addEventOwnedHandle(73, cleared);
    eventClear();
    EXPECT_EQ(uivm_followPointer(nullptr, cleared), nullptr) << "cleared";
    addEventOwnedHandle(74, replaced);
    // Overwriting the parameter gives up the handle it held. The event itself stays queued, now
    // with parameter 5, and is cleared below so that the next cycle does not see it.
    setEventParam(5);
    EXPECT_EQ(uivm_followPointer(nullptr, replaced), nullptr) << "replaced unheard";
    eventClear();

    // A second registration of p for 70, so the listener runs twice for the one event and the
    // handle has to outlive both runs.
    regEvent(70, p);
    addEventOwnedHandle(70, heard);
    vmeventcycle();
    ASSERT_NE(uivm_followPointer(nullptr, heard), nullptr) << "a listener ran: the script owns it";
    // Once a listener has run, the engine no longer frees the handle; this listener only traces
    // it, so the test has to.
    uivm_freeAddr(nullptr, heard);
}

TEST_F(Events, TheLoadingOverlaySeesEvent2014First) {
    // Static so that the hook can reach it without capturing anything. It outlives the test, hence
    // the clear before use in case the test is repeated in one process.
    static std::vector<int> seen;
    seen.clear();
    vmevent_set_loading_hook([](int type) { seen.push_back(type); });
    addEvent(kVmEventLoadingAllReady, 0);
    addEvent(2013, 0);
    vmeventcycle();
    // The hook is global state and would otherwise stay set for later tests.
    vmevent_set_loading_hook(nullptr);
    EXPECT_EQ(seen, std::vector<int>{2014});
}

TEST_F(Events, TheInboxKeepsTheNewest256AndFeedsTheNextCycle) {
    _GTL* p = add("inbox", listener_text("inbox"));
    regEvent(5, p);
    for (int i = 0; i < 300; ++i)
        vmevent_post(5, i);
    EXPECT_EQ(vmevent_inbox_size(), kVmEventInboxCap);
    EXPECT_TRUE(queued().empty()) << "posts reach the queue only in the cycle";
    vmeventcycle();
    EXPECT_EQ(vmevent_inbox_size(), 0);
    ASSERT_EQ(trace_.size(), 2u * kVmEventInboxCap);
    // Record 1 is the parameter of the first delivery. With a cap of 256, posts 0 to 43 are
    // dropped and the first to arrive is 300 - 256 = 44.
    EXPECT_EQ(trace_[1].value, 300 - kVmEventInboxCap) << "the oldest were dropped";
    EXPECT_EQ(trace_.back().value, 299);
}

// The queue the loop feeds stops at its cap: at the cap every event is kept,
// one past it the newest is dropped (an engine handle with it) and the
// queued ones are delivered as they were.
TEST_F(Events, TheQueueKeepsItsCapAndDropsTheNewestPastIt) {
    _GTL* p = add("capped", listener_text("capped"));
    regEvent(5, p);
    const int oldCap = vmevent_queue_cap();
    EXPECT_EQ(oldCap, kVmEventQueueDefaultCap);
    struct Row {
        int cap, posted;
    };
    // Exactly at the cap, one past it, and a cap of zero, where even the first event is dropped.
    for (Row row : {Row{4, 4}, Row{4, 5}, Row{0, 1}}) {
        SCOPED_TRACE("cap " + std::to_string(row.cap) + ", posted " + std::to_string(row.posted));
        vmevent_set_queue_cap(row.cap);
        _wstring* s = string_create4("payload");
        int last = 0;
        // All but the last event carry their index; the last carries an engine handle, so whenever
        // one event is dropped it is the one with the handle.
        for (int i = 0; i < row.posted - 1; ++i)
            addEvent(5, i);
        last = uivm_realize(nullptr, uivm_makeTempObject(nullptr, &s->head));
        object_free(&s->head);
        addEventOwnedHandle(5, last);
        const int kept = std::min(row.posted, row.cap);
        EXPECT_EQ(vmevent_queue_size(), kept);
        const bool dropped = row.posted > row.cap;
        EXPECT_EQ(uivm_followPointer(nullptr, last) == nullptr, dropped) << "a dropped event frees its handle";
        trace_.clear();
        vmeventcycle();
        ASSERT_EQ(trace_.size(), 2u * kept);
        // The second bound leaves out the handle event, whose parameter is no index: cap 4 with 4
        // posted checks 0 to 2, with 5 posted 0 to 3.
        for (int i = 0; i < kept && i < row.posted - 1; ++i)
            EXPECT_EQ(trace_[2 * i + 1].value, i) << "the oldest are the ones kept";
        // A kept event was heard by the listener, so its handle is no longer the engine's to free.
        if (!dropped)
            uivm_freeAddr(nullptr, last);
        EXPECT_EQ(vmevent_queue_size(), 0);
    }
    // The cap is shared by all tests, so the old one is put back.
    vmevent_set_queue_cap(oldCap);
}

// A listener posting two million events in one run: the queue stops at the
// cap, so memory stays bounded, and the next tick drops them unheard.
TEST_F(Events, AFloodingListenerStopsAtTheCap) {
    // Static 0 is the loop counter and also the parameter of each 81 posted. Only 80 has a
    // listener, so the posted events trigger no further runs.
    _GTL* p = add("flood", program_text("flood", {{6, "PUSH_BYTE 0\nSTORE_STATIC 0\ntop:\nPUSH_BYTE 81\n"
                                                        "PUSH_STATIC 0\nSYSCALL 0x0706 2 0\nINC_STATIC 0\n"
                                                        "PUSH_STATIC 0\nPUSH_INT 2000000\nLT\n"
                                                        "JUMP_IF_TRUE top\nRETURN"}}));
    regEvent(80, p);
    addEvent(80, 0);
    const int64_t bytes = Memory_Stats().liveBytes;
    vmeventcycle();
    // Event 80 still holds one place while its listener runs, which leaves room for cap - 1 of the
    // posted events.
    EXPECT_EQ(vmevent_queue_size(), kVmEventQueueDefaultCap - 1) << "event 80 counted until its delivery ended";
    // Allows 64 bytes for each place in the queue plus 65536 bytes of slack; keeping all two
    // million events would go far past it.
    EXPECT_LT(Memory_Stats().liveBytes - bytes, int64_t{kVmEventQueueDefaultCap} * 64 + (1 << 16));
    vmeventcycle();
    EXPECT_EQ(vmevent_queue_size(), 0);
}

}  // namespace

namespace {

TEST_F(Events, FreeObjParamFreesAPermanentSlotOnly) {
    _wstring* s = string_create4("payload");
    const int handle = uivm_realize(nullptr, uivm_makeTempObject(nullptr, &s->head));
    // The low 16 bits of a handle are its slot index. Slots below 32 are the temporary ones, so a
    // realized handle must lie at 32 or above.
    const int slot = handle & 0xFFFF;
    ASSERT_GE(slot, 32);
    EXPECT_EQ(s->head.count, 2) << "the test's and the slot's";
    const int freeBefore = uivm_heapFreeSpace();
    freeObjParam(slot);
    EXPECT_EQ(uivm_followPointer(nullptr, handle), nullptr);
    EXPECT_EQ(uivm_heapFreeSpace(), freeBefore + 1);
    EXPECT_EQ(s->head.count, 1) << "the slot's reference is released";
    freeObjParam(slot);
    EXPECT_EQ(uivm_heapFreeSpace(), freeBefore + 1) << "a free slot is not freed twice";
    EXPECT_EQ(uivm_heap_audit(), 1);

    const int temp = uivm_makeTempObject(nullptr, &s->head) & 0xFFFF;
    ASSERT_LT(temp, 32);
    freeObjParam(temp);
    EXPECT_EQ(getHeapObj(temp), &s->head) << "a temporary is not freed here";
    // One below the first slot, one past the last, and a number too large for 16 bits; all must
    // leave the heap as it was.
    for (int bad : {-1, uivm_heapSize(), 1 << 20})
        freeObjParam(bad);
    EXPECT_EQ(uivm_heap_audit(), 1);
    // freeObjParam left the temporary in place, so it is released by its own call before the
    // string is.
    uivm_heapFreeTemp(temp);
    object_free(&s->head);
}

}  // namespace

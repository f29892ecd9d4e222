// test-labels: valgrind tsan
// The entry bridge and the process object without a Java host: start-up
// builds what it should, loop steps run and carry out an exit, the window
// callbacks route to the game main object, shutdown clears GLOBAL; and the
// process object's variables, the view size rules and the key bits.
#include "tests/support/services_env.h"
#include "jni/entry/gmain.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "cpci/threads/monitor.h"
#include "cpci/threads/semaphore.h"
#include "cpci/threads/timer.h"
#include "cpci/window/window.h"
#include "game/gamemainex.h"
#include "game/base/objectex.h"
#include "config/gameconfig.h"
#include "framework/gamemain.h"
#include "framework/gameservices.h"
#include "framework/global.h"
#include "lib/hashtable.h"
#include "lib/string.h"
#include "tests/support/recording_game.h"

namespace {

// Copies the characters out and frees the converted buffer at once; the caller keeps its reference
// to s. A null string becomes "<null>", so it can be told from an empty one.
std::string text(_wstring* s) {
    if (!s)
        return "<null>";
    char* c = string_to_char(s);
    std::string r = c ? c : "";
    Memory_Free(c);
    return r;
}

// Reads a global as text and releases it.
std::string global_text(const char* name) {
    _wstring* key = string_create4(name);
    _wstring* value = GLOBAL->getString(key);
    // getString hands out an object of whatever type is stored, so the tag is checked before the
    // value is read as text. An unset name gives the shared empty string and so "".
    std::string r = value->head.tag == TAG_WSTRING ? text(value) : "<not a string>";
    object_free(&value->head);
    object_free(&key->head);
    return r;
}

using Call = kavro_test::PointerCall;
using kavro_test::RecordingGame;

// A process object built by hand around a given game main object, with
// the bridge's window callbacks.
struct HandBuiltProcess {
    // Takes over the game: the destructor's gmain_free deletes it along with GLOBAL, so a test
    // must not delete it or use it after this object's scope. Pass install as false when the test
    // has put its own service functions in place, since the reinstall would replace them.
    explicit HandBuiltProcess(GameMain* game, int width = 720, int height = 480, bool install = true) {
        // As the start-up does: a previous process's shutdown reset them.
        if (install)
            services_env_reinstall();
        GLOBAL = new CGlobal();
        GLOBAL->Init();
        GLOBAL->window = window_create(width, height);
        gmain_set_window_callbacks(GLOBAL->window);
        GLOBAL->gameMain = game;
        // The game does not take its size from the window here. Both have to be given the same
        // numbers, or the view rules would work on a size the window does not have.
        game->setViewWidth(static_cast<short>(width));
        game->setViewHeight(static_cast<short>(height));
    }
    ~HandBuiltProcess() { gmain_free(); }
};

// Brackets each test with the same two conditions: no process object before or after, and as many
// live runtime blocks at the end as at the start. A HandBuiltProcess in the test body has already
// been destroyed when TearDown runs, so gmain_free is then called a second time and has to do
// nothing.
class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(GLOBAL, nullptr);
        blocks = Memory_Stats().liveBlocks;
    }
    void TearDown() override {
        gmain_free();
        EXPECT_EQ(GLOBAL, nullptr);
        EXPECT_EQ(Memory_Stats().liveBlocks, blocks) << "runtime blocks leaked";
    }
    int64_t blocks = 0;
};

TEST_F(BridgeTest, StartUpBuildsTheProcessAndTheGame) {
    gmain_create(720, 480);
    ASSERT_NE(GLOBAL, nullptr);
    ASSERT_NE(GLOBAL->window, nullptr);
    EXPECT_EQ(GLOBAL->window->width, 720);
    EXPECT_EQ(GLOBAL->window->height, 480);
    EXPECT_EQ(GLOBAL->window->touch, gmain_handle_touchevent);
    EXPECT_EQ(GLOBAL->window->key, gmain_handle_keyevent);
    EXPECT_EQ(GLOBAL->window->multiTouch, gmain_handle_multitouch_event);
    EXPECT_EQ(GLOBAL->window->sizeChanged, gmain_view_size_changed);
    EXPECT_EQ(GLOBAL->window->foreground, gmain_handle_foreground);
    ASSERT_NE(GLOBAL->loopTimer, nullptr);
    EXPECT_EQ(GLOBAL->loopTimer->interval, 40);
    EXPECT_NE(GLOBAL->monitor, nullptr);
    EXPECT_NE(GLOBAL->editFields, nullptr);

    GameMain* game = GameMain::getInstance();
    ASSERT_NE(dynamic_cast<GameMainEx*>(game), nullptr);
    EXPECT_EQ(game->viewWidth, 720);
    EXPECT_EQ(game->viewHeight, 480);
    // 720 / 960 and 480 / 640 both give 0.75, the factor between the window's pixels and the 960 x
    // 640 logical view.
    EXPECT_FLOAT_EQ(game->viewScale, 0.75f) << "the scale is fixed at start-up";
    EXPECT_EQ(GLOBAL->objectFreeFuncPtr, objectex_free);
    EXPECT_EQ(GLOBAL->objectToStringFuncPtr, objectex_to_string);
    EXPECT_NE(GLOBAL->vmSyscallFuncPtr, nullptr);
    ASSERT_NE(GAME_CONFIG, nullptr);
    EXPECT_EQ(GAME_CONFIG->bodyFilesCompressed, 1);
    EXPECT_NE(GLOBAL->socketService, nullptr);

    // Client information without a host: the game's own values are there,
    // the host's are empty.
    EXPECT_EQ(global_text("varModel"), "Android");
    EXPECT_EQ(global_text("varPackageVersion"), "");
    _wstring* debug = string_create4("varDebugModel");
    EXPECT_EQ(GLOBAL->getInt(debug), 0);
    // getInt answers 0 for an absent variable too, so the boxed object is fetched to show that
    // start-up really stored one.
    _object* boxed = GLOBAL->getObject(debug);
    ASSERT_NE(boxed, nullptr);
    EXPECT_EQ(boxed->tag, TAG_INTEGER);
    object_free(boxed);
    object_free(&debug->head);
}

// gmain_exit only records the request. The next step sees it, answers 0 and runs no cycle, so the
// frame counter stays at 2; the objects remain until gmain_free deletes them.
TEST_F(BridgeTest, LoopStepsRunUntilTheExitIsCarriedOut) {
    gmain_create(1024, 700);
    GameMain* game = GameMain::getInstance();
    EXPECT_EQ(gmain_loop(), 1);
    EXPECT_EQ(gmain_loop(), 1);
    EXPECT_EQ(game->frameCounter, 2);
    EXPECT_EQ(gmain_exit(), 0);
    EXPECT_EQ(game->exitRequested, 1);
    EXPECT_EQ(gmain_loop(), 0) << "the step that carries out the exit";
    EXPECT_EQ(game->frameCounter, 2);
    gmain_free();
    EXPECT_EQ(GLOBAL, nullptr);
    EXPECT_EQ(GAME_CONFIG, nullptr);
    // Without a game the loop gives the same 1 as an ordinary step, so 0 is kept for the exit and
    // a 1 alone does not prove that a cycle ran.
    EXPECT_EQ(gmain_loop(), 1) << "no game main object";
}

// Counts its cycles and notices two steps running at once.
class CountingGame : public GameMainEx {
public:
    // Atomic because cycle() runs on the timer's thread as well as on the test's, while the test
    // also reads the results.
    std::atomic<int> cycles{0};
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    _semaphore* cycled = semaphore_create(0, 0);
    ~CountingGame() override { object_free(&cycled->head); }
    void cycle() override {
        // fetch_add returns the old value: 0 for a step that is alone, 1 when another is still
        // between here and the fetch_sub. The flag is not cleared again, so one overlap in the
        // whole run is enough to fail the test.
        if (inside.fetch_add(1) != 0)
            overlapped = true;
        GameMainEx::cycle();
        inside.fetch_sub(1);
        cycles.fetch_add(1);
        // Signalled last, after the count has gone up, so a woken waiter finds this cycle already
        // counted.
        semaphore_signal(cycled);
    }
};

TEST_F(BridgeTest, TimerStepsAndHostStepsNeverOverlap) {
    gmain_create(1024, 700);
    // The game made by start-up is swapped for the counting one. This works only before
    // gmain_start, because a running timer could be inside the old game's cycle. The new game has
    // not been given a view size, so it is set again below.
    delete GLOBAL->gameMain;  // the timer is not running yet
    auto* game = new CountingGame();
    GLOBAL->gameMain = game;
    game->setViewWidth(1024);
    game->setViewHeight(700);
    EXPECT_EQ(gmain_start(), 0);
    for (int i = 0; i < 3; ++i)
        semaphore_wait(game->cycled);  // the timer alone drives these
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(gmain_loop(), 1);
    gmain_exit();
    EXPECT_FALSE(game->overlapped.load());
    // Three cycles awaited from the timer plus fifty driven by the test make 53. The timer goes on
    // stepping during the second loop, so the total may be higher and only the lower bound is
    // fixed.
    EXPECT_GE(game->cycles.load(), 53);
    gmain_free();
}

// A step whose host call comes back into the bridge: the nested entries
// are refused instead of waiting for the step or deleting it under itself.
class ReenteringGame : public GameMainEx {
public:
    // Starts at -1, an answer the loop is not seen to give, so the 1 found later shows that the
    // nested call was made and returned.
    int nestedLoop = -1;
    void cycle() override {
        // The real cycle goes first, so the frame is counted before the nested entries are tried.
        // If the nested gmain_loop ran a step, it would call this method again and recurse without
        // end.
        GameMainEx::cycle();
        nestedLoop = gmain_loop();
        gmain_initGL();
        gmain_exit();
        gmain_free();
        gmain_create(10, 10);
    }
};

TEST_F(BridgeTest, BridgeEntriesFromInsideAStepAreRefused) {
    auto* game = new ReenteringGame();
    // Its destructor calls gmain_free from outside any step, after gmain_loop has returned, so
    // this time the call is carried out and the game is deleted.
    HandBuiltProcess process(game);
    EXPECT_EQ(gmain_loop(), 1);
    EXPECT_EQ(game->nestedLoop, 1);
    EXPECT_EQ(GLOBAL->gameMain, game) << "the process object is still there";
    EXPECT_EQ(game->exitRequested, 0);
    // One frame for one outer step: the nested loop answered 1 without running a cycle. The exit
    // request is still 0 for the same reason, as the nested gmain_exit was refused.
    EXPECT_EQ(game->frameCounter, 1);
}

// Start-up that comes back into the bridge on its own thread (a manager made
// during the game's set-up calls the entries, as a host callback might):
// every nested entry returns at once instead of waiting for the locks
// start-up holds, start-up completes, and afterwards the locks are free.
std::atomic<int> g_nestedLoop{-1};
CUAStack* reenter_during_start_up() {
    g_nestedLoop = gmain_loop();
    gmain_initGL();
    gmain_start();
    gmain_exit();
    gmain_free();
    gmain_create(10, 10);
    // No network object is handed back, so start-up also has to complete without one.
    return nullptr;
}

TEST_F(BridgeTest, BridgeEntriesFromInsideStartUpReturnAtOnce) {
    // The slot is called while gmain_create is at work, which puts the nested calls inside
    // start-up. It is reset right after the create, before the first ASSERT could leave the test
    // early with the function still installed.
    g_gameServices.net.create = reenter_during_start_up;
    gmain_create(720, 480);
    gameservices_reset();
    ASSERT_NE(GLOBAL, nullptr) << "start-up completed";
    EXPECT_NE(GLOBAL->gameMain, nullptr);
    EXPECT_EQ(GLOBAL->window->width, 720) << "the nested create changed nothing";
    EXPECT_EQ(g_nestedLoop.load(), 1);
    // The lock is taken on a fresh thread, which has no part in the start-up just finished. If
    // start-up had left the process lock held for writing, the reader would block and the join
    // would not return.
    std::thread reader([] { ProcessReadLock process; });
    reader.join();
    EXPECT_EQ(gmain_loop(), 1);
}

// Round 0 runs before anything was created. It ends with a complete create, exit and free, so
// round 1 repeats the same calls on what a shutdown leaves behind.
TEST_F(BridgeTest, CallsBeforeCreateAndAfterFreeDoNothing) {
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(gmain_loop(), 1);
        // The failure answer: with a process in place the same call gives 0.
        EXPECT_EQ(gmain_start(), -1);
        EXPECT_EQ(gmain_exit(), 0);
        gmain_initGL();
        gmain_handle_touchevent(1, 2, WINDOW_TOUCH_PRESSED);
        gmain_handle_keyevent(3, WINDOW_KEY_PRESSED);
        gmain_view_size_changed(10, 10);
        gmain_free();
        EXPECT_EQ(GameMain::getInstance(), nullptr);
        // The static getter has no game to ask here and answers 0, so a caller must not divide by
        // the scale without looking at it.
        EXPECT_EQ(GameMain::getViewScale(), 0.0f);
        if (round == 0) {
            gmain_create(720, 480);
            gmain_exit();
            gmain_free();
        }
    }
}

// Types 6 to 9 map to one operation each. The neighbours 5 and 10 and the ends 0 and 255 check
// that nothing outside that range is taken for a pointer event.
TEST_F(BridgeTest, TouchTypesReachTheirPointerOperations) {
    auto* game = new RecordingGame();
    HandBuiltProcess process(game);
    struct Case {
        unsigned char type;
        const char* expected;  // null: nothing
    };
    const Case cases[] = {
        {5, nullptr},        {6, "pressed"}, {7, "released"}, {8, "dragged"},
        {9, "cancelled"},    {10, nullptr},  {255, nullptr},  {0, nullptr},
    };
    for (const Case& c : cases) {
        game->calls.clear();
        // Goes through the window rather than straight to the bridge, so the callback set on the
        // window is covered as well. This call delivers at once; the posting functions in the next
        // test only queue.
        window_handle_touch_event(GLOBAL->window, 11, 22, c.type);
        if (c.expected) {
            ASSERT_EQ(game->calls.size(), 1u) << int(c.type);
            EXPECT_EQ(game->calls[0], (Call{c.expected, 11, 22})) << int(c.type);
        } else {
            EXPECT_TRUE(game->calls.empty()) << int(c.type);
        }
    }
}

// Posted events reach the game inside gmain_loop, ahead of the cycle and in the order they were
// posted. The key press between the two touches does not show in calls, only in the key bits.
TEST_F(BridgeTest, QueuedInputWaitsForTheNextStep) {
    auto* game = new RecordingGame();
    HandBuiltProcess process(game);
    window_post_touch_event(GLOBAL->window, 1, 2, WINDOW_TOUCH_PRESSED);
    window_post_key_event(GLOBAL->window, 3, WINDOW_KEY_PRESSED);
    window_post_touch_event(GLOBAL->window, 5, 6, WINDOW_TOUCH_RELEASED);
    EXPECT_TRUE(game->calls.empty());
    EXPECT_EQ(game->keyState[0], 0u);
    EXPECT_EQ(gmain_loop(), 1);
    EXPECT_EQ(game->calls, (std::vector<Call>{{"pressed", 1, 2}, {"released", 5, 6}}));
    // The step's own cycle already cleared the pressed bit; key 3 is held.
    EXPECT_EQ(game->keyState[0], 2u << 6);
    EXPECT_EQ(game->keySnapshot[0], 3u << 6) << "this tick still saw the press";
}

TEST_F(BridgeTest, KeyStatesMapToPressAndRelease) {
    auto* game = new RecordingGame();
    HandBuiltProcess process(game);
    gmain_handle_keyevent(4, WINDOW_KEY_PRESSED);
    EXPECT_EQ(game->keyState[0], 3u << 8);
    gmain_handle_keyevent(4, 0);
    gmain_handle_keyevent(4, 3);
    EXPECT_EQ(game->keyState[0], 3u << 8) << "other states do nothing";
    gmain_handle_keyevent(4, WINDOW_KEY_RELEASED);
    // Key 4 starts at bit 8. The release clears the held bit and leaves the pressed one, so 3 << 8
    // (768) becomes 1 << 8 (256) and a short tap is not lost.
    EXPECT_EQ(game->keyState[0], 1u << 8) << "the pressed bit stays until the next tick";
}

// One word has room for sixteen keys at two bits each. Keys from 16 on go to the second word and
// count from its bit 0: key 20 gives (20 - 16) * 2 = 8. The keys -1 and 32 lie just outside the
// two words and must not touch a bit in either.
TEST(GameMainKeys, BitsOfEachKey) {
    RecordingGame game;
    struct Case {
        int key;
        uint32_t low, high;
    };
    const Case cases[] = {
        {0, 3u, 0}, {4, 3u << 8, 0}, {15, 3u << 30, 0}, {16, 0, 3u}, {20, 0, 3u << 8}, {24, 0, 3u << 16},
        {-1, 0, 0},  // an unmapped host key sets nothing
        {32, 0, 0},
    };
    for (const Case& c : cases) {
        // One game object serves every row, so the bits of the row before have to go first.
        game.clearKeyStates();
        game.keyPressed(c.key);
        EXPECT_EQ(game.keyState[0], c.low) << c.key;
        EXPECT_EQ(game.keyState[1], c.high) << c.key;
    }
}

// A cycle takes the snapshot the queries are answered from and then clears the pressed bits. The
// tap therefore shows after the first cycle and is gone after the second, although the key was
// already up when the first one ran.
TEST(GameMainKeys, APressAndReleaseBetweenTicksIsSeenForOneTick) {
    RecordingGame game;
    game.keyPressed(3);
    game.keyReleased(3);
    game.cycle();
    EXPECT_TRUE(game.isKeyPressed(3, 0));
    game.cycle();
    EXPECT_FALSE(game.isKeyPressed(3, 0));

    game.keyPressed(3);
    game.cycle();
    // Asking with 1 answers true and uses the press up. The same question is false later in this
    // tick and in the next one too, although key 3 was not released in between.
    EXPECT_TRUE(game.isKeyPressed(3, 1)) << "held, consumed";
    EXPECT_FALSE(game.isKeyPressed(3, 0));
    game.cycle();
    EXPECT_FALSE(game.isKeyPressed(3, 0)) << "consumed until pressed again";
}

// The qualified calls bypass virtual dispatch and so run GameMain's own handling, not an override.
// From the press at (100, 100), the move to (114, 86) is 14 off on both axes and is ignored; 15 on
// one axis alone starts the drag.
TEST(GameMainPointers, DragsInsideThePressAreaAreIgnored) {
    RecordingGame recording;
    GameMain& game = recording;
    game.GameMain::pointerPressed(100, 100);
    game.GameMain::pointerDragged(114, 86);
    EXPECT_EQ(game.dragging, 0);
    game.GameMain::pointerDragged(115, 100);
    EXPECT_EQ(game.dragging, 1);
    game.GameMain::pointerDragged(100, 100);
    EXPECT_EQ(game.dragging, 1) << "once dragging, until the next press";
    game.GameMain::pointerPressed(0, 0);
    EXPECT_EQ(game.dragging, 0);
}

// The small rows get a logical height of 640 and width * 640 / height, cut to an integer: 800 x
// 480 gives 1066. Their scale is the smaller of width / 960 and height / 640. The large rows get a
// width of 1136 and height * 1136 / width, with the larger of width / 1136 and height / 768 as
// scale. In between, the size is kept and the scale is 1.
TEST_F(BridgeTest, ViewSizeRules) {
    struct Case {
        int width, height;
        int logicalWidth, logicalHeight;
        float scale;
    };
    // The scale is not always the ratio of real to logical size. 800 x 600 has the logical width
    // 800 * 640 / 600 = 853, but its scale comes from the other side: 800 / 960 = 0.833 is less
    // than 600 / 640 = 0.9375.
    const Case cases[] = {
        {720, 480, 960, 640, 0.75f},                // small, 3:2
        {800, 480, 1066, 640, 0.75f},               // small, wider
        {960, 640, 960, 640, 1.0f},                 // in between
        {1024, 700, 1024, 700, 1.0f},
        {1136, 768, 1136, 768, 1.0f},
        {600, 800, 480, 640, 0.625f},               // small, narrow
        {1704, 960, 1136, 640, 1.5f},               // large
        {2272, 1536, 1136, 768, 2.0f},
        {1200, 1600, 1136, 1514, 1600.0f / 768.0f},  // large, narrow
        {854, 480, 1138, 640, 0.75f},
        {800, 600, 853, 640, 800.0f / 960.0f},
        {1920, 1080, 1136, 639, 1920.0f / 1136.0f},
        {2048, 1536, 1136, 852, 2.0f},
    };
    for (const Case& c : cases) {
        auto* game = new RecordingGame();
        // Built and torn down once per row. The static getters answer for the game in GLOBAL, so
        // the old one must be gone before the next row sets its own.
        HandBuiltProcess process(game, c.width, c.height);
        EXPECT_EQ(GameMain::getViewWidth(), c.logicalWidth) << c.width << "x" << c.height;
        EXPECT_EQ(GameMain::getViewHeight(), c.logicalHeight) << c.width << "x" << c.height;
        EXPECT_FLOAT_EQ(GameMain::getViewScale(), c.scale) << c.width << "x" << c.height;
    }
}

TEST_F(BridgeTest, AZeroViewGivesNoUsableScale) {
    auto* game = new RecordingGame();
    HandBuiltProcess process(game, 100, 0);
    EXPECT_EQ(GameMain::getViewScale(), 0.0f);
    // Asked again because a result of 0 must be as stable as any other: the second call may not
    // come to a different answer.
    EXPECT_EQ(GameMain::getViewScale(), 0.0f);
    EXPECT_EQ(GameMain::getViewHeight(), 640);
    // The rule for small views would divide by the height, here 0. The result is not compared; the
    // call only has to return without converting an infinite value to an integer.
    GameMain::getViewWidth();  // no undefined conversion
}

// Works on a bare process object with no window and no game, since the variables need neither. The
// object is on the heap so that the test decides when it goes, before GLOBAL is put back.
TEST_F(BridgeTest, ProcessObjectVariables) {
    CGlobal& global = *new CGlobal();
    CGlobal* previous = GLOBAL;
    GLOBAL = &global;  // before Init: the socket service's thread reads it
    global.Init();

    _wstring* never = string_create4("neverSet");
    _wstring* s = global.getString(never);
    EXPECT_EQ(s, global.emptyString);
    EXPECT_EQ(s->length, 0);
    EXPECT_EQ(global.emptyString->head.count, 2) << "one more reference to the shared string";
    object_free(&s->head);
    EXPECT_EQ(global.getObject(never), nullptr);
    EXPECT_EQ(global.getInt(never), 0);

    _wstring* name = string_create4("varDebugModel");
    global.setInt(name, 0);
    EXPECT_EQ(global.getInt(name), 0);
    global.setInt("varDebugModel", 42);
    EXPECT_EQ(global.getInt(name), 42) << "the C-string form names the same variable";
    _object* stored = global.getObject(name);
    _wstring* asString = global.getString(name);
    EXPECT_EQ(reinterpret_cast<_object*>(asString), stored) << "getString hands out any value unchanged";
    object_free(stored);
    object_free(&asString->head);
    global.deleteVar(name);
    EXPECT_EQ(global.getObject(name), nullptr);
    global.deleteVar(name);

    _wstring* value = string_create4("x");
    global.setObject("k", &value->head);
    EXPECT_EQ(value->head.count, 2) << "the table keeps its own reference";
    global.setObject("k", nullptr);
    EXPECT_EQ(value->head.count, 1) << "a replaced value is released";
    object_free(&value->head);

    object_free(&never->head);
    object_free(&name->head);
    // The service thread stops with the object; GLOBAL goes back after that.
    delete &global;
    GLOBAL = previous;
}

// Order of the teardown: the game main object goes while the monitor and
// the socket service still stand; the sound manager goes last.
struct Teardown {
    // Static because the service slots take plain function pointers, which carry no object to
    // write to. The destructor of the game writes to the same log, so one list shows the order of
    // both.
    static std::vector<std::string> log;
    // Only the address matters: it makes the sound manager non-null. It does not point to a real
    // sound manager, so nothing may read through it, and freeSound ignores its argument.
    static _soundmanager* createSound() { return reinterpret_cast<_soundmanager*>(&log); }
    static void freeSound(_soundmanager*) { log.push_back("sound"); }
};
std::vector<std::string> Teardown::log;

class TeardownGame : public RecordingGame {
public:
    ~TeardownGame() override {
        // Records which parts of GLOBAL are still non-null at the moment the game is deleted, so
        // the entry shows the state and not only the position in the order.
        Teardown::log.push_back(std::string("game") + (GLOBAL && GLOBAL->monitor ? "+monitor" : "") +
                                (GLOBAL && GLOBAL->socketService ? "+sockets" : "") +
                                (GLOBAL && GLOBAL->window ? "+window" : ""));
    }
};

TEST_F(BridgeTest, DestructorOrderKeepsTheMonitorForTheGame) {
    CGlobalServices saved = g_globalServices;
    // Must be in place before the process object is built, because Init is where the sound manager
    // gets made. The false below keeps the helper from reinstalling the usual services over these
    // two.
    g_globalServices = {Teardown::createSound, Teardown::freeSound};
    Teardown::log.clear();
    {
        HandBuiltProcess process(new TeardownGame(), 720, 480, false);
        EXPECT_NE(GLOBAL->socketService, nullptr);
        EXPECT_NE(GLOBAL->soundManager, nullptr);
    }
    // The inner block has closed, so shutdown is complete. There is no "+window" in the entry: the
    // window pointer is already null when the game goes.
    EXPECT_EQ(Teardown::log, (std::vector<std::string>{"game+monitor+sockets", "sound"}));
    g_globalServices = saved;
}

TEST(ObjectHooks, TextFormAndFree) {
    _wstring* n = objectex_to_string(nullptr);
    EXPECT_EQ(text(n), "null");
    object_free(&n->head);
    _object* o = object_create(0x5633, 8);
    _wstring* t = objectex_to_string(o);
    // The number is the object's tag in decimal: 0x5633 is 22067.
    EXPECT_EQ(text(t), "unknown object: 22067");
    object_free(&t->head);
    EXPECT_EQ(objectex_free(nullptr), -1);
    EXPECT_EQ(objectex_free(o), 1) << "a live object answers its count";
    // objectex_free answered the count and left the memory alone, so the test has to give the
    // block back itself.
    Memory_Free(o);
}

}  // namespace

// test-labels: valgrind tsan
// The game main object over recording managers: the start-up and shutdown
// order, the tick's order, the heartbeat on the engine clock, the received
// queue, sending online and offline, client resets, GUI input against VM
// events, the font setting and the client identity file.
#include "tests/support/services_env.h"
#include "framework/gamemain.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cpci/system/system.h"
#include "cpci/window/window.h"
#include "cpci/gl/GLTextureManager.h"
#include "game/gamemainex.h"
#include "image/SystemUtils.h"
#include "config/gameconfig.h"
#include "framework/gameservices.h"
#include "framework/global.h"
#include "jni/entry/gmain.h"
#include "jni/entry/services.h"
#include "kavro/world/worldservices.h"
#include "lib/hashtable.h"
#include "lib/string.h"
#include "lib/vector.h"
#include "particles/ParticleSyscalls.h"
#include "render/GLGraphics.h"
#include "tests/support/fake_game_services.h"
#include "tests/support/refusal.h"

namespace {

using kavro_test::FakeGameServices;
using Lines = std::vector<std::string>;

// Turns a null string into visible text, so a failed comparison prints something readable. The
// caller keeps its reference to the runtime string.
std::string text(_wstring* s) {
    if (!s)
        return "<null>";
    char* c = string_to_char(s);
    std::string r = c ? c : "";
    // string_to_char hands over a runtime block. Without this release the fixture's block count
    // would report a leak.
    Memory_Free(c);
    return r;
}

// A cast from void* leaves the address unchanged, so this is right only for runtime types whose
// object head comes first.
_object* obj(void* p) { return static_cast<_object*>(p); }

// The identity file goes to a folder of the test's own.
std::string g_folder;

// Takes the place of the resource service's path lookup, so start-up keeps its identity file in
// the test folder. The second parameter is ignored.
_wstring* test_path(_wstring* name, int) { return string_create4((g_folder + "/" + text(name)).c_str()); }

// A file that cannot be opened gives an empty string, so the size checks in the tests fail instead
// of reading past the end.
std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& bytes) {
    // Opening for output truncates, so a shorter text leaves no tail of the old file behind.
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// The VM events queued so far, as {type, parameter}.
std::vector<std::pair<int, int>> events() {
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < vector_size(GAME_CONFIG->vmEventQueue); ++i) {
        // The reference is borrowed, so nothing is released here. The queue is not emptied either:
        // a test that wants only new events has to clear it first.
        auto* e = reinterpret_cast<_intarr*>(vector_get_noref(GAME_CONFIG->vmEventQueue, i));
        out.push_back({e->data[0], e->data[1]});
    }
    return out;
}

// Runs each test between a block count and its check, over recording fakes and a clock that moves
// only when told. A test must therefore release each runtime object it makes before it ends.
class GameMainTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(GLOBAL, nullptr);
        // mkdtemp writes the folder's name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/kavro_gamemain_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        g_folder = tmpl;
        engineclock_set(1000000);
        // Counted before the game starts, so whatever start-up makes must be gone again after
        // gmain_free.
        blocks = Memory_Stats().liveBlocks;
    }
    void TearDown() override {
        // Some tests, such as ResetModes, have already freed their game when they arrive here, so
        // gmain_free must accept a second call.
        gmain_free();
        EXPECT_EQ(GLOBAL, nullptr);
        EXPECT_EQ(Memory_Stats().liveBlocks, blocks) << "runtime blocks leaked";
        engineclock_use_real();
        // rmdir removes only an empty folder, so the identity file goes first. For a test that
        // made no file the failed removal is ignored.
        std::remove((g_folder + "/ficon.ruk").c_str());
        rmdir(g_folder.c_str());
    }
    // Starts the game over the fakes, the identity file in the test folder.
    GameMain* start(int width = 854, int height = 480) {
        // Set at each start, because shutdown resets the service table, and before gmain_create,
        // because start-up already reads or makes the identity file.
        g_gameServices.res.getAbsoluteName = test_path;
        gmain_create(static_cast<int16_t>(width), static_cast<int16_t>(height));
        // Drops the start-up calls, so a test's expected log begins with its own first action.
        fake.log.clear();
        return GameMain::getInstance();
    }
    FakeGameServices fake;
    int64_t blocks = 0;
};

TEST_F(GameMainTest, StartUpMakesTheManagersInOrderAndShutdownFreesThemInOrder) {
    // Set up by hand instead of through start(), which would clear the log this test compares.
    g_gameServices.res.getAbsoluteName = test_path;
    std::string log = kavro_test::stderr_of([] { gmain_create(854, 480); });
    size_t over = 0;
    std::istringstream lines(log);
    // Counts lines that begin with "AndroidC gmain" and end in " over". The length test comes
    // first because size() - 5 would wrap round on a shorter line.
    for (std::string line; std::getline(lines, line);)
        over += line.rfind("AndroidC gmain", 0) == 0 && line.size() >= 5 && line.compare(line.size() - 5, 5, " over") == 0;
    EXPECT_EQ(over, 1u) << "\"over\" logged once";
    // The screen of 854 by 480 is laid out with a height of 640, a factor of 4/3: 854 * 640 / 480
    // is 1138.67, cut to 1138.
    EXPECT_EQ(fake.log, (Lines{"progs.create", "res.create", "loader.create", "sprites.create", "effects.create",
                               "net.create", "anim.load lianyi.ctn misc", "anim.player lianyi.ctn",
                               "loading.create 1138 640", "gui.graphic", "gui.screen 1138 640",
                               "progs.load zelbar_connection 1"}));
    GameMain* game = GameMain::getInstance();
    EXPECT_NE(GameMain::getGraphicNR(), nullptr);
    EXPECT_NE(GameMain::getWorldNR(), nullptr);
    EXPECT_NE(GameMain::getGTLManagerNR(), nullptr);
    EXPECT_NE(GameMain::getResourceManagerNR(), nullptr);
    EXPECT_NE(GameMain::getSpriteManagerNR(), nullptr);
    EXPECT_NE(GameMain::getResourceAsyncLoaderNR(), nullptr);
    EXPECT_EQ(GameMain::getConfigNR(), GAME_CONFIG);
    _graphic* canvas = extapi_GetSystemGraphics();
    EXPECT_EQ(reinterpret_cast<_object*>(canvas), GameMain::getGraphicNR()->asObject());
    // extapi_GetSystemGraphics returns a counted reference to the same canvas the game holds, so
    // the test has to give its own back.
    object_free(reinterpret_cast<_object*>(canvas));
    EXPECT_EQ(game->resetPending, 0);
    EXPECT_EQ(game->inputLocked, 0);
    EXPECT_EQ(game->frameCounter, 0);

    // The nine client variables are all there.
    for (const char* name : {"varDebugModel", "varModel", "varVersion", "varPackageVersion", "varUIModel",
                             "varChannelCode", "varSerial", "varJVMCode", "varApn"}) {
        _wstring* key = string_create4(name);
        // The lookup goes by the key's text: this string is new and shares only its characters
        // with the stored key.
        EXPECT_EQ(hashtable_containkey(GLOBAL->variables, obj(key)), 1) << name;
        object_free(obj(key));
    }

    fake.log.clear();
    // The two calls belong together in this order, and the log below covers both. It was cleared
    // just before, so no start-up call is mixed in.
    gmain_exit();
    gmain_free();
    EXPECT_EQ(GLOBAL, nullptr);
    // The resource files are saved first; the loader's thread is joined
    // before what it reads goes; the exit segment goes out before the
    // disconnect.
    EXPECT_EQ(fake.log, (Lines{"res.saveAll", "net.sendExit", "net.disconnect", "net.destroy", "loader.destroy",
                               "gui.free",
                               "sprites.destroy", "progs.free", "loading.destroy", "res.releaseBaseWhite",
                               "res.destroy"}));

    // A second start-up in the same process works.
    gmain_create(854, 480);
    ASSERT_NE(GameMain::getInstance(), nullptr);
    // 1 means the loop wants to go on; ExitSendsTheExitSegmentAndTheNextStepCarriesItOut shows the
    // 0 that ends it.
    EXPECT_EQ(gmain_loop(), 1);
}

TEST_F(GameMainTest, OneTickRunsItsStepsInOrder) {
    GameMain* game = start();
    fake.connected = true;
    // A tick player in slot 3; empty slots are skipped.
    _integer* player = integer_create(0);
    objectarr_set(GAME_CONFIG->tickPlayers, 3, obj(player));
    // The array has taken its own reference, so the player lives on in slot 3 until the
    // configuration is released.
    object_free(obj(player));
    _UASegment* segment = FakeGameServices::segment(300);
    game->addSegment(segment);
    object_free(obj(segment));
    // One millisecond beyond the heartbeat's 30 s, which is why the log opens with "net.write 71".
    engineclock_advance(30001);

    EXPECT_EQ(gmain_loop(), 1);
    // The network and the received segment come before the cycles, so scripts and world work on
    // this tick's data. Painting starts at world.draw, and what is drawn later lies over what was
    // drawn earlier.
    EXPECT_EQ(fake.log, (Lines{"net.write 71", "net.sendNext", "progs.cycle", "progs.segment 300",
                               "world.packet 300 at 4", "sound.cycle", "world.cycle", "world.moveMap", "loading.check",
                               "events.cycle", "anim.readyQueue", "players.cycle", "effects.cycle", "tap.cycle",
                               "world.draw 854 480",
                               "effects.drawAll", "progs.drawAll", "tap.draw 0 0", "loading.paint",
                               "particles.update"}));
    EXPECT_EQ(game->frameCounter, 1);
    // The segment is current only while it is being dispatched; a pointer left here would outlast
    // the queue's reference.
    EXPECT_EQ(game->currentSegment, nullptr);

    // An opaque script UI hides the world; an ended tap animation is hidden.
    fake.allTransparent = false;
    // Set together with the opaque UI, so a single further tick shows both effects: no world.draw,
    // and one tap.hide.
    fake.tapEnded = true;
    fake.log.clear();
    gmain_loop();
    EXPECT_TRUE(fake.calls("world.draw").empty());
    EXPECT_EQ(fake.calls("tap.hide").size(), 1u);
}

// A whole life under the memory checkers: start-up, a hundred ticks with
// segments, input and a reset, shutdown, no block left behind.
TEST_F(GameMainTest, HundredTicksWithInputSegmentsAndAReset) {
    GameMain* game = start();
    fake.connected = true;
    fake.uiLoaded = true;
    for (int tick = 0; tick < 100; ++tick) {
        // Each third tick carries a server time (72), the others a segment for scripts and world
        // (300). Both kinds are queued and released many times over.
        _UASegment* s = FakeGameServices::segment(tick % 3 ? 300 : 72, {tick, tick});
        game->addSegment(s);
        object_free(obj(s));
        window_post_touch_event(GLOBAL->window, tick, tick, WINDOW_TOUCH_PRESSED);
        // The keys run from 0 to 39, so the ticks also pass keys above 31, which have no bits in
        // the key state.
        window_post_key_event(GLOBAL->window, tick % 40, WINDOW_KEY_PRESSED);
        // resetClent only marks the reset. The gmain_loop call below carries it out and does
        // nothing else, so 100 loops leave the frame counter at 99.
        if (tick == 50)
            game->resetClent(2);
        // 100 ticks of 40 ms make 4 s, well short of the first heartbeat.
        engineclock_advance(40);
        EXPECT_EQ(gmain_loop(), 1);
    }
    EXPECT_EQ(game->frameCounter, 99) << "every tick but the reset's own";
    EXPECT_TRUE(fake.calls("net.write 71").empty()) << "the first heartbeat is 30 s after start-up";
}

// While scripts are debugged the frame ends with one line per texture pool
// and one for the recycled pages.
TEST_F(GameMainTest, ScriptDebugPaintsTextureStatistics) {
    GameMain* game = start();
    _wstring* pool = string_create4("misc");
    // Creates a pool, so that the statistics have at least one to report.
    CGLTextureManager::getPool(pool, true);
    object_free(obj(pool));
    CGLGraphics* canvas = GameMain::getGraphicNR();
    // Emptied before each paint, so getAtomicCount gives the items of one frame and the two counts
    // can be compared.
    canvas->clear();
    game->paint();
    int plain = canvas->getAtomicCount();
    canvas->clear();
    GAME_CONFIG->scriptDebug = 1;
    game->paint();
    EXPECT_GT(canvas->getAtomicCount(), plain);
    canvas->clear();
}

TEST_F(GameMainTest, HeartbeatEveryThirtySecondsWhileConnected) {
    GameMain* game = start();
    fake.connected = true;
    struct Step {
        int64_t advance;
        size_t beats;  // heartbeats sent so far
    };
    // The limit must be passed, not just reached: 30000 ms sends nothing and 30001 sends the
    // first. The wait then starts afresh: 29999 and 30000 ms send nothing, 30001 sends the second.
    const Step steps[] = {{30000, 0}, {1, 1}, {29999, 1}, {1, 1}, {1, 2}};
    for (const Step& s : steps) {
        engineclock_advance(s.advance);
        game->cycle();
        EXPECT_EQ(fake.calls("net.write 71").size(), s.beats) << "after " << s.advance;
    }
    fake.connected = false;
    // Twice the interval, so a heartbeat would be long overdue if the connection were not looked
    // at.
    engineclock_advance(60000);
    game->cycle();
    EXPECT_EQ(fake.calls("net.write 71").size(), 2u) << "no heartbeat while disconnected";
}

TEST_F(GameMainTest, ReceivedSegmentsGoToScriptsThenTheWorld) {
    GameMain* game = start();
    EXPECT_EQ(game->addSegment(nullptr), 0);

    // Queued from another thread, dispatched on the next tick in order.
    std::thread socket([&] {
        for (int type : {72, 300, 301}) {
            // Only the server time carries values. Its second one, 1000, is what
            // SystemUtils::getServerTime must return below, where the clock has not moved since.
            _UASegment* s = FakeGameServices::segment(type, type == 72 ? std::initializer_list<int>{5, 1000}
                                                                       : std::initializer_list<int>{});
            game->addSegment(s);
            object_free(obj(s));
        }
    });
    // Joined before the queue is read, so all three segments are in it and the count of 3 does not
    // depend on thread timing.
    socket.join();
    EXPECT_EQ(vector_size(game->receivedQueue), 3);
    // Calls the dispatch step alone, so no other part of a tick can add to the log.
    game->cycleSegments();
    EXPECT_EQ(fake.calls("progs.segment"), (Lines{"progs.segment 300", "progs.segment 301"}))
        << "the server time is not offered to scripts";
    EXPECT_EQ(fake.calls("world.packet"), (Lines{"world.packet 300 at 4", "world.packet 301 at 4"}));
    EXPECT_EQ(SystemUtils::getServerTime(), 1000);
    EXPECT_EQ(vector_size(game->receivedQueue), 0);

    // What a script takes, the world never sees.
    fake.scriptsTakeSegments = true;
    // Cleared so that the whole log can be compared: a world.packet line after the script's would
    // show up as a difference.
    fake.log.clear();
    _UASegment* s = FakeGameServices::segment(302);
    game->addSegment(s);
    object_free(obj(s));
    game->cycleSegments();
    EXPECT_EQ(fake.log, (Lines{"progs.segment 302"}));
}

TEST_F(GameMainTest, SendingOnlineAndOffline) {
    GameMain* game = start();
    // sendRequest leaves the caller's reference alone, so both segments are sent several times and
    // released once at the end.
    _UASegment* beat = FakeGameServices::segment(71);
    _UASegment* other = FakeGameServices::segment(200);

    // Offline without the world program: nothing goes anywhere.
    EXPECT_EQ(game->sendRequest(other), -1);
    EXPECT_TRUE(fake.gameCommands.empty());

    fake.worldProgram = true;
    EXPECT_EQ(game->sendRequest(beat), -1);
    EXPECT_TRUE(fake.gameCommands.empty()) << "an offline heartbeat calls nothing";
    EXPECT_EQ(game->sendRequest(other), -1);
    EXPECT_EQ(fake.calls("progs.callback"), (Lines{"progs.callback GameCommand"}));
    // Offline, the request turns into a GameCommand callback to the world program, with the
    // segment's type, here 200, as its last value.
    EXPECT_EQ(fake.gameCommands, (std::vector<std::vector<int>>{{0, 10008, 200}}));

    fake.connected = true;
    EXPECT_EQ(game->sendRequest(other), 100) << "the connection stack's request id";
    EXPECT_EQ(fake.written, (std::vector<int>{200}));
    // Asked while still connected, so the -1 comes from the null segment and not from the missing
    // connection.
    EXPECT_EQ(game->sendRequest(nullptr), -1);

    object_free(obj(beat));
    object_free(obj(other));
}

TEST_F(GameMainTest, ExitSendsTheExitSegmentAndTheNextStepCarriesItOut) {
    GameMain* game = start();
    fake.connected = true;
    game->exitGame();
    EXPECT_EQ(fake.written, (std::vector<int>{0}));
    // exitGame itself only sends segment 0 and notes the wish to leave. The loop's next call
    // reports it by returning 0, where a running game returns 1.
    EXPECT_EQ(gmain_loop(), 0);
}

TEST_F(GameMainTest, ResetModes) {
    struct Case {
        int mode;
        Lines expected;
    };
    const Lines common = {"quests.clear", "events.clear", "sprites.clear", "world.destroy", "sound.stopAll"};
    // Builds a mode's full log: its own first steps, the common ones, its last steps, then the
    // program load. A step added to all modes belongs in common, not in each case.
    auto with = [&](Lines head, Lines tail) {
        Lines all = head;
        all.insert(all.end(), common.begin(), common.end());
        all.insert(all.end(), tail.begin(), tail.end());
        // The game's initGame loads its first program again.
        all.push_back("progs.load zelbar_connection 1");
        return all;
    };
    // Modes 0, 2 and 3 also close the programs, while 1 and 7 leave them open. Only mode 0
    // disconnects, and only mode 3 cleans the cache and resets the resources.
    const Case cases[] = {
        {0, with({"loader.clear", "res.clear", "anim.cacheClear", "progs.closeAll", "progs.clear"}, {"net.disconnect"})},
        {1, with({"loader.clear", "res.clear", "anim.cacheClear"}, {})},
        {2, with({"loader.clear", "res.clear", "anim.cacheClear", "progs.closeAll", "progs.clear"}, {})},
        {3, with({"loader.clear", "res.clear", "cache.clean", "res.reset", "anim.cacheClear", "progs.closeAll",
                  "progs.clear"},
                 {})},
        {7, with({"loader.clear", "res.clear", "anim.cacheClear"}, {})},
    };
    for (const Case& c : cases) {
        GameMain* game = start();
        // A pressed key and an odd frame count give the reset something to act on: the key state
        // must go and the 9 must stay.
        game->keyPressed(3);
        game->frameCounter = 9;
        game->resetClent(c.mode);
        // Cleared after the request, so the expected lines must all come from cycle(), where the
        // reset is carried out.
        fake.log.clear();
        game->cycle();
        EXPECT_EQ(fake.log, c.expected) << "mode " << c.mode;
        EXPECT_EQ(game->resetPending, 0);
        EXPECT_EQ(game->keyState[0], 0u) << "key states cleared";
        EXPECT_EQ(game->frameCounter, 9) << "the game's initGame keeps the frame counter; the tick did nothing else";
        // Each mode gets a game of its own, so nothing one reset leaves behind can alter the next
        // log.
        gmain_free();
    }
}

TEST_F(GameMainTest, PointersGoToTheGuiOrBecomeVmEvents) {
    GameMain* game = start();
    // No script UI: VM event 6 with y | x << 16; the GUI's queue is emptied.
    game->pointerPressed(100, 50);
    EXPECT_EQ(events(), (std::vector<std::pair<int, int>>{{6, 50 | 100 << 16}}));
    // The press word is packed unlike the event: x sits in the low bits and y starts at bit 15, so
    // (100, 50) gives 1638500. The event has y low and x from bit 16, giving 6553650.
    EXPECT_EQ(GAME_CONFIG->lastPress, 100 | 50 << 15);
    EXPECT_EQ(fake.calls("gui"), (Lines{"gui.clear"}));

    // With a script UI the GUI takes it and the press word says so.
    vector_removeall(GAME_CONFIG->vmEventQueue);
    fake.log.clear();
    fake.uiLoaded = true;
    game->pointerPressed(100, 50);
    EXPECT_EQ(fake.calls("gui"), (Lines{"gui.input 144 100 50"}));
    EXPECT_TRUE(events().empty());
    // A press the GUI has taken must not look like a free one, so the word goes back to the
    // no-pointer mark instead of keeping the position.
    EXPECT_EQ(GAME_CONFIG->lastPress, GameMain::kNoPointer);
    game->pointerReleased(101, 51);
    EXPECT_EQ(GAME_CONFIG->lastRelease, GameMain::kNoPointer);
    EXPECT_EQ(fake.calls("gui.input 160"), (Lines{"gui.input 160 101 51"}));
    EXPECT_TRUE(fake.tapShown) << "a release over a world with a map shows the tap feedback";

    // Always post pointer events: the event comes too; without a UI, twice.
    game->setNeedRecEvent(1);
    game->pointerPressed(1, 2);
    EXPECT_EQ(events(), (std::vector<std::pair<int, int>>{{6, 2 | 1 << 16}}));
    fake.uiLoaded = false;
    vector_removeall(GAME_CONFIG->vmEventQueue);
    game->pointerCancelled(3, 4);
    // Two separate rules each post the event: there is no script UI to take it, and pointer events
    // are always wanted. They are not merged, so a reader of the queue sees both.
    EXPECT_EQ(events(), (std::vector<std::pair<int, int>>{{9, 4 | 3 << 16}, {9, 4 | 3 << 16}}));

    // Locked input reaches neither.
    vector_removeall(GAME_CONFIG->vmEventQueue);
    // Switched off first, so the empty queue below is due to the lock and not mixed with the
    // always-post rule.
    game->setNeedRecEvent(0);
    game->inputLocked = 1;
    fake.log.clear();
    game->pointerPressed(5, 6);
    game->keyPressed(2);
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(fake.calls("gui").empty());
    EXPECT_NE(game->keyState[0], 0u) << "the key bits still change";
}

TEST_F(GameMainTest, DragsStartBeyondFourteenPixels) {
    GameMain* game = start();
    game->pointerPressed(100, 100);
    // Removes the press event, so the queue then holds drags alone.
    vector_removeall(GAME_CONFIG->vmEventQueue);
    // Both distances are exactly 14 (114 - 100 and 100 - 86), which still counts as inside. The
    // next drag, at x 115, is 15 away and starts the dragging.
    game->pointerDragged(114, 86);
    EXPECT_TRUE(events().empty()) << "inside the press area";
    EXPECT_EQ(GAME_CONFIG->lastDrag, GameMain::kNoPointer);
    game->pointerDragged(115, 100);
    // Back on the press point, yet reported: the distance matters only until dragging has begun.
    game->pointerDragged(100, 100);
    EXPECT_EQ(events(), (std::vector<std::pair<int, int>>{{8, 100 | 115 << 16}, {8, 100 | 100 << 16}}))
        << "once dragging, every drag is reported";
    EXPECT_EQ(game->lastPointerX, 100) << "drags leave the last pointer position";
}

TEST_F(GameMainTest, PointerWordsClampCoordinatesOutsideSixteenBits) {
    GameMain* game = start();
    // 70000 is cut to 32767 (0x7FFF) and -70000 to -32768 (0x8000). The low half must be masked to
    // 16 bits, or the sign bits of y would overwrite x.
    game->pointerReleased(70000, -70000);
    EXPECT_EQ(events(), (std::vector<std::pair<int, int>>{{7, static_cast<int>(0x7FFF8000u)}}))
        << "x 32767 in the high half, y -32768 in the low";
}

TEST_F(GameMainTest, KeysOutsideTheBitRangeSetNothingButReachTheGui) {
    GameMain* game = start();
    fake.uiLoaded = true;
    // Each key has two bits, 2k and 2k + 1, in two 32-bit words, so 31 is the last key that fits.
    // -1 and 32 lie just outside, 40 further out.
    for (int key : {-1, 32, 40}) {
        fake.log.clear();
        game->keyPressed(key);
        game->sendKeyDown(key);
        game->forceKeyPressed(key);
        EXPECT_EQ(game->keyState[0], 0u) << key;
        EXPECT_EQ(game->keyState[1], 0u) << key;
        // Three calls were made but two inputs arrive, so one of the three changes key state
        // without telling the GUI.
        EXPECT_EQ(fake.calls("gui.input 9").size(), 2u) << key;
        EXPECT_FALSE(game->isKeyPressed(key, 1));
    }
    // A script's key-down of key 20 sets bits 40 and 41 only.
    game->sendKeyDown(20);
    EXPECT_EQ(game->keyState[0], 0u);
    // Bits 40 and 41 fall in the second word: 40 - 32 is 8, hence 3 << 8.
    EXPECT_EQ(game->keyState[1], 3u << 8);
    // A script's press is pressed, not held, and offered as down then up.
    fake.log.clear();
    // Removes the bits of key 20, so the state then shows what sendKeyPressed alone sets.
    game->clearKeyStates();
    game->sendKeyPressed(5);
    // Key 5 owns bits 10 and 11. The lower one marks the press; the upper one, for holding, stays
    // clear.
    EXPECT_EQ(game->keyState[0], 1u << 10);
    EXPECT_EQ(fake.calls("gui.input"), (Lines{"gui.input 9 5 -1", "gui.input 10 5 -1"}));
}

TEST_F(GameMainTest, KeyQueries) {
    GameMain* game = start();
    _intarr* keys = intarr_create(3);
    keys->data[0] = 2;
    keys->data[1] = 17;
    keys->data[2] = 4;
    game->keyPressed(17);
    game->keyPressed(4);
    // A tick passes between the presses and the queries, so the answers show what a tick leaves of
    // the key flags.
    gmain_loop();
    EXPECT_TRUE(game->isAnyKeyPressed());
    // Key 2 is first in the list but was not pressed, so it is passed over.
    EXPECT_EQ(game->multiKeyCheck(keys, 0), 17);
    // With 0 the query only looks, so 17 is still there to be found. With 1 it also uses the key
    // up, so the next call finds 4 and the one after that nothing.
    EXPECT_EQ(game->multiKeyCheck(keys, 1), 17);
    EXPECT_EQ(game->multiKeyCheck(keys, 1), 4) << "17 consumed";
    EXPECT_EQ(game->multiKeyCheck(keys, 0), -1);
    EXPECT_EQ(game->multiKeyCheck(nullptr, 0), -1);
    game->clearKeyFlag2();
    EXPECT_FALSE(game->isAnyKeyPressed());
    object_free(obj(keys));
}

// A configuration whose load sets "tfontsize" as the game's file would.
class FontConfig : public GameConfig {
public:
    explicit FontConfig(const char* value) : m_value(value) {}
    void load() override {
        // A null value leaves "tfontsize" unset altogether, which is a different case from an
        // empty string.
        if (m_value) {
            _wstring* v = string_create4(m_value);
            GLOBAL->setObject("tfontsize", obj(v));
            // The variable table keeps its own reference, so the local one is dropped here.
            object_free(obj(v));
        }
    }

private:
    const char* m_value;
};

// Hands the game a configuration with the wanted font setting, so the real start-up path reads it
// without a settings file.
class FontGame : public GameMainEx {
public:
    explicit FontGame(const char* value) : m_value(value) {}
    GameConfig* createConfig() override { return new FontConfig(m_value); }

private:
    const char* m_value;
};

TEST_F(GameMainTest, FontSettingTakesOnlyWholeNumbers) {
    struct Case {
        const char* value;
        int setting;  // CGLTextureManager::fontSettingSize after start-up
    };
    // A text counts only if all of it is a number that fits: "12px" is not cut to 12, and
    // 99999999999 is beyond 32 bits. Refused texts leave the 30 set before start-up.
    const Case cases[] = {
        {"24", 24}, {nullptr, 30}, {"", 30}, {"12px", 30}, {"abc", 30}, {"-", 30}, {"99999999999", 30},
    };
    for (const Case& c : cases) {
        // This static outlives the game, so without the reset the 24 of the first case would carry
        // over into the next.
        CGLTextureManager::fontSettingSize = 30;
        // As the entry bridge does: the previous case's shutdown reset them.
        services_env_reinstall();
        auto* game = new FontGame(c.value);
        GLOBAL = new CGlobal();
        GLOBAL->Init();
        // GLOBAL and its game must be in place before init, because the configuration's load
        // stores its value through GLOBAL.
        GLOBAL->gameMain = game;
        game->setViewWidth(854);
        game->setViewHeight(480);
        g_gameServices.res.getAbsoluteName = test_path;
        game->init();
        // Streaming a null char pointer is undefined, so the unset case gets a text of its own.
        EXPECT_EQ(CGLTextureManager::fontSettingSize, c.setting) << (c.value ? c.value : "<unset>");
        // Adding 3 before dividing by 4 rounds up: 24 gives 75 / 4 = 18, and 30 gives 93 / 4 = 23
        // for 22.5.
        EXPECT_EQ(game->fontSize, (c.setting * 3 + 3) / 4) << "ceiling of the setting times 0.75";
        EXPECT_FLOAT_EQ(CGLTextureManager::fontScale, 1.0f / 0.75f);
        gmain_free();
    }
    // Put back by hand, since shutdown does not restore these statics and later tests share the
    // process.
    CGLTextureManager::fontSettingSize = 30;
    CGLTextureManager::fontScale = 1.0f;
}

// A new world forgets the template files through the particle calls' own list.
TEST_F(GameMainTest, WorldsForgetParticleFilesThroughTheParticleCalls) {
    // Compares the address, not the behaviour: a different function that does the same work would
    // fail here.
    EXPECT_EQ(WORLD_SERVICES.forgetParticleFiles, &particle_syscall_forget_loaded_files);
}

// ------------------------------------------------------------ identity file

TEST_F(GameMainTest, IdentityFileLayout) {
    _wstring* path = string_create4((g_folder + "/ficon.ruk").c_str());
    _wstring* serial = string_create4("abc");
    ASSERT_EQ(gamemain_saveClientID(path, serial), 1);
    std::string bytes = file_bytes(g_folder + "/ficon.ruk");
    ASSERT_EQ(bytes.size(), 104u);
    // The first byte is the number of characters. Character i stands at 10 + 3 * i, so "abc" is
    // found at 10, 13 and 16 with other bytes between.
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes.substr(10, 1) + bytes.substr(13, 1) + bytes.substr(16, 1), "abc");
    struct stat st;
    ASSERT_EQ(stat((g_folder + "/ficon.ruk").c_str(), &st), 0);
    // Only the owner may read or write the file. The mask strips the file type bits that st_mode
    // also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    _wstring* back = gamemain_loadClientID(path);
    EXPECT_EQ(text(back), "abc");
    object_free(obj(back));

    // A long serial keeps its first 31 bytes.
    _wstring* longer = string_create4("0123456789012345678901234567890123456789");
    // Saves over the existing file, so reading the new serial back also shows that the old one was
    // replaced.
    ASSERT_EQ(gamemain_saveClientID(path, longer), 1);
    back = gamemain_loadClientID(path);
    // 40 characters go in and 31 come back: three full runs of ten digits and one more 0.
    EXPECT_EQ(text(back), "0123456789012345678901234567890");
    object_free(obj(back));

    object_free(obj(longer));
    object_free(obj(serial));
    object_free(obj(path));
}

TEST_F(GameMainTest, IdentityFileIsMadeThenReadBackAndRefusedWhenDamaged) {
    start();
    std::string file = g_folder + "/ficon.ruk";
    std::string first = file_bytes(file);
    ASSERT_EQ(first.size(), 104u) << "made on the first start";
    _wstring* key = string_create4("varSerial");
    _wstring* serial = GLOBAL->getString(key);
    std::string made = text(serial);
    object_free(obj(serial));
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(made.find_first_not_of("-0123456789"), std::string::npos) << "time and random number in decimal";
    // The key was made by the test and not by the game, so it stays usable across this shutdown
    // and the following ones.
    gmain_free();

    start();
    serial = GLOBAL->getString(key);
    EXPECT_EQ(text(serial), made) << "read back on the next start";
    object_free(obj(serial));
    gmain_free();

    // A character count of 200 is more than a file of 104 bytes can hold, so a reader that
    // believed it would run past the data.
    std::string wrongCount = first;
    wrongCount[0] = static_cast<char>(200);
    // Two kinds of damage: a file four bytes short whose count is still right, and one of full
    // length whose count is impossible.
    for (const std::string& damaged : {first.substr(0, 100), wrongCount}) {
        write_file(file, damaged);
        start();
        serial = GLOBAL->getString(key);
        // A damaged file gives an empty serial for this run, not a newly made one.
        EXPECT_EQ(text(serial), "") << damaged.size() << " bytes";
        object_free(obj(serial));
        // With the file gone, a later start is again in the position of the first one, which made
        // its own.
        EXPECT_NE(access(file.c_str(), F_OK), 0) << "the damaged file is removed";
        gmain_free();
    }
    // Released before TearDown counts the blocks, as the key would otherwise show up there as a
    // leak.
    object_free(obj(key));
}

}  // namespace

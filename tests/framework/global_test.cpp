// test-labels: tsan
// The process object: its shared strings and registry, and the variable
// table behind getObject, getString, getInt, setObject, setInt, deleteVar.
#include "framework/global.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cpci/threads/monitor.h"
#include "cpci/threads/semaphore.h"
#include "cpci/threads/timer.h"
#include "lib/hashtable.h"
#include "lib/string.h"

namespace {

// Holds one reference to a key string for the length of a scope. The conversion lets it be passed
// wherever a _wstring* is wanted; the destructor gives back only this reference, so a string with
// other holders lives on.
struct Name {
    explicit Name(const char* text) : s(string_create4(text)) {}
    ~Name() { object_free(&s->head); }
    operator _wstring*() const { return s; }
    _wstring* s;
};

// Compares contents, not pointers. The expected string is released before returning so that the
// helper adds nothing to the live blocks; s stays the caller's.
bool text_is(_wstring* s, const char* text) {
    _wstring* expected = string_create4(text);
    bool same = string_equals(s, expected);
    object_free(&expected->head);
    return same;
}

// Each test gets a newly initialised process object. It is a member, so it is destroyed after the
// locals of the test body, and keys held by Name are gone by then.
class GlobalTest : public ::testing::Test {
protected:
    void SetUp() override { global.Init(); }
    CGlobal global;
};

TEST_F(GlobalTest, InitMakesTheSharedStringsAndTheRegistry) {
    ASSERT_NE(global.variables, nullptr);
    EXPECT_EQ(hashtable_count(global.variables), 0);
    EXPECT_TRUE(text_is(global.emptyString, ""));
    EXPECT_TRUE(text_is(global.utf8Name, "UTF-8"));
    EXPECT_TRUE(text_is(global.utf16beName, "UTF-16BE"));
    EXPECT_TRUE(text_is(global.utf16leName, "UTF-16LE"));
    EXPECT_TRUE(text_is(global.emptyString2, ""));
    // Equal in content but two separate objects, so a pointer comparison with one does not
    // recognise the other.
    EXPECT_NE(global.emptyString2, global.emptyString);
    EXPECT_TRUE(text_is(global.languageVarName, "cosmopolitan_type"));
    EXPECT_NE(global.monitor, nullptr);
    // Init leaves the hooks, the game main object and the window null; whoever builds the process
    // has to fill them in afterwards.
    EXPECT_EQ(global.objectFreeFuncPtr, nullptr);
    EXPECT_EQ(global.vmSyscallFuncPtr, nullptr);
    EXPECT_EQ(global.objectToStringFuncPtr, nullptr);
    EXPECT_EQ(global.gameMain, nullptr);
    EXPECT_EQ(global.window, nullptr);
}

TEST_F(GlobalTest, GetStringNeverReturnsNull) {
    Name never("never set");
    Name nulled("set to null");
    global.setObject(nulled, nullptr);
    for (_wstring* name : {never.s, nulled.s}) {
        // Read anew for each name, so the check is on the change: one look-up adds one reference,
        // and the release at the end of the round takes it back.
        uint16_t before = global.emptyString->head.count;
        _wstring* s = global.getString(name);
        EXPECT_EQ(s, global.emptyString);  // the shared one, one more reference
        EXPECT_EQ(s->length, 0);
        EXPECT_EQ(global.emptyString->head.count, before + 1);
        object_free(&s->head);
    }
}

TEST_F(GlobalTest, GetStringHandsOutWhateverIsStored) {
    Name name("varVersion");
    global.setInt(name, 12);
    _object* stored = global.getObject(name);
    _wstring* s = global.getString(name);  // not converted: the _integer itself
    EXPECT_EQ(reinterpret_cast<_object*>(s), stored);
    EXPECT_EQ(s->head.tag, TAG_INTEGER);
    // The table holds one reference, getObject handed out the second and getString the third. The
    // two releases below leave the table's.
    EXPECT_EQ(stored->count, 3);
    object_free(&s->head);
    object_free(stored);

    _wstring* text = string_create4("1.0.3");
    global.setObject("varVersion", &text->head);  // the C-string form names the same variable
    _wstring* got = global.getString(name);
    EXPECT_EQ(got, text);
    object_free(&got->head);
    object_free(&text->head);
}

TEST_F(GlobalTest, IntegersSetReadReplaceAndDelete) {
    Name debug("varDebugModel");
    // A stored 0 and an absent variable both read as 0 through getInt. Only getObject tells them
    // apart, which is why the stored object is fetched as well.
    global.setInt(debug, 0);
    EXPECT_EQ(global.getInt(debug), 0);
    _object* stored = global.getObject(debug);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->tag, TAG_INTEGER);
    object_free(stored);

    struct Case {
        int value;
    };
    // The last value is the smallest 32-bit int, written as a subtraction because 0x80000000 alone
    // would be an unsigned literal.
    for (Case c : {Case{1}, Case{-1}, Case{0x7fffffff}, Case{-0x7fffffff - 1}}) {
        global.setInt("varDebugModel", c.value);
        EXPECT_EQ(global.getInt(debug), c.value);
        EXPECT_EQ(hashtable_count(global.variables), 1);  // replaced, not added
    }
    global.deleteVar(debug);
    EXPECT_EQ(global.getObject(debug), nullptr);
    EXPECT_EQ(global.getInt(debug), 0);
    global.deleteVar(debug);  // absent: nothing
    EXPECT_EQ(hashtable_count(global.variables), 0);
}

TEST_F(GlobalTest, GetIntReadsTheWordAfterTheHeaderOfAnyValue) {
    Name name("fontname");
    _wstring* text = string_create4("abc");
    global.setObject(name, &text->head);
    EXPECT_EQ(global.getInt(name), 3);  // a string's first word is its length
    EXPECT_EQ(text->head.count, 2);     // the look-up's reference is released
    object_free(&text->head);
    global.setObject(name, nullptr);
    EXPECT_EQ(global.getInt(name), 0);
    // The temporary Name lives until the end of the full expression, so the key is still valid
    // while getInt uses it.
    EXPECT_EQ(global.getInt(Name("absent")), 0);
}

TEST(Global, TeardownReleasesEverything) {
    // Taken before the process object exists and compared after the inner block has closed, so
    // that the destructor's releases are counted.
    MemoryStats before = Memory_Stats();
    {
        CGlobal global;
        global.Init();
        global.setInt("varModel", 3);
        // The shared empty string now has two holders, its own field and the table. Teardown has
        // to drop both references or the block stays live.
        global.setObject("loadingStr", reinterpret_cast<_object*>(global.emptyString));
        synchronized_lock(global.monitor, &global, __FILE__, __LINE__);
        synchronized_unlock(global.monitor, &global, __FILE__, __LINE__);
        // This timer is created but not started, so teardown meets a timer whose steps never ran;
        // the running one has its own test below.
        global.loopTimer = cpci_timer_create(40, nullptr);
    }
    EXPECT_EQ(Memory_Stats().liveBlocks, before.liveBlocks);
    EXPECT_EQ(Memory_Stats().liveBytes, before.liveBytes);
}

// The loop timer's steps read the variables; deleting the process object
// joins the timer's thread before the table goes.
CGlobal* g_stepGlobal = nullptr;
// Both are set before the timer starts and released after the process object is deleted, so the
// step on the timer's thread can use them without a lock.
_wstring* g_stepName = nullptr;
_semaphore* g_stepped = nullptr;

// Signals first and reads afterwards, so the step is still running when the
// test deletes the process object.
uint8_t read_variable_step() {
    semaphore_signal(g_stepped);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(g_stepGlobal->getInt(g_stepName), 5);
    return 1;
}

TEST(Global, LoopTimerStopsBeforeTheVariablesGo) {
    g_stepName = string_create4("varJVMCode");
    g_stepped = semaphore_create(0, 0);
    auto* global = new CGlobal();
    global->Init();
    global->setInt(g_stepName, 5);
    g_stepGlobal = global;
    global->loopTimer = cpci_timer_create(1, read_variable_step);
    ASSERT_EQ(timer_start(global->loopTimer), 0);
    // Returns once a first step has signalled. That step then sleeps 20 ms before its look-up, so
    // the delete normally begins while it is under way; if the table went first, getInt would read
    // freed memory instead of 5.
    semaphore_wait(g_stepped);
    delete global;
    g_stepGlobal = nullptr;
    object_free(&g_stepName->head);
    object_free(&g_stepped->head);
}

}  // namespace

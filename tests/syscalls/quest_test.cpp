// Quests and the quest calls, driven through assembled scripts: creation
// with entry 0 run before the quest is listed, replacement and removal
// (also from the quest's own VM), states, variables and their bounds, the
// translation of quest texts, the quest cycle and its masks, the calls into
// programs and the event-closed segment.
#include <cstring>

#include "image/tools.h"
#include "kavro/programs/gtl.h"
#include "kavro/programs/gtlmanager.h"
#include "kavro/map/GameMap.h"
#include "kavro/quest/quest.h"
#include "kavro/sprite/sprite.h"
#include "kavro/world/GameWorld.h"
#include "kavro/world/worldservices.h"
#include "syscalls/syscall_calls.h"
#include "tests/syscalls/syscall_fixture.h"
#include "tests/support/services_env.h"
#include "image/services.h"

namespace {

std::string n(int v) { return std::to_string(v); }

// A quest script for id: entry 0 stores what 0x3207 says of its own id in
// static 0 and sets its mask; entry 1 counts its runs in static 1 and keeps
// the event word in static 2. "remove" takes the quest out from its own VM,
// "replace" gives it the image of its argument; both then ask for this
// quest's mask (0 once the quest is gone from the call).
std::string quest_script(int id, int mask) {
    // Function order makes init entry 0 and cycle entry 1. Static 3 only takes results nobody
    // reads, since each call leaves one on the stack. "remove" adds the answers of two quest-only
    // calls, so a nonzero answer from either one shows in the sum. With four statics, the valid
    // variable indexes are 0 to 3.
    return "module \"q\" statics 4 stack 64\n"
           "export \"remove\" @remove\nexport \"replace\" @replace\n"
           "func init args 0 locals 0\n"
           "PUSH_INT " + n(id) + "\nSYSCALL " + n(0x3207) + " 1 1\nSTORE_STATIC 0\n"
           "PUSH_INT " + n(mask) + "\nSYSCALL " + n(0x4016) + " 1 1\nSTORE_STATIC 3\nRETURN\nend\n"
           "func cycle args 0 locals 0\n"
           "PUSH_STATIC 1\nPUSH_BYTE 1\nADD\nSTORE_STATIC 1\n"
           "SYSCALL " + n(0x4017) + " 0 1\nSTORE_STATIC 2\nRETURN\nend\n"
           "func remove args 0 locals 0\n"
           "PUSH_INT " + n(id) + "\nSYSCALL " + n(0x3202) + " 1 1\nSTORE_STATIC 3\n"
           "PUSH_INT 3\nSYSCALL " + n(0x4016) + " 1 1\nSYSCALL " + n(0x4002) + " 0 1\nADD\nRETURN_VALUE\nend\n"
           "func replace args 1 locals 0\n"
           "PUSH_INT " + n(id) + "\nPUSH_LOCAL 0\nSYSCALL " + n(0x3203) + " 2 1\nSTORE_STATIC 3\n"
           "PUSH_INT 3\nSYSCALL " + n(0x4016) + " 1 1\nRETURN_VALUE\nend\n";
}

// A program answering the quest module's calls.
std::string program_script() {
    // The results are chosen to show how a caller narrows them: 257 becomes 1 in 8 bits and 300
    // becomes 44, while an unnarrowed count for argument 1 stays 301. "ask" passes a quest id and
    // a number, and that number picks the "target" function by name.
    return "module \"p\" stack 64\n"
           "export \"target3\" @t3\nexport \"ask\" @ask\nexport \"QuestGetItemCount\" @count\n"
           "export \"questonly\" @questonly\n"
           "func init args 0 locals 0\nRETURN\nend\n"
           "func t3 args 0 locals 0\nPUSH_INT 257\nRETURN_VALUE\nend\n"
           "func ask args 2 locals 0\nPUSH_LOCAL 0\nPUSH_LOCAL 1\nSYSCALL " + n(0x3210) + " 2 1\nRETURN_VALUE\nend\n"
           "func count args 1 locals 0\nPUSH_INT 300\nPUSH_LOCAL 0\nADD\nRETURN_VALUE\nend\n"
           "func questonly args 0 locals 0\nPUSH_INT 1\nSYSCALL " + n(0x4016) +
           " 1 1\nSYSCALL " + n(0x4002) + " 0 1\nADD\nRETURN_VALUE\nend\n";
}

// A quest script exporting "c<number>" for each quest-only call: it pushes
// its arguments, makes the call and returns the result.
const std::vector<std::pair<int, int>> kQuestCalls = {{0x4003, 3}, {0x4004, 3}, {0x4005, 3}, {0x4012, 1},
                                                      {0x4013, 2}, {0x4014, 1}, {0x4015, 1}};
// The exported names carry the call number in decimal and no argument count: 0x4003 is "c16387"
// and 0x4012 is "c16402". The empty init and cycle keep entries 0 and 1 harmless when the quest is
// created or cycled.
std::string asking_script() {
    std::string t = "module \"q\" statics 1 stack 64\n";
    for (auto c : kQuestCalls)
        t += "export \"c" + n(c.first) + "\" @c" + n(c.first) + "\n";
    t += "func init args 0 locals 0\nRETURN\nend\nfunc cycle args 0 locals 0\nRETURN\nend\n";
    for (auto c : kQuestCalls) {
        t += "func c" + n(c.first) + " args " + n(c.second) + " locals 0\n";
        for (int i = 0; i < c.second; ++i)
            t += "PUSH_LOCAL " + n(i) + "\n";
        t += "SYSCALL " + n(c.first) + " " + n(c.second) + " 1\nRETURN_VALUE\nend\n";
    }
    return t;
}

// The world program's dialogue functions: each keeps its arguments in
// statics, objects realized so they outlive the call (chat from 0, message
// from 5, question from 9).
std::string world_script() {
    // An object handed to a dialogue function is passed through this call before it is stored, so
    // that its handle still leads to it when the test looks after the function has returned.
    const std::string keep = "SYSCALL " + n(0x0008) + " 1 1\n";
    // Emits the code that moves one argument into one static. For example, store(2, 11, true)
    // pushes local 2, realizes it and stores the handle in static 11.
    auto store = [&](int local, int slot, bool object) {
        return "PUSH_LOCAL " + n(local) + "\n" + (object ? keep : "") + "STORE_STATIC " + n(slot) + "\n";
    };
    // The thirteen statics are split without overlap: chat uses 0 to 4, message 5 to 8 and
    // question 9 to 12. One test can therefore call all three and read each result separately.
    std::string t = "module \"w\" statics 13 stack 64\nexport \"QuestChat\" @chat\n"
                    "export \"QuestMessage\" @message\nexport \"QuestQuestion\" @question\n"
                    "func init args 0 locals 0\nRETURN\nend\n";
    t += "func chat args 5 locals 0\n" + store(0, 0, true) + store(1, 1, false) + store(2, 2, true) +
         store(3, 3, false) + store(4, 4, false) + "RETURN\nend\n";
    t += "func message args 4 locals 0\n" + store(0, 5, true) + store(1, 6, true) + store(2, 7, false) +
         store(3, 8, false) + "RETURN\nend\n";
    t += "func question args 4 locals 0\n" + store(0, 9, true) + store(1, 10, true) + store(2, 11, true) +
         store(3, 12, false) + "RETURN\nend\n";
    return t;
}

// Segments the code under test sent, as type and body. The body is copied because the hook gets
// just a pointer and a length. The list outlives a single test, so SetUp empties it.
std::vector<std::pair<int, std::vector<uint8_t>>> g_sent;

class Quests : public SyscallTest {
protected:
    void SetUp() override {
        SyscallTest::SetUp();
        syscall_calls_install();
        g_sent.clear();
        SERVICES_ENV_CHANGE(image, [](ImageServices& s) {
            s.sendSegment = [](int type, const uint8_t* body, int length) {
                g_sent.emplace_back(type, std::vector<uint8_t>(body, body + length));
            };
        });
    }
    // The manager exists only if the test added a program. Programs go before quests, and the
    // calls are reset after both.
    void TearDown() override {
        if (manager_)
            GTLM_free(manager_);
        manager_ = nullptr;
        Quest_clear();
        syscall_calls_reset();
        SyscallTest::TearDown();
    }
    int image(const std::string& text) { return keep(vm_bytes(etf_assemble_image(text))); }
    // Creates a quest through call 0x3200 with a fresh quest_script image. Both null arguments are
    // optional; the image is not.
    int add(int id, int mask, int kind = 0) { return sys(0x3200, {id, kind, 0, 0, image(quest_script(id, mask))}); }
    // The list may not exist before the first quest is made; that counts as no quests.
    int quest_count() { return GAME_CONFIG->quests ? vector_size(GAME_CONFIG->quests) : 0; }
    // Borrowed from the list: the pointer is good only while the quest stays listed, and the index
    // must be below quest_count().
    _Quest* quest_at(int i) { return reinterpret_cast<_Quest*>(vector_get_noref(GAME_CONFIG->quests, i)); }
    // Reads a quest's static directly, without running its script. The lookup hands out a
    // reference, which is dropped after the read.
    int var(int id, int index) {
        _Quest* q = Quest_findQuest(id, 1);
        int v = Quest_getVariableValue(q, index);
        if (q)
            object_free(as_object(q));
        return v;
    }
    // A null result is reported as "<null>" so that a refused translation differs from one that
    // came out empty.
    std::string translate(int id, const char* text) {
        _wstring* t = string_create4(text);
        _wstring* r = Quest_translateText(id, t);
        object_free(as_object(t));
        std::string s = r ? text_of(r) : "<null>";
        if (r)
            object_free(as_object(r));
        return s;
    }
    // Creates the manager on first use, so a test can check how calls answer before any program
    // exists. The returned pointer is borrowed from the manager.
    _GTL* add_program(const char* name) {
        if (!manager_)
            manager_ = GTLM_create();
        _wstring* w = string_create4(name);
        _bytearr* img = vm_bytes(etf_assemble_image(program_script()));
        EXPECT_NE(GTLM_addUI(manager_, w, img, 0), 0);
        object_free(as_object(img));
        _GTL* p = GTLM_getVMGame(manager_, w);
        object_free(as_object(w));
        if (p)
            object_free(as_object(p));
        return p;
    }
    int call(_uivm* vm, const char* function, std::vector<int> args = {}) {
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

TEST_F(Quests, CreationRunsEntryZeroBeforeTheQuestIsListed) {
    EXPECT_EQ(add(5, 1), 1);
    ASSERT_EQ(quest_count(), 1);
    _Quest* first = quest_at(0);
    // Entry 0 asked for the state of its own id and got -1, the answer for an unknown id. A listed
    // quest would have given 0.
    EXPECT_EQ(var(5, 0), -1) << "entry 0 did not find its own quest";
    EXPECT_EQ(first->eventMask, 1) << "entry 0 set its own mask";
    // The same id with another kind and mask replaces the first quest. Had the old one still been
    // listed while entry 0 ran, static 0 would hold its state 0 and not -1.
    EXPECT_EQ(add(5, 2, 1), 1);
    ASSERT_EQ(quest_count(), 1) << "one quest per id";
    EXPECT_EQ(var(5, 0), -1) << "the first quest was gone while the second's entry 0 ran";
    EXPECT_EQ(quest_at(0)->kind, 1);
    EXPECT_EQ(sys(0x3200, {6, 0, 0, 0, 0}), 0) << "the image is required";
    EXPECT_EQ(sys(0x3200, {6, 0, str("x"), 0, image(quest_script(6, 0))}), 0) << "a name that is no int[]";
    EXPECT_EQ(quest_count(), 1);
}

TEST_F(Quests, StatesLookupsAndSceneQuests) {
    // Quests 1 and 2 are made with second argument 1 and quest 3 with 0. Two of the first sort are
    // needed to show that 0x3208 takes out a single one, the first.
    EXPECT_EQ(sys(0x3201, {1, 1, keep(intarr_create(2)), 0}), 0);
    EXPECT_EQ(sys(0x3201, {2, 1, 0, 0}), 0);
    EXPECT_EQ(sys(0x3201, {3, 0, 0, 0}), 0);
    EXPECT_EQ(sys(0x3207, {1}), 0);
    EXPECT_EQ(sys(0x3207, {9}), -1);
    // Only the low 8 bits are kept: 0x1FF is stored as 0xFF and read back as a signed byte, -1.
    // That equals the answer for an unknown id, so a caller cannot tell the two apart by 0x3207;
    // 0x4001 still reports the quest as active.
    EXPECT_EQ(sys(0x3206, {1, 0x1FF}), 0);
    EXPECT_EQ(quest_at(0)->state, 0xFF);
    EXPECT_EQ(sys(0x3207, {1}), -1) << "state 255 reads negative";
    EXPECT_EQ(sys(0x4001, {1}), 1);
    EXPECT_EQ(sys(0x4001, {2}), 0) << "state 0 is inactive";
    EXPECT_EQ(obj(sys(0x3209, {2})), as_object(quest_at(1)));
    EXPECT_EQ(sys(0x3209, {9}), 0);
    sys(0x3204, {3, 0, 77});
    EXPECT_EQ(var(3, 0), 0) << "a quest without a VM has no variables";
    EXPECT_EQ(sys(0x3208), 0);
    ASSERT_EQ(quest_count(), 2) << "only the first scene quest goes";
    EXPECT_EQ(quest_at(0)->id, 2);
    sys(0x3202, {3});
    sys(0x3202, {42});
    EXPECT_EQ(quest_count(), 1);
}

TEST_F(Quests, VariablesOutsideTheStaticsAreNeitherReadNorWritten) {
    add(5, 0);
    // The script has four statics, so only index 2 is valid. It comes first in the list so that a
    // later write landing in the wrong place could change the 11 checked below.
    for (int index : {2, 0x3FFFFFF, 99999, -5, 1 << 26})
        EXPECT_EQ(sys(0x3204, {5, index, 11}), 0) << index;
    EXPECT_EQ(var(5, 2), 11);
    EXPECT_EQ(var(5, 99999), 0);
    EXPECT_EQ(sys(0x3207, {5}), 0) << "the calling script ran on";
    // References to a bad index or to something that is no number turn into nothing, while the
    // text around them stays.
    EXPECT_EQ(translate(5, "${v-5}${v99999}${vx}[${v2}]"), "[11]");
}

TEST_F(Quests, TranslationOfMarkup) {
    add(5, 0);
    sys(0x3204, {5, 2, 5});
    sys(0x3204, {5, 1, -3});
    // An n tag shows only what follows its first comma, so "a>b,c" gives "c", while m and l tags
    // keep their whole content. Unfinished markup differs by kind: an open "${" is copied as it
    // stands, but an unclosed n tag vanishes. The item count is 0 because no program is there to
    // answer.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Hello ${v2} <n=7,Bob</n>!", "Hello 5 <cff0000>Bob</c>!"},
        {"<m=x,gem</m>", "{#VarUIRes,43}<i>x,gem</i>"},
        {"<l=go</l>", "<cff0000>go</c>"},
        {"<n=a>b,c</n>", "<cff0000>c</c>"},
        {"abc${v1", "abc${v1"},
        {"${abc}", ""},
        {"${ v1 }|", "-3|"},
        {"a<b", "a<b"},
        {"$x", "$x"},
        {"x$", "x$"},
        {"<", "<"},
        {"<n=unclosed", ""},
        {"plain text", "plain text"},
        {"${GetItemCount(4)}", "0"},
    };
    for (auto c : cases)
        EXPECT_EQ(translate(5, c.in), c.out) << c.in;
    // No quest has id 9. A text with a reference then fails as a whole, even for a function
    // reference, while a text without one passes through unchanged.
    EXPECT_EQ(translate(9, "${v1}"), "<null>");
    EXPECT_EQ(translate(9, "${GetItemCount(1)}"), "<null>");
    EXPECT_EQ(translate(9, "no reference"), "no reference");
    EXPECT_EQ(text(sys(0x3205, {5, str("${v2}!")})), "5!");
    EXPECT_EQ(sys(0x3205, {9, str("${v2}")}), 0);
    EXPECT_EQ(sys(0x3205, {5, 0}), 0);

    {
        _integer* gold = integer_create(12);
        GLOBAL->setObject("_gold", as_object(gold));
        object_free(as_object(gold));
    }
    EXPECT_EQ(translate(5, "${_gold}/${_none}"), "12/");
    // The same text gave "0" in the table above; now the program answers with 300 + 4.
    add_program("game_world");
    EXPECT_EQ(translate(5, "${GetItemCount(4)}"), "304");
}

TEST_F(Quests, CycleRunsActiveQuestsWhoseMaskMatches) {
    // Quest 1 has the everyday mask and quest 2 the mask for an added UI program. Quest 3 has
    // quest 1's mask but is never given a state, so it shows that a matching mask alone is not
    // enough.
    add(1, 1);
    add(2, 32);
    add(3, 1);
    sys(0x3206, {1, 1});
    sys(0x3206, {2, 1});
    // The event word before the first cycle is whatever start-up left.
    GAME_CONFIG->questEventMask = 0;
    // This cycle starts from an empty event word, so no mask matches and no counter moves. The
    // following cycles see bit 1, which gives exactly three runs for quest 1.
    Quest_cycle();
    EXPECT_EQ(var(1, 1), 0);
    for (int tick = 0; tick < 3; ++tick)
        Quest_cycle();
    EXPECT_EQ(var(1, 1), 3) << "mask 1 runs every cycle";
    EXPECT_EQ(var(2, 1), 0);
    EXPECT_EQ(var(3, 1), 0) << "an inactive quest is not cycled";
    EXPECT_EQ(var(1, 2), 1) << "the event word of the tick";
    // The raised bit joins the one already there: 32 and 1 make the 33 that quest 2 reads. The
    // cycle after it sees only 1 again.
    Quest_setEventMask(kQuestEventUiAdded);
    Quest_cycle();
    EXPECT_EQ(var(2, 1), 1);
    EXPECT_EQ(var(2, 2), 33);
    Quest_cycle();
    EXPECT_EQ(var(2, 1), 1) << "only in the tick a UI program was added";
    EXPECT_EQ(sys(0x4017), 1);
}

TEST_F(Quests, AQuestRemovingOrReplacingItselfFromItsOwnVm) {
    add(5, 0);
    // The replacement makes the quest let go of this VM while its function is still running. The
    // extra reference keeps it alive, and also makes the address comparison below sound, as the
    // new VM cannot be given the same memory.
    _uivm* vm = reinterpret_cast<_uivm*>(object_addref(as_object(quest_at(0)->vm)));
    EXPECT_EQ(call(vm, "replace", {image(quest_script(5, 8))}), 0) << "the old VM has no quest any more";
    ASSERT_EQ(quest_count(), 1);
    EXPECT_NE(quest_at(0)->vm, vm);
    EXPECT_EQ(quest_at(0)->eventMask, 8) << "the new VM's entry 0 ran";
    // On creation this static held -1. A replacement leaves the quest in the list while the new
    // entry 0 runs, so the script finds its own id with state 0.
    EXPECT_EQ(var(5, 0), 0) << "and found the quest listed";
    object_free(as_object(vm));

    vm = reinterpret_cast<_uivm*>(object_addref(as_object(quest_at(0)->vm)));
    EXPECT_EQ(call(vm, "remove"), 0);
    EXPECT_EQ(quest_count(), 0);
    EXPECT_EQ(vm->owner, nullptr);
    object_free(as_object(vm));
    // The answer is 1 although there was nothing to replace, so it does not prove that a quest
    // exists; the count shows that none was made.
    EXPECT_EQ(sys(0x3203, {5, image(quest_script(5, 0))}), 1) << "no quest has the id";
    EXPECT_EQ(quest_count(), 0);
}

TEST_F(Quests, CallsIntoProgramsAndOwnersOfTheWrongKind) {
    add(5, 0);
    _GTL* caller = add_program("caller");
    ASSERT_NE(caller, nullptr);
    // "ask" passes 5 and 3 to 0x3210, which runs target3 in the calling program; its 257 keeps
    // only the low byte, 1.
    EXPECT_EQ(call(caller->vm, "ask", {5, 3}), 1) << "257 in 8 bits";
    EXPECT_EQ(call(caller->vm, "ask", {9, 3}), 0) << "no quest with the id";
    EXPECT_EQ(call(caller->vm, "ask", {5, 4}), 0) << "no function target4";
    // Made from the fixture's own script, the same arguments have no calling program in which
    // target3 could be found.
    EXPECT_EQ(sys(0x3210, {5, 3}), 0) << "the caller is no program";
    EXPECT_EQ(call(caller->vm, "questonly"), 0) << "quest-only calls from a program";
    EXPECT_EQ(quest_at(0)->eventMask, 0);

    EXPECT_EQ(sys(0x400B, {1, 50}), 0) << "no lib_quest";
    add_program("lib_quest");
    // The program returns 300 + 0, which is 44 once cut to 8 bits. The second argument is compared
    // with that, so 44 matches and 50 does not.
    EXPECT_EQ(sys(0x400B, {0, 50}), 0) << "300 is 44 in 8 bits";
    EXPECT_EQ(sys(0x400B, {0, 44}), 1);
    EXPECT_EQ(sys(0x400A, {1}), 0) << "no game_world";
    add_program("game_world");
    // This count is not cut: 300 + 1 arrives as 301.
    EXPECT_EQ(sys(0x400A, {1}), 301);
}

TEST_F(Quests, DialoguesReachTheWorldProgramInTheirOrder) {
    ASSERT_EQ(sys(0x3200, {5, 0, 0, 0, image(asking_script())}), 1);
    _Quest* q = quest_at(0);
    _uivm* world = load(world_script());
    GAME_CONFIG->worldVm = world;
    GAME_CONFIG->questWord2 = 42;
    auto at = [&](int i) { return world->statics->data[i]; };
    // Resolves a static as a handle of the world VM, since the stored handles belong to it and not
    // to the quest's VM.
    auto text_at = [&](int i) {
        _object* o = uivm_followPointer(world, at(i));
        return o && o->tag == TAG_WSTRING ? text_of(reinterpret_cast<_wstring*>(o)) : std::string("<none>");
    };
    // The script passes three values and the world function receives five: the quest goes in front
    // and questWord2 is added at the end.
    EXPECT_EQ(call(q->vm, "c16387", {11, str("hello"), 33}), 0);
    EXPECT_EQ(uivm_followPointer(world, at(0)), as_object(q));
    EXPECT_EQ(at(1), 11);
    EXPECT_EQ(text_at(2), "hello");
    EXPECT_EQ(at(3), 33);
    EXPECT_EQ(at(4), 42) << "the last NPC touch";
    EXPECT_EQ(call(q->vm, "c16388", {str("note"), 7, 8}), 0);
    EXPECT_EQ(uivm_followPointer(world, at(5)), as_object(q));
    EXPECT_EQ(text_at(6), "note");
    EXPECT_EQ(at(7), 7);
    EXPECT_EQ(at(8), 8);
    EXPECT_EQ(call(q->vm, "c16389", {str("yes?"), str("no?"), 9}), 0);
    EXPECT_EQ(uivm_followPointer(world, at(9)), as_object(q));
    EXPECT_EQ(text_at(10), "yes?");
    EXPECT_EQ(text_at(11), "no?");
    EXPECT_EQ(at(12), 9);
    // Clears the slot that held 11, so a dialogue wrongly started by the next call would be
    // visible as 99.
    world->statics->data[1] = 0;
    EXPECT_EQ(sys(0x4003, {99, str("x"), 1}), 0);
    EXPECT_EQ(at(1), 0) << "no quest calling: no dialogue";
    // The global pointer must not outlive the test that loaded this VM.
    GAME_CONFIG->worldVm = nullptr;
}

TEST_F(Quests, TestsOfPlaceProgramsTouchesAndEventData) {
    ASSERT_EQ(sys(0x3200, {5, 0, 0, 0, image(asking_script())}), 1);
    _Quest* q = quest_at(0);
    EXPECT_EQ(call(q->vm, "c16402", {str("lib")}), 0);
    add_program("lib");
    EXPECT_EQ(call(q->vm, "c16402", {str("lib")}), 1);
    EXPECT_EQ(sys(0x4012, {str("lib")}), 0) << "a quest's own call";

    // The quest keeps these values after the test releases its array. 0x4013 compares its
    // arguments with the second and third (8 and 9), while 0x4014 and 0x4015 look at the second
    // alone; 7 and 9 are therefore refused.
    _intarr* data = vm_ints({7, 8, 9});
    Quest_eventClosed(q, data);
    object_free(as_object(data));
    const struct {
        const char* function;
        std::vector<int> args;
        int result;
    } tests[] = {{"c16403", {8, 9}, 1}, {"c16403", {8, 7}, 0}, {"c16404", {8}, 1},
                 {"c16404", {7}, 0},    {"c16405", {8}, 1},    {"c16405", {9}, 0}};
    for (const auto& t : tests)
        EXPECT_EQ(call(q->vm, t.function, t.args), t.result) << t.function << " " << t.args[0];
    EXPECT_EQ(sys(0x4014, {8}), 0) << "no quest calling";

    GAME_CONFIG->questWord = 77;
    EXPECT_EQ(sys(0x400E, {77}), 1);
    EXPECT_EQ(sys(0x400E, {76}), 0);

    // The role within 80 pixels of a point of the current map, both axes.
    static _GameWorld* world = nullptr;
    static _sprite* role = nullptr;
    WorldServices saved = WORLD_SERVICES;
    WORLD_SERVICES.world = [] { return world; };
    WORLD_SERVICES.role = [] { return role; };
    EXPECT_EQ(sys(0x400D, {0, 0x35}), 0) << "no world";
    world = GameWorld_create();
    auto* map = reinterpret_cast<_GameMap*>(object_create(TAG_GAMEMAP, sizeof(_GameMap)));
    map->key = 0x35;
    world->map = map;
    // The map key is the second argument: 1234 in front does not matter, and the key in the first
    // place does not help.
    EXPECT_EQ(sys(0x400D, {1234, 0x35}), 1);
    EXPECT_EQ(sys(0x400D, {0x35, 0x36}), 0);
    EXPECT_EQ(sys(0x400C, {0x35, 100, 100}), 0) << "no role";
    role = reinterpret_cast<_sprite*>(object_create(TAG_GAMENPC, sizeof(_sprite)));
    sprite_init(role);
    role->methods.getx = sprite_getx;
    role->methods.gety = sprite_gety;
    sprite_set_position(role, 100, 100);
    // The role stands at 100,100 and the limit is inclusive: 180 and 20 are both 80 away and count
    // as near, while 181 and 19 are 81 away on one axis and do not. The last row is the right spot
    // on another map.
    const struct {
        int map, x, y, near;
    } places[] = {{0x35, 180, 20, 1}, {0x35, 181, 100, 0}, {0x35, 100, 19, 0}, {0x36, 100, 100, 0}};
    for (const auto& p : places)
        EXPECT_EQ(sys(0x400C, {p.map, p.x, p.y}), p.near) << p.map << " " << p.x << "," << p.y;
    // The map was created by hand and is freed by hand, so it is detached first; otherwise
    // releasing the world could reach memory already freed.
    world->map = nullptr;
    Memory_Free(map);
    object_free(&world->head);
    sprite_destroy(role);
    Memory_Free(role);
    world = nullptr;
    role = nullptr;
    WORLD_SERVICES = saved;
}

TEST_F(Quests, EventClosedSendsSegment174) {
    // Four different bytes in the id make their order in the segment visible.
    add(0x01020304, 0);
    _Quest* q = quest_at(0);
    _intarr* data = vm_ints({7, 8, 9});
    Quest_eventClosed(q, data);
    object_free(as_object(data));
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].first, 174);
    // The id goes out high byte first, followed by one byte each for the second, first and third
    // value, so 7, 8, 9 is sent as 8, 7, 9.
    EXPECT_EQ(g_sent[0].second, (std::vector<uint8_t>{1, 2, 3, 4, 8, 7, 9}));
    EXPECT_EQ(q->eventData->data[1], 8);
    EXPECT_EQ(GAME_CONFIG->questEventMask & kQuestEventClosed, kQuestEventClosed);
    // One value is too few for the body, so nothing more is sent and the list still holds only the
    // first segment.
    _intarr* shortData = vm_ints({1});
    Quest_eventClosed(q, shortData);
    object_free(as_object(shortData));
    EXPECT_EQ(g_sent.size(), 1u) << "fewer than three ints";
}

}  // namespace

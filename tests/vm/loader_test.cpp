// Loading script images of every version into a VM's tables, and hot reload.
#include "lib/hashtable.h"
#include "tests/vm/vm_fixture.h"
#include "tests/support/refusal.h"

namespace {

// Builds script images in memory, loads them and checks the VM's tables against values worked out
// by hand. Tests start from the module made by sample, change their own copy and then write it
// out, so each difference in outcome comes from that change. Reload tests load one image first,
// offer a second to the same VM, and run function 0 to see which code is in force. The later tests
// use a host function that pauses or tries to load from inside a script, and the last one makes
// allocations fail.
EtfFunction function(int argc, int locals, const std::string& body, std::vector<uint8_t> descriptors = {}) {
    EtfFunction f;
    f.argc = argc;
    f.locals = locals;
    f.descriptors = std::move(descriptors);
    f.code = etf_assemble_code(body);
    return f;
}

EtfModule sample(int version) {
    EtfModule m;
    m.version = version;
    // Negative, so a loader that read the id without its sign would show.
    m.moduleId = -3;
    m.staticsCount = 5;
    m.stackSize = 40;
    // The last character lies outside ASCII and becomes three bytes in the VM's UTF-8 name.
    m.name = u"sample\u4e2d";
    m.secondName = u"ignored";
    m.hasStrings = true;
    // Includes an empty string and accented letters, so both a zero length and the conversion to
    // UTF-8 are covered.
    m.strings = {u"alpha", u"", u"\u00e9t\u00e9"};
    // The code lengths are 11, 1 and 6 bytes, and the offsets expected in the load test follow
    // from them. Changing a body here means changing that list too.
    m.functions = {function(2, 3, "PUSH_LOCALS2 0 1\nADD\nRETURN_VALUE", {7, 9}), function(0, 0, "RETURN"),
                   function(1, 0, "PUSH_LOCAL 0\nRETURN_VALUE")};
    // Version 0 images have no export or link section, so the fields stay empty for it.
    if (version > 0) {
        m.exports = {{u"add", 0}, {u"id", 2}};
        m.links = {u"libA", u"libB"};
    }
    return m;
}

// string_to_char returns a buffer the caller must release with Memory_Free, so the text is copied
// out first.
std::string utf8(_object* s) {
    char* c = string_to_char(reinterpret_cast<_wstring*>(s));
    std::string out(c);
    Memory_Free(c);
    return out;
}

// Gives the exported function's index, or -1 when the name is missing or the stored value is not a
// short. Both the temporary key and the value found are released here, the value only after its
// index has been read.
int export_index(_uivm* vm, const char* name) {
    _wstring* key = string_create4(name);
    _object* v = hashtable_search(vm->exports, as_object(key));
    object_free(as_object(key));
    int index = v && v->tag == TAG_SHORT ? reinterpret_cast<_short*>(v)->value : -1;
    object_free(v);
    return index;
}

class Loader : public VmTest {};

TEST_F(Loader, EveryVersionLoadsItsTables) {
    for (int version = 0; version <= 3; ++version) {
        SCOPED_TRACE(version);
        _uivm* vm = load_module(sample(version));
        ASSERT_NE(vm->code, nullptr);
        EXPECT_EQ(vm->version, version);
        EXPECT_EQ(vm->stackMode, 0);
        EXPECT_EQ(vm->moduleId, -3);
        EXPECT_STREQ(vm->name, "sample\xe4\xb8\xad");
        ASSERT_EQ(vm->statics->length, 5);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(vm->statics->data[i], 0);
        EXPECT_EQ(vm->stack->length, 40);
        // Code laid end to end; three words per function.
        ASSERT_EQ(vm->code->length, 11 + 1 + 6);
        // Each function has three words: the argument count shifted up by 16 with the locals below
        // it, the start of its code and the end. The second function's single byte runs from 11 to
        // 12, and the third's six from 12 to 18.
        const int expected[] = {2 << 16 | 3, 0, 11, 0, 11, 12, 1 << 16, 12, 18};
        ASSERT_EQ(vm->functions->length, 9);
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(vm->functions->data[i], expected[i]) << i;
        // Byte 11 is the first byte of the second function, whose whole body is RETURN, so it must
        // hold that opcode.
        EXPECT_EQ(static_cast<uint8_t>(vm->code->data[11]), 37);
        ASSERT_EQ(vm->strings->length, 3);
        EXPECT_EQ(utf8(vm->strings->data[0]), "alpha");
        EXPECT_EQ(utf8(vm->strings->data[1]), "");
        EXPECT_EQ(utf8(vm->strings->data[2]), "\xc3\xa9t\xc3\xa9");
        ASSERT_NE(vm->linkNames, nullptr);
        if (version == 0) {
            // The two tables differ when their section is absent: exports is null, but linkNames
            // is an array of length 0.
            EXPECT_EQ(vm->exports, nullptr);
            EXPECT_EQ(vm->linkNames->length, 0);
        } else {
            EXPECT_EQ(export_index(vm, "add"), 0);
            EXPECT_EQ(export_index(vm, "id"), 2);
            EXPECT_EQ(export_index(vm, "none"), -1);
            ASSERT_EQ(vm->linkNames->length, 2);
            EXPECT_EQ(utf8(vm->linkNames->data[1]), "libB");
        }
        EXPECT_EQ(run(vm, 0, {40, 2}), 42);
    }
}

TEST_F(Loader, StringSectionOfSizeZeroGivesEmptyEntries) {
    EtfModule m = sample(2);
    m.strings.clear();
    // Announces four strings while the list itself is empty, so the count and the section's size
    // disagree on purpose.
    m.stringCount = 4;
    _uivm* vm = load_module(m);
    ASSERT_NE(vm->code, nullptr);
    ASSERT_EQ(vm->strings->length, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(vm->strings->data[i], nullptr);
}

TEST_F(Loader, LongStringsCountTwoHeadBytes) {
    // 127 units take 1 + 254 bytes, 128 units 2 + 256: sizes computed the
    // other way leave the section size off and the image is refused.
    for (int units : {127, 128}) {
        SCOPED_TRACE(units);
        EtfModule m = sample(1);
        // Strings, exports and links each get a name of this length, so every section that holds
        // text crosses the limit between one and two length bytes.
        m.strings = {std::u16string(units, u'x')};
        m.exports = {{std::u16string(units, u'e'), 1}};
        m.links = {std::u16string(units, u'l')};
        _uivm* vm = load_module(m);
        ASSERT_NE(vm->code, nullptr);
        EXPECT_EQ(reinterpret_cast<_wstring*>(vm->strings->data[0])->length, units);
        EXPECT_EQ(etf_utf16_form(m.strings[0]).size(), static_cast<size_t>(units < 128 ? 1 + 2 * units : 2 + 2 * units));
    }
}

TEST_F(Loader, NonZeroStackModeKeepsTheStack) {
    EtfModule m = sample(3);
    // The sample still asks for a stack of 40, so the null below comes from the mode and not from
    // a size of zero.
    m.stackMode = 1;
    _uivm* vm = load_module(m);
    ASSERT_NE(vm->code, nullptr);
    EXPECT_EQ(vm->stack, nullptr);
    EXPECT_EQ(vm->stackMode, 1);
}

TEST_F(Loader, ReloadReplacesCodeAndKeepsVariables) {
    _uivm* vm = load_module(sample(3));
    vm->statics->data[4] = 99;
    // The array itself is remembered, not just its values, because a reload has to keep the same
    // object.
    _intarr* statics = vm->statics;

    EtfModule next = sample(3);
    next.functions[0] = function(2, 0, "PUSH_LOCALS2 0 1\nSUB\nRETURN_VALUE");
    // 5 | 0x7000 is 0x7005, and its low 12 bits are again 5, so the count is accepted.
    next.staticsCount = 5 | 0x7000;  // only the low 12 bits must match
    next.moduleId = 8;
    next.name = u"renamed";
    next.links.clear();              // link and export sections are not read
    _bytearr* image = vm_bytes(etf_write(next));
    EXPECT_EQ(uivm_reloadETF(vm, image), 1);
    object_free(as_object(image));
    EXPECT_EQ(vm->statics, statics);
    EXPECT_EQ(vm->statics->data[4], 99);
    EXPECT_EQ(vm->moduleId, 8);
    EXPECT_STREQ(vm->name, "renamed");
    // The new image has no links, yet the two names from the first load remain.
    EXPECT_EQ(vm->linkNames->length, 2);
    // 40 - 2: function 0 now subtracts, which proves that the new code runs.
    EXPECT_EQ(run(vm, 0, {40, 2}), 38);
}

TEST_F(Loader, ReloadOfAnotherShapeLeavesTheOldCode) {
    _uivm* vm = load_module(sample(3));
    _bytearr* code = vm->code;
    struct Shape {
        const char* name;
        void (*change)(EtfModule&);
    };
    const Shape shapes[] = {
        {"one function more", [](EtfModule& m) { m.functions.push_back(function(0, 0, "RETURN")); }},
        {"one function fewer", [](EtfModule& m) { m.functions.pop_back(); }},
        {"other statics", [](EtfModule& m) { m.staticsCount = 6; }},
        {"bad magic", [](EtfModule& m) { m.version = 4; }},
        {"undefined opcode", [](EtfModule& m) { m.functions[1].code = {0}; }},
        {"jump into an operand", [](EtfModule& m) { m.functions[1].code = {53, 1, 33, 0, 1}; }},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.name);
        // A fresh sample for each row, so changes do not add up and each refusal has a single
        // cause.
        EtfModule m = sample(3);
        s.change(m);
        _bytearr* image = vm_bytes(etf_write(m));
        EXPECT_EQ(uivm_reloadETF(vm, image), 0);
        object_free(as_object(image));
        // The same array must still be in place, as a copy would pass the run below but not this.
        // The VM is shared by all rows, so damage from one refusal would also show in the next.
        EXPECT_EQ(vm->code, code);
        EXPECT_EQ(run(vm, 0, {40, 2}), 42);
    }
}

TEST_F(Loader, StoredImagesInflateToTheImage) {
    std::vector<uint8_t> raw = etf_write(sample(3));
    _bytearr* stored = vm_bytes(etf_gzip(raw));
    _bytearr* image = uivm_inflateImage(stored);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->length, static_cast<int>(raw.size()));
    EXPECT_EQ(std::memcmp(image->data, raw.data(), raw.size()), 0);
    _uivm* vm = uivm_init(nullptr, image, 0);
    // This VM comes straight from uivm_init and not from load_module, so it is added to the
    // fixture's list by hand.
    vms_.push_back(vm);
    EXPECT_EQ(run(vm, 0, {1, 2}), 3);
    object_free(as_object(image));
    // A damaged stored image inflates to nothing.
    stored->data[stored->length - 1] ^= 1;
    // A gzip stream ends with the unpacked length, lowest byte first. Flipping the low bit of its
    // last byte changes that length by 16777216, which the data cannot match.
    EXPECT_EQ(uivm_inflateImage(stored), nullptr);
    object_free(as_object(stored));
    EXPECT_EQ(uivm_inflateImage(nullptr), nullptr);
}

}  // namespace

namespace {

// Only number 2 pauses; other numbers just answer 0.
int pausing_engine(_uivm* vm, int number, int32_t*) {
    if (number == 2)
        uivm_pause(vm);
    return 0;
}

// The step is the only thing that varies, so two such modules have the same four functions and two
// statics and one can replace the other. It is written as a PUSH_BYTE operand and must fit a
// signed byte.
std::string pausing_module(int cycleStep) {
    return "module \"p\" statics 2 stack 32\nfunc init args 0 locals 0\nend\n"
           "func cycle args 0 locals 0\nPUSH_STATIC 1\nPUSH_BYTE " +
           std::to_string(cycleStep) +
           "\nADD\nSTORE_STATIC 1\nend\nfunc packet args 0 locals 0\nend\n"
           "func uiCycle args 0 locals 0\nSYSCALL 2 0 1\nSTORE_STATIC 0\nend\n";
}

TEST_F(Loader, PendingReloadAppliesAtTheNextEntryAndDropsAPausedRun) {
    uivm_set_syscall_libraries({nullptr, nullptr, pausing_engine});
    _uivm* vm = load(pausing_module(1));
    uivm_execute1(vm, 3);
    ASSERT_TRUE(uivm_isblock(vm));
    // cycle runs although uiCycle is paused, and leaves 1 in static 1 for the new code to build
    // on.
    uivm_execute1(vm, 1);
    EXPECT_EQ(vm->statics->data[1], 1);

    vm->pendingReload = vm_bytes(etf_assemble_image(pausing_module(10)));
    // The waiting image is taken in before the entry runs, so this call already adds 10: 1 + 10 =
    // 11.
    uivm_execute1(vm, 1);
    EXPECT_EQ(vm->pendingReload, nullptr);
    EXPECT_EQ(vm->statics->data[1], 11) << "the new code ran, on the kept statics";

    // The paused run's positions belong to the old code: it is not resumed.
    uivm_continue(vm, 7);
    uivm_execute1(vm, 3);
    // A resumed run would have stored the answer 7 here.
    EXPECT_EQ(vm->statics->data[0], 0);
    // Starting uiCycle afresh would have paused again, so this call neither resumed nor restarted
    // it.
    EXPECT_FALSE(uivm_isblock(vm));
    EXPECT_EQ(vm->savedStack, nullptr);
}

TEST_F(Loader, CodeIsNotReplacedUnderARunningScript) {
    struct Hook {
        static int engine(_uivm* vm, int, int32_t*) {
            _bytearr* image = vm_bytes(etf_assemble_image("module \"n\" stack 8\nfunc f args 0 locals 0\nend\n"));
            int loaded = uivm_loadETF(vm, image) != nullptr;
            int reloaded = uivm_reloadETF(vm, image);
            object_free(as_object(image));
            // Puts both outcomes in one number: 10 means that only the load went through, 1 only
            // the reload, and 0 that both were refused.
            return loaded * 10 + reloaded;
        }
    };
    uivm_set_syscall_libraries({nullptr, nullptr, Hook::engine});
    _uivm* vm = load("module \"r\" stack 8\nfunc f args 0 locals 0\nSYSCALL 1 0 1\nRETURN_VALUE\nend\n");
    EXPECT_EQ(run(vm, 0), 0);
    // The offered image is named "n", so the old name shows that nothing of it was taken over.
    EXPECT_STREQ(vm->name, "r");
}

}  // namespace

namespace {

class LoaderAllocation : public VmTest {};

// Every allocation of a load failing in turn: null and nothing left behind,
// for images of every version.
TEST_F(LoaderAllocation, EveryFailureGivesNullWithoutLeaks) {
    for (int version = 0; version <= 3; ++version) {
        // Made outside the lambda, so building the image is not among the allocations that are
        // made to fail, and each attempt reads the same bytes.
        _bytearr* image = vm_bytes(etf_write(sample(version)));
        kavro_test::expect_allocation_failures_handled([&] { return uivm_init(nullptr, image, 0); },
                                                       "version " + std::to_string(version));
        object_free(as_object(image));
    }
}

}  // namespace

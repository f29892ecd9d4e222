// Images the loader must refuse: each is a load failure that leaves the VM
// exactly as it was, and the module it already had keeps running.
#include "tests/vm/vm_fixture.h"


#include "lib/reason.h"

namespace {

// Builds a function from assembler text, so labels and switch tables are resolved by the
// assembler. argc and locals are taken as given and not worked out from the body, so they must
// agree with it.
EtfFunction fn(int argc, int locals, const std::string& body) {
    EtfFunction f;
    f.argc = argc;
    f.locals = locals;
    f.code = etf_assemble_code(body);
    return f;
}

// Takes the code bytes as they are, past the assembler. The undefined opcodes, cut operands and
// bad targets in the table need this, because they have to reach the loader unchanged.
EtfFunction raw_fn(int argc, int locals, std::vector<uint8_t> code) {
    EtfFunction f;
    f.argc = argc;
    f.locals = locals;
    f.code = std::move(code);
    return f;
}

// The valid module that the bad images are derived from. The byte offsets patched in the table,
// the sizes set one off and the indexes set just past the end all depend on these exact names,
// strings and functions, so a change here means working those numbers out again.
EtfModule base() {
    EtfModule m;
    m.version = 3;
    // Two statics make index 2 the first one out of range, which is the index the static case
    // uses.
    m.staticsCount = 2;
    m.stackSize = 32;
    m.name = u"base";
    // A three-letter string takes 7 bytes in the image and the four-letter module name takes 9;
    // the offset sums in the table count on both.
    m.strings = {u"one", u"two"};
    // Function 0 runs through both kinds of switch, so a valid image exercises their decoding too.
    // Function 1 returns a constant and is the one that with_code replaces and the tests call to
    // see that the module still runs.
    m.functions = {
        fn(1, 1,
           "PUSH_LOCAL 0\nTABLE_SWITCH 0 1 d a b\na:\nPUSH_BYTE 1\nRETURN_VALUE\nb:\nPUSH_BYTE 2\nRETURN_VALUE\n"
           "d:\nPUSH_LOCAL 0\nLOOKUP_SWITCH 2 e 7:f\ne:\nPUSH_STATIC 1\nRETURN_VALUE\nf:\nPUSH_BYTE 1\nRETURN_VALUE"),
        fn(0, 0, "PUSH_BYTE 42\nRETURN_VALUE"),
    };
    m.exports = {{u"main", 0}};
    m.links = {u"lib"};
    return m;
}

// Puts the given bytes in place of function 1 and leaves the rest of the base module valid, so a
// refusal comes from those bytes.
std::vector<uint8_t> with_code(std::vector<uint8_t> code, int argc = 0, int locals = 0) {
    EtfModule m = base();
    m.functions[1] = raw_fn(argc, locals, std::move(code));
    return etf_write(m);
}

// One refusal case. make is a plain function pointer, so the lambdas in the table must not capture
// anything; the image is built when the test calls it.
struct BadImage {
    const char* name;
    const char* reason;  // the rule the loader names
    std::vector<uint8_t> (*make)();
};

// The reason is compared as a whole string with what the loader reports, so rewording a loader
// message means changing it here too. Counts and sizes that base() leaves unset are set here to
// override what the writer would put in the image.
const BadImage kBadImages[] = {
    {"magic version 4", "magic", [] { EtfModule m = base(); m.version = 4; return etf_write(m); }},
    {"magic bytes", "magic", [] { auto b = etf_write(base()); b[0] = 'F'; return b; }},
    {"string count 0", "string count", [] { EtfModule m = base(); m.stringCount = 0; return etf_write(m); }},
    {"string count -1", "string count", [] { EtfModule m = base(); m.stringCount = -1; return etf_write(m); }},
    {"more strings than the count", "more strings than the count", [] { EtfModule m = base(); m.stringCount = 1; return etf_write(m); }},
    {"string size one short", "code section tag", [] { EtfModule m = base(); m.stringSize = 7; return etf_write(m); }},
    {"string size one long", "string section size", [] { EtfModule m = base(); m.stringSize = 9; return etf_write(m); }},
    {"string size negative", "string section size", [] { EtfModule m = base(); m.stringSize = -8; return etf_write(m); }},
    {"function count 0", "function count", [] { EtfModule m = base(); m.functionCount = 0; return etf_write(m); }},
    {"function count -1", "function count", [] { EtfModule m = base(); m.functionCount = -1; return etf_write(m); }},
    {"function count one more", "function record", [] { EtfModule m = base(); m.functionCount = 3; return etf_write(m); }},
    {"function count one fewer", "code section size", [] { EtfModule m = base(); m.functionCount = 1; return etf_write(m); }},
    {"code size -1", "code section size", [] { EtfModule m = base(); m.codeSize = -1; return etf_write(m); }},
    {"code size 2^31-1", "code section size", [] { EtfModule m = base(); m.codeSize = 0x7FFFFFFF; return etf_write(m); }},
    {"export count -1", "export count", [] { EtfModule m = base(); m.exportCount = -1; return etf_write(m); }},
    {"export size one long", "export section size", [] { EtfModule m = base(); m.exportSize = 8; return etf_write(m); }},
    {"export size one short", "export section size", [] { EtfModule m = base(); m.exportSize = 6; return etf_write(m); }},
    {"export index past the functions", "export index", [] { EtfModule m = base(); m.exports = {{u"x", 2}}; return etf_write(m); }},
    {"export index negative", "export index", [] { EtfModule m = base(); m.exports = {{u"x", -1}}; return etf_write(m); }},
    {"link count -1", "link count", [] { EtfModule m = base(); m.linkCount = -1; return etf_write(m); }},
    {"link count 2^15-1", "link count for the image", [] { EtfModule m = base(); m.linkCount = 0x7FFF; return etf_write(m); }},
    {"link size one long", "link section size", [] { EtfModule m = base(); m.linkSize = 8; return etf_write(m); }},
    {"missing code section", "code section tag", [] {
         auto b = etf_write(base());
         // The code tag follows the header (16 + name 9 + second name 1 + 4)
         // and the string section (6 + two strings of 7).
         size_t at = 16 + 9 + 1 + 4 + 6 + 14;
         // The sum is 30 bytes of header plus 20 of string section, so this overwrites the code
         // tag's first byte, at offset 50.
         b[at] = 'X';
         return b;
     }},
    {"function code length -1", "code length", [] {
         auto b = etf_write(base());
         // Function 0's record follows the code section head at 50: argc 1,
         // one descriptor, locals, then the 4-byte code length at 62.
         b[62] = b[63] = b[64] = b[65] = 0xFF;
         return b;
     }},
    {"function code length past the section", "code length", [] {
         auto b = etf_write(base());
         // Byte 65 is the low byte of function 0's big-endian code length. Adding 40 reaches
         // beyond function 1's short record, which is all that follows in the section.
         b[65] = static_cast<uint8_t>(b[65] + 40);
         return b;
     }},
    {"version 1 without exports", "export section tag", [] {
         EtfModule m = base();
         // The image is written in the version 0 layout and its version byte, the fourth of the
         // magic, is then raised to 1. The loader therefore looks for an export section and does
         // not find its tag.
         m.version = 0;
         auto b = etf_write(m);
         b[3] = 1;
         return b;
     }},
    {"undefined opcode 0", "undefined opcode", [] { return with_code({0}); }},
    {"undefined opcode 15", "undefined opcode", [] { return with_code({15}); }},
    {"undefined opcode 16", "undefined opcode", [] { return with_code({16}); }},
    {"undefined opcode 30", "undefined opcode", [] { return with_code({53, 1, 30}); }},
    {"undefined opcode 47", "undefined opcode", [] { return with_code({47}); }},
    {"undefined opcode 64", "undefined opcode", [] { return with_code({64}); }},
    {"undefined opcode 75", "undefined opcode", [] { return with_code({75}); }},
    {"undefined opcode 255", "undefined opcode", [] { return with_code({255}); }},
    {"operand past the end", "instruction past the function end", [] { return with_code({51, 0, 0, 0}); }},
    {"jump into an operand", "jump target", [] { return with_code({51, 0, 0, 0, 1, 33, 0, 2}); }},
    {"jump past the end", "jump target", [] { return with_code({33, 0, 4}); }},
    {"conditional jump into an operand", "jump target", [] { return with_code({53, 1, 34, 0, 1, 37}); }},
    {"table switch past the end", "instruction past the function end", [] { return with_code({53, 1, 44, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}); }},
    {"table switch high below low - 1", "instruction past the function end", [] {
         // Low is 5 and high is 3, so the entry count high - low + 1 comes to -1.
         return with_code({53, 1, 44, 0, 0, 0, 0, 0, 5, 0, 0, 0, 3, 37});
     }},
    {"table switch of 2^32 entries", "instruction past the function end", [] {
         // Low is -2^31 and high is 2^31 - 1, which makes 2^32 entries. In 32-bit arithmetic that
         // count wraps to 0 and would pass for an empty table, so the loader has to count in a
         // wider type.
         return with_code({53, 1, 44, 0, 0, 0x80, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF, 37});
     }},
    {"table switch target into an operand", "switch target", [] {
         // Low and high are both 0, which gives a single entry; its target, 1, is not the start of
         // an instruction.
         return with_code({53, 1, 44, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 53, 1, 37});
     }},
    {"lookup switch past the end", "instruction past the function end", [] { return with_code({53, 1, 45, 0, 0, 0, 2, 1, 5, 0, 0}); }},
    {"lookup switch count negative", "instruction past the function end", [] { return with_code({53, 1, 45, 0, 0, 0xFF, 0xFF, 1, 37}); }},
    {"lookup switch target into an operand", "switch target", [] { return with_code({53, 1, 45, 0, 0, 0, 1, 1, 5, 0, 1, 53, 1, 37}); }},
    {"negative local", "negative local offset", [] { return with_code({27, 0xFF, 0xFF, 0xFF, 0xFF, 37}); }},
    {"static past the statics", "static index", [] { return with_code({61, 0, 0, 0, 2, 37}); }},
    {"static of an unlinked module", "static of an unlinked module", [] { return with_code({61, 0x08, 0, 0, 0, 37}); }},
    {"call of a missing function", "call of a missing function", [] { return with_code({36, 0, 0x00, 0x02, 37}); }},
    {"call of an unlinked module", "call of an unlinked module", [] { return with_code({36, 0, 0x20, 0x00, 37}); }},
};

// Adds a check that a refused load changes nothing, made by comparing the VM's fields from before
// and after the attempt.
class BadImages : public VmTest {
protected:
    // The VM's tables before and after a refused load.
    struct Snapshot {
        _bytearr* code;
        _intarr* functions;
        _intarr* statics;
        _intarr* stack;
        _objectarr* strings;
        _objectarr* linkNames;
        int16_t moduleId;
        std::string name;
        // Tables are compared by address, so a load that swapped in an equal copy would still
        // count as a change. The name is compared by content.
        bool operator==(const Snapshot& o) const {
            return code == o.code && functions == o.functions && statics == o.statics && stack == o.stack &&
                   strings == o.strings && linkNames == o.linkNames && moduleId == o.moduleId && name == o.name;
        }
    };
    // The name is copied into a string, so the snapshot stays readable even if the VM releases its
    // own; a null name is recorded as empty.
    static Snapshot snap(_uivm* vm) {
        return {vm->code, vm->functions, vm->statics, vm->stack, vm->strings, vm->linkNames, vm->moduleId,
                vm->name ? vm->name : ""};
    }
    // Loads the bytes into a VM that may already hold a module and expects a null result, a reason
    // and an unchanged snapshot. Without a given reason, it is enough that the loader names one.
    void expect_refused(_uivm* vm, const std::vector<uint8_t>& bytes, const char* reason = nullptr) {
        Snapshot before = snap(vm);
        _bytearr* image = vm_bytes(bytes);
        Refusal why;
        {
            RefusalScope scope(&why);
            EXPECT_EQ(uivm_loadETF(vm, image), nullptr);
        }
        if (reason)
            EXPECT_STREQ(why.why, reason);
        else
            EXPECT_NE(why.why, nullptr);
        // The test gives up its image before the second snapshot, so the comparison covers the
        // state the VM is left in once the image is released.
        object_free(as_object(image));
        EXPECT_TRUE(snap(vm) == before);
    }
};

TEST_F(BadImages, TheBaseImageLoads) {
    _uivm* vm = load_module(base());
    ASSERT_NE(vm->code, nullptr);
    // Argument 1 lies in the table range 0 to 1 and selects label b, which returns 2.
    EXPECT_EQ(run(vm, 0, {1}), 2);
    // Argument 7 is outside that range, so control goes to d, where the lookup switch matches key
    // 7 and f returns 1.
    EXPECT_EQ(run(vm, 0, {7}), 1);
    EXPECT_EQ(run(vm, 1), 42);
}

TEST_F(BadImages, EachIsRefusedAndTheModuleKeepsRunning) {
    // One VM takes all the bad images in turn, so damage left by one refusal can also show up in
    // the cases after it.
    _uivm* vm = load_module(base());
    ASSERT_NE(vm->code, nullptr);
    for (const BadImage& bad : kBadImages) {
        SCOPED_TRACE(bad.name);
        expect_refused(vm, bad.make(), bad.reason);
        EXPECT_EQ(run(vm, 1), 42);
    }
}

// The right size has to be computed here, since it depends on the length of the assembled code. A
// record is 7 fixed bytes (argc 1, locals 2, code length 4), one descriptor byte per argument, and
// the code.
TEST_F(BadImages, CodeSizeOffByOne) {
    _uivm* vm = load_module(base());
    for (int delta : {-1, 1}) {
        EtfModule m = base();
        int64_t total = 0;
        for (const auto& f : m.functions)
            total += 7 + f.argc + static_cast<int64_t>(f.code.size());
        m.codeSize = total + delta;
        expect_refused(vm, etf_write(m), "code section size");
    }
}

TEST_F(BadImages, TruncationAtEveryOffset) {
    std::vector<uint8_t> good = etf_write(base());
    _uivm* vm = load_module(base());
    // Stops one short of the full size, because the whole image is valid. No reason is passed, as
    // the rule that fails depends on where the cut falls.
    for (size_t n = 0; n < good.size(); ++n) {
        SCOPED_TRACE(n);
        expect_refused(vm, std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(n)));
    }
    // A fresh VM that never loaded stays empty as well.
    _bytearr* image = vm_bytes(std::vector<uint8_t>(good.begin(), good.begin() + 30));
    // The 30 bytes kept are exactly the header, so the image ends where the string section should
    // begin. uivm_init still returns a VM, which goes to the fixture's list.
    _uivm* empty = uivm_init(nullptr, image, 0);
    object_free(as_object(image));
    vms_.push_back(empty);
    EXPECT_EQ(empty->code, nullptr);
    EXPECT_EQ(empty->name, nullptr);
    // No result is checked; the point is that running a VM without code returns at all.
    run(empty, 0);
}

// A null image is reported as a failure by both entry points, as a null pointer from the load and
// as 0 from the reload.
TEST_F(BadImages, NullImage) {
    _uivm* vm = load_module(base());
    EXPECT_EQ(uivm_loadETF(vm, nullptr), nullptr);
    EXPECT_EQ(uivm_reloadETF(vm, nullptr), 0);
}

}  // namespace

// The script image loader: parses an ETF image into a VM's module tables,
// verifies every function's code before anything runs, and commits only a
// wholly valid image (a rejected one leaves the VM as it was). Also the hot
// reload that replaces a running module's code under the same checks.
//
// Sections: the image cursor; parsing; code verification; commit.

#include <cstring>
#include <vector>

#include "vm/opcodes.h"
#include "vm/vm_internal.h"
#include "lib/cursor.h"
#include "lib/gzip.h"
#include "lib/hashtable.h"
#include "lib/log.h"
#include "lib/reason.h"
#include "lib/string.h"

namespace {

// The low bits of the first word carry the version: 0x45474C02 is a version 2 image, and versions
// 0 to 3 are accepted.
constexpr uint32_t kMagic = 0x45474C00;
// Section tags, two ASCII letters each. The ST section may be absent, CT is required, and CB and
// LB are read only on a first load of version 1 or higher.
constexpr int kTagST = 0x5354;
constexpr int kTagCT = 0x4354;
constexpr int kTagCB = 0x4342;
constexpr int kTagLB = 0x4C42;

// ---- the image cursor ----

// The image's bytes under the bounded cursor, with the position for log
// lines and the strings' UTF16 form.
struct Reader : ByteCursor {
    Reader(const uint8_t* data, int64_t size) : ByteCursor(data, static_cast<size_t>(size)), base(data) {}
    const uint8_t* base;

    int64_t pos() const { return at() - base; }
    // A string in the UTF16 form; its form length (1 + 2n or 2 + 2n bytes)
    // goes to formLength. Null on a short read.
    _wstring* utf16(int* formLength) {
        // A first byte below 0x80 is the unit count itself; otherwise its low seven bits are the
        // high part of a 15-bit count. Bytes 0x81 0x02 give 258 units and a form length of 2 + 516
        // = 518.
        int first = u8();
        int count = first;
        int head = 1;
        if (first & 0x80) {
            count = (first & 0x7F) << 8 | u8();
            head = 2;
        }
        // The bytes are claimed before the vector is sized, so a count larger than the image fails
        // here and allocates nothing.
        const uint8_t* bytes = take(2 * static_cast<size_t>(count));
        if (!bytes)
            return nullptr;
        std::vector<uint16_t> units(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            units[i] = load_be16(bytes + 2 * i);
        if (formLength)
            *formLength = head + 2 * count;
        // A null from here leaves the cursor ok. Callers rely on that: null with r.ok() is
        // reported as want of memory, null without it as a damaged image.
        return string_create2(units.data(), count);
    }
};

// Everything parsed from one image, owned until commit hands it over.
struct Parsed {
    int version = 0;
    int stackMode = 0;
    int moduleId = 0;
    int staticsCount = 0;
    int stackSize = 0;
    _wstring* name = nullptr;
    _objectarr* strings = nullptr;
    _bytearr* code = nullptr;
    _intarr* functions = nullptr;
    VmFunctionInfo* info = nullptr;
    // The code as the loop runs it: one extra byte after each function, and fused opcodes once
    // fuse_code has run.
    uint8_t* exec = nullptr;
    // The same layout as exec but without fused opcodes; stays null unless g_vmKeepPlainCode is
    // set.
    uint8_t* plain = nullptr;
    _hashtable* exports = nullptr;
    _objectarr* linkNames = nullptr;

    // Runs on success too. Commit nulls each pointer it takes, so only what the VM did not take is
    // freed here.
    ~Parsed() {
        object_free(as_object(name));
        object_free(as_object(strings));
        object_free(as_object(code));
        object_free(as_object(functions));
        Memory_Free(info);
        Memory_Free(exec);
        Memory_Free(plain);
        object_free(as_object(exports));
        object_free(as_object(linkNames));
    }
};

// Always returns false, so a parsing step can log, record its reason and fail in one return
// statement.
bool reject(const char* what, int64_t value) {
    refuse_quietly(what);
    KAVRO_LOGE("script image rejected: %s (%lld)", what, static_cast<long long>(value));
    return false;
}

// A table that could not be allocated: the image may be sound, so the
// reason is want of memory (its owner must not take the image for damaged).
bool reject_memory(const char* what, int64_t value) {
    // The memory reason is given ahead of the one that reject gives for the same failure.
    refuse_quietly(kOutOfMemory);
    return reject(what, value);
}

// The offset counts from the start of the function, not from the start of the image.
bool reject_at(const char* what, int function, int64_t offset) {
    refuse_quietly(what);
    KAVRO_LOGE("script image rejected: %s in function %d at %lld", what, function, static_cast<long long>(offset));
    return false;
}

// ---- parsing ----

bool read_header(Reader& r, Parsed& p) {
    uint32_t magic = static_cast<uint32_t>(r.s32());
    // Unsigned subtraction lets one comparison check both ends: a word just below kMagic wraps to
    // 0xFFFFFFFF and fails like one that is too high.
    if (!r.ok() || magic - kMagic > 3)
        return reject("magic", static_cast<int32_t>(magic));
    p.version = static_cast<int>(magic - kMagic);
    p.stackMode = r.s16();
    p.moduleId = r.s16();
    r.skip(4);
    p.staticsCount = r.u16();
    p.stackSize = r.u16();
    if (!r.ok())
        return reject("header", r.pos());
    p.name = r.utf16(nullptr);
    // The second name and the word after it are read only to move the cursor past them. A failed
    // allocation of this name does no harm, since it is dropped anyway.
    _wstring* second = r.utf16(nullptr);
    object_free(as_object(second));
    r.s32();
    // Checked before the null test on the name, so a truncated image is reported as damaged and
    // not as want of memory.
    if (!r.ok())
        return reject("header names", r.pos());
    if (!p.name)
        return reject_memory("header names", r.pos());
    return true;
}

bool read_strings(Reader& r, Parsed& p) {
    int count = r.s16();
    int size = r.s16();
    if (!r.ok() || count <= 0)
        return reject("string count", count);
    p.strings = objectarr_create(count);
    if (!p.strings)
        return reject_memory("string table", count);
    int index = 0;
    // The byte size drives this loop, not the count. Strings of 3 and 5 units use 7 + 11 = 18
    // bytes. Fewer strings than the count are accepted, and the remaining slots stay as
    // objectarr_create left them.
    while (size > 0) {
        if (index >= count)
            return reject("more strings than the count", index);
        int form = 0;
        _wstring* s = r.utf16(&form);
        if (!s)
            return r.ok() ? reject_memory("string constant", index) : reject("string constant", index);
        p.strings->data[index++] = as_object(s);
        size -= form;
    }
    // A last string that runs past the declared size leaves this negative, and a negative size in
    // the header skips the loop; both end here.
    if (size != 0)
        return reject("string section size", size);
    return true;
}

struct FunctionRecord {
    int argc;
    int locals;
    // Points into the image, so a record is usable only while the image's bytes are alive; the
    // second pass of read_functions copies the code out.
    const uint8_t* bytes;  // in the image
    int32_t length;
};

// Works in two passes: the first bounds and measures every record, the second copies the code into
// tables sized from those totals. Nothing is written to the tables until the whole section has
// been accepted.
bool read_functions(Reader& r, Parsed& p) {
    int count = r.s16();
    int32_t total = r.s32();
    if (!r.ok() || count <= 0)
        return reject("function count", count);
    if (total < 0 || total > static_cast<int64_t>(r.left()))
        return reject("code section size", total);
    // Every record takes at least 7 bytes, so the count is bounded by the
    // section before anything is allocated for it.
    if (static_cast<int64_t>(count) * 7 > total)
        return reject("function count for the section", count);
    std::vector<FunctionRecord> records;
    records.reserve(static_cast<size_t>(count));
    int64_t remaining = total;
    int64_t codeBytes = 0;
    for (int i = 0; i < count; ++i) {
        FunctionRecord f;
        // A record is the argument count, that many skipped bytes, a 2-byte local count, a 4-byte
        // code length and then the code. The fixed part is 1 + 2 + 4 = 7 bytes.
        f.argc = r.u8();
        r.skip(static_cast<size_t>(f.argc));
        f.locals = r.u16();
        f.length = r.s32();
        if (!r.ok())
            return reject("function record", i);
        if (f.length < 0 || f.length > remaining)
            return reject("code length", f.length);
        f.bytes = r.take(static_cast<size_t>(f.length));
        if (!r.ok())
            return reject("code bytes", i);
        // With 2 arguments and 10 code bytes a record uses 19 bytes. The total can go negative
        // even after the length check above, because that check leaves out the 7 fixed bytes and
        // the skipped ones.
        remaining -= 7 + f.argc + static_cast<int64_t>(f.length);
        if (remaining < 0)
            return reject("code section size", remaining);
        codeBytes += f.length;
        records.push_back(f);
    }
    if (remaining != 0)
        return reject("code section size", remaining);
    // Bounds the larger of the two copies, code plus one end byte per function, before the sizes
    // are narrowed to int below.
    if (codeBytes + count > kArrayMaxBytes)
        return reject("code size", codeBytes);
    p.code = bytearr_create(static_cast<int>(codeBytes));
    p.functions = intarr_create(3 * count);
    p.info = static_cast<VmFunctionInfo*>(Memory_Calloc(count, sizeof(VmFunctionInfo)));
    // The execution copy: each function followed by one end byte.
    p.exec = static_cast<uint8_t*>(Memory_Malloc(static_cast<int>(codeBytes + count)));
    if (!p.code || !p.functions || !p.info || !p.exec)
        return reject_memory("code tables", codeBytes);
    int32_t at = 0;
    for (int i = 0; i < count; ++i) {
        const FunctionRecord& f = records[i];
        std::memcpy(p.code->data + at, f.bytes, static_cast<size_t>(f.length));
        // The i end bytes of the earlier functions shift this copy. With lengths 10 and 4, the
        // second function starts at 10 in code but at 11 in exec, and its end byte is at 15.
        std::memcpy(p.exec + at + i, f.bytes, static_cast<size_t>(f.length));
        // Zero is not a defined opcode, so no verified instruction starts with it. A jump to the
        // function's end offset, which the verifier permits, lands on this byte.
        p.exec[at + i + f.length] = 0;
        // Each function takes three ints: arguments and locals packed together, start, and end.
        // Two arguments and five locals pack to 0x20005. This is why the function count is the
        // array length divided by 3.
        p.functions->data[3 * i] = f.argc << 16 | f.locals;
        p.functions->data[3 * i + 1] = at;
        p.functions->data[3 * i + 2] = at + f.length;
        p.info[i].argc = f.argc;
        p.info[i].locals = f.locals;
        // A first value only; the verifier raises it when the code uses a local beyond the
        // declared ones.
        p.info[i].frameWords = f.argc + f.locals;
        at += f.length;
    }
    return true;
}

bool read_exports(Reader& r, Parsed& p) {
    int count = r.s16();
    int size = r.u16();
    if (!r.ok() || count < 0)
        return reject("export count", count);
    p.exports = hashtable_create(4);
    if (!p.exports)
        return reject_memory("export table", count);
    // Export indexes are checked against this count, so the code section must have been read
    // first.
    int functions = p.functions->length / 3;
    for (int i = 0; i < count; ++i) {
        int form = 0;
        _wstring* name = r.utf16(&form);
        int index = r.s16();
        // The name can be good while the index after it was cut off, so the name has to be freed
        // on this path as well.
        if (!name || !r.ok()) {
            object_free(as_object(name));
            return r.ok() ? reject_memory("export entry", i) : reject("export entry", i);
        }
        if (index < 0 || index >= functions) {
            object_free(as_object(name));
            return reject("export index", index);
        }
        _short* boxed = short_create(index);
        int ok = boxed ? hashtable_insert(p.exports, as_object(name), as_object(boxed)) : 0;
        object_free(as_object(name));
        object_free(as_object(boxed));
        if (!ok)
            return reject_memory("export table", i);
        // The stored size has only 16 bits, so the countdown wraps the same way: 70000 bytes of
        // entries are stored as 4464 and still end at zero. The loop must follow the count, since
        // the size may pass zero midway.
        size = (size - form - 2) & 0xFFFF;
    }
    if (size != 0)
        return reject("export section size", size);
    return true;
}

bool read_links(Reader& r, Parsed& p) {
    int count = r.s16();
    int size = r.u16();
    if (!r.ok() || count < 0)
        return reject("link count", count);
    // Each name takes at least one byte.
    if (count > static_cast<int64_t>(r.left()))
        return reject("link count for the image", count);
    // The length of this array becomes the verifier's link count, the highest module number an
    // operand may name.
    p.linkNames = objectarr_create(count);
    if (!p.linkNames)
        return reject_memory("link table", count);
    for (int i = 0; i < count; ++i) {
        int form = 0;
        _wstring* name = r.utf16(&form);
        if (!name)
            return r.ok() ? reject_memory("link name", i) : reject("link name", i);
        p.linkNames->data[i] = as_object(name);
        size = (size - form) & 0xFFFF;
    }
    if (size != 0)
        return reject("link section size", size);
    return true;
}

// ---- code verification ----

// Length of the instruction at p (inside [p, end)), or 0 when it is
// undefined or does not fit.
int64_t instruction_length(const uint8_t* p, const uint8_t* end) {
    int64_t room = end - p;
    // Reads the byte at p at once, so callers must pass p below end.
    const VmOpInfo& op = kVmOpInfo[*p];
    if (!op.name)
        return 0;
    if (op.length)
        return op.length <= room ? op.length : 0;
    if (*p == OP_TABLE_SWITCH) {
        if (room < 11)
            return 0;
        // The entry count is the second bound minus the first, plus one: 3 to 7 gives 5 entries
        // and 11 + 10 = 21 bytes. The arithmetic is 64-bit because two 32-bit bounds can span more
        // than an int holds. Zero entries are allowed.
        int64_t n = static_cast<int64_t>(static_cast<int32_t>(load_be32(p + 7))) - static_cast<int32_t>(load_be32(p + 3)) + 1;
        if (n < 0)
            return 0;
        int64_t length = 11 + 2 * n;
        return length <= room ? length : 0;
    }
    // OP_LOOKUP_SWITCH
    if (room < 6)
        return 0;
    int64_t n = static_cast<int16_t>(load_be16(p + 3));
    // The key width is 1 or 2 bytes when this byte says so and 4 for every other value. Three
    // entries with 2-byte keys take 6 + 3 * 4 = 18 bytes. The same rule stands in switch_ok, and
    // the two must agree.
    int w = p[5] == 1 || p[5] == 2 ? p[5] : 4;
    if (n < 0)
        return 0;
    int64_t length = 6 + n * (w + 2);
    return length <= room ? length : 0;
}

struct Verifier {
    const uint8_t* code;
    int functionCount;
    int staticsCount;
    int linkCount;
    std::vector<uint8_t> starts;  // 1 at every instruction start of the function

    // A target inside [0, length] that is an instruction start or the end.
    bool target_ok(int64_t offset, int64_t length) const {
        // The end offset is tested before the table is read, since starts has no entry for it.
        return offset >= 0 && offset <= length && (offset == length || starts[static_cast<size_t>(offset)]);
    }

    bool function(int index, int32_t start, int32_t end, VmFunctionInfo& info) {
        const uint8_t* base = code + start;
        int64_t length = end - start;
        // Refilled for each function. The first pass must finish before any target is checked,
        // because a forward jump refers to starts not yet marked.
        starts.assign(static_cast<size_t>(length), 0);
        for (int64_t at = 0; at < length;) {
            int64_t n = instruction_length(base + at, base + length);
            if (n == 0)
                return reject_at(kVmOpInfo[base[at]].name ? "instruction past the function end" : "undefined opcode",
                                 index, at);
            starts[static_cast<size_t>(at)] = 1;
            at += n;
        }
        int64_t frameWords = info.argc + info.locals;
        for (int64_t at = 0; at < length;) {
            const uint8_t* p = base + at;
            const VmOpInfo& op = kVmOpInfo[*p];
            int64_t n = instruction_length(p, base + length);
            // Switches have no operand letters that the loop below could decode, so their targets
            // are checked separately.
            if (op.flags & VMF_SWITCH) {
                if (!switch_ok(p, at, n, length))
                    return reject_at("switch target", index, at);
                at += n;
                continue;
            }
            int offset = 1;
            for (const char* k = op.operands; *k; offset += vm_operand_width(*k), ++k) {
                const uint8_t* v = p + offset;
                switch (*k) {
                case 'L': {
                    int32_t local = static_cast<int32_t>(load_be32(v));
                    if (local < 0)
                        return reject("negative local offset", local);
                    // A local beyond the declared frame is not an error; it widens the frame. With
                    // 1 argument and 2 locals, a use of local 5 raises the frame from 3 words to
                    // 6.
                    if (static_cast<int64_t>(local) + 1 > frameWords)
                        frameWords = static_cast<int64_t>(local) + 1;
                    break;
                }
                case 'S': {
                    uint32_t s = load_be32(v);
                    // Bits 26 to 29 name the module and the low 26 bits the index, so 0x04000003
                    // is static 3 of module 1. Module 0 is this one, and only its indexes can be
                    // checked here; for others the link alone must exist.
                    int m = static_cast<int>((s >> 26) & 0xF);
                    int64_t i = s & 0x3FFFFFF;
                    if (m == 0 && i >= staticsCount)
                        return reject("static index", i);
                    if (m > linkCount)
                        return reject("static of an unlinked module", m);
                    break;
                }
                case 'j':
                    // Jump operands count from the function start, unlike switch targets.
                    if (!target_ok(load_be16(v), length))
                        return reject_at("jump target", index, at);
                    break;
                case 'c': {
                    int id = load_be16(v);
                    // The top 4 bits are the module and the low 12 the function: 0x2005 calls
                    // function 5 of module 2, which needs at least two links. Only calls within
                    // module 0 have their index checked.
                    int m = id >> 12;
                    if (m == 0 && (id & 0xFFF) >= functionCount)
                        return reject("call of a missing function", id);
                    if (m > linkCount)
                        return reject("call of an unlinked module", id);
                    break;
                }
                default:
                    break;
                }
            }
            at += n;
        }
        // Stack words are 16-bit counted, so a larger frame can never run;
        // it is kept so such a function fails when called, not at load.
        info.frameWords = frameWords > 0x7FFFFFF ? 0x7FFFFFF : static_cast<int32_t>(frameWords);
        return true;
    }

    // Switch targets count from the end of the instruction.
    bool switch_ok(const uint8_t* p, int64_t at, int64_t n, int64_t length) const {
        int64_t end = at + n;
        // For a 21-byte switch at offset 10, a default of 4 means offset 35. The default has no
        // "no target" value, so it must always be valid.
        if (!target_ok(end + load_be16(p + 1), length))
            return false;
        if (*p == OP_TABLE_SWITCH) {
            for (int64_t i = 11; i < n; i += 2) {
                int t = load_be16(p + i);
                // An entry of 0xFFFF skips the check; any other value is an unsigned forward
                // distance.
                if (t != 0xFFFF && !target_ok(end + t, length))
                    return false;
            }
            return true;
        }
        int w = p[5] == 1 || p[5] == 2 ? p[5] : 4;
        for (int64_t i = 6; i < n; i += w + 2) {
            // The target follows its key, hence the extra w. It is read as signed here, and every
            // negative value skips the check, not just 0xFFFF.
            int t = static_cast<int16_t>(load_be16(p + i + w));
            if (t >= 0 && !target_ok(end + t, length))
                return false;
        }
        return true;
    }
};

// Replaces, in the execution copy, the first opcode of every fusable
// sequence of whole instructions inside one function (matched on the
// image's own bytes, so sequences may overlap).
void fuse_code(Parsed& p) {
    struct Pattern {
        uint8_t fused, first, second, third, fourth;
    };
    static const Pattern kPatterns[] = {
#define KAVRO_VM_FUSED_ROW(name, code, first, second, third, fourth) {code, first, second, third, fourth},
        KAVRO_VM_FUSED(KAVRO_VM_FUSED_ROW)
#undef KAVRO_VM_FUSED_ROW
    };
    // Lengths and opcodes are read from the packed code while writes go to exec. Fused opcodes
    // have no entry in kVmOpInfo, so exec could not be walked this way once changed.
    const uint8_t* code = reinterpret_cast<const uint8_t*>(p.code->data);
    int count = p.functions->length / 3;
    for (int f = 0; f < count; ++f) {
        int64_t start = p.functions->data[3 * f + 1], end = p.functions->data[3 * f + 2];
        for (int64_t at = start; at < end;) {
            // The opcodes of up to four whole instructions from here.
            int ops[4] = {-1, -1, -1, -1};
            int64_t first = 0;
            for (int k = 0, pos = 0; k < 4 && at + pos < end; ++k) {
                // Bounded by this function's end, so a sequence cannot reach into the next
                // function.
                int64_t n = instruction_length(code + at + pos, code + end);
                // Does not happen for the first instruction of verified code. Without
                // verification, first would stay 0 and the outer loop would never advance, so
                // verify_code has to run before this.
                if (!n)
                    break;
                ops[k] = code[at + pos];
                if (k == 0)
                    first = n;
                pos += static_cast<int>(n);
            }
            // The first matching row wins. A zero third or fourth opcode means the pattern is
            // shorter, and the -1 fill matches no opcode.
            for (const Pattern& q : kPatterns) {
                if (ops[0] == q.first && ops[1] == q.second && (!q.third || ops[2] == q.third) &&
                    (!q.fourth || ops[3] == q.fourth)) {
                    p.exec[at + f] = q.fused;
                    break;
                }
            }
            // Steps over one instruction, not the whole sequence. OP_INC_LOCAL, OP_PUSH_LOCALS2,
            // OP_LT, OP_JUMP_IF_TRUE gets 218 on its first opcode and 202 on its second, so a jump
            // to the second still runs fused.
            at += first;
        }
    }
}

bool verify_code(Parsed& p, int staticsCount, int linkCount) {
    int count = p.functions->length / 3;
    Verifier v{reinterpret_cast<const uint8_t*>(p.code->data), count, staticsCount, linkCount, {}};
    for (int i = 0; i < count; ++i)
        if (!v.function(i, p.functions->data[3 * i + 1], p.functions->data[3 * i + 2], p.info[i]))
            return false;
    return true;
}

// A reload is verified against the statics and links the module keeps.
bool parse_image(_bytearr* image, Parsed& p, bool reload, int reloadStatics, int reloadLinkCount) {
    if (!image || image->length < 0)
        return reject("no image", 0);
    Reader r(reinterpret_cast<const uint8_t*>(image->data), image->length);
    if (!read_header(r, p))
        return false;
    int tag = r.u16();
    if (tag == kTagST) {
        if (!read_strings(r, p))
            return false;
        tag = r.u16();
    }
    if (tag != kTagCT)
        return reject("code section tag", tag);
    if (!read_functions(r, p))
        return false;
    // A reload stops after the code section, as the module keeps its exports and links. Version 0
    // images end there too, leaving both tables null in Parsed.
    if (!reload && p.version > 0) {
        if (r.u16() != kTagCB)
            return reject("export section tag", r.pos());
        if (!read_exports(r, p))
            return false;
        if (r.u16() != kTagLB)
            return reject("link section tag", r.pos());
        if (!read_links(r, p))
            return false;
    }
    int linkCount = reload ? reloadLinkCount : p.linkNames ? p.linkNames->length : 0;
    if (!verify_code(p, reload ? reloadStatics : p.staticsCount, linkCount))
        return false;
    // Has to come before fuse_code, or the copy would hold fused opcodes. The end bytes are
    // included, so one offset is valid in both copies.
    if (g_vmKeepPlainCode) {
        int bytes = p.code->length + p.functions->length / 3;
        p.plain = static_cast<uint8_t*>(Memory_Malloc(bytes));
        if (!p.plain)
            return reject_memory("plain code copy", bytes);
        std::memcpy(p.plain, p.exec, static_cast<size_t>(bytes));
    }
    fuse_code(p);
    return true;
}

// ---- commit ----

template <typename T>
void replace(T*& field, T*& value) {
    // Clearing the source moves ownership; otherwise the destructor of Parsed would free what the
    // VM now holds.
    object_free(as_object(field));
    field = value;
    value = nullptr;
}

// Replacing code that a run is executing would pull it from under the loop.
bool may_replace_code(_uivm* vm) {
    // The run depth is global, so a script running in any VM blocks the replacement. A VM that has
    // no code yet may still be loaded from within a run.
    if (vm->code && g_vmRunDepth > 0)
        return reject("code replaced while scripts run", 0);
    return true;
}

void commit_code(_uivm* vm, Parsed& p) {
    // The epoch moves only when existing code is replaced; a first load leaves it alone.
    if (vm->code)
        ++g_vmCodeEpoch;
    // An image without a string section sets the VM's strings to null here.
    replace(vm->strings, p.strings);
    replace(vm->functions, p.functions);
    replace(vm->code, p.code);
    // These three buffers are raw memory and not objects, so they are moved by hand instead of
    // through replace.
    Memory_Free(vm->functionInfo);
    vm->functionInfo = p.info;
    p.info = nullptr;
    Memory_Free(vm->execCode);
    vm->execCode = p.exec;
    p.exec = nullptr;
    Memory_Free(vm->plainCode);
    vm->plainCode = p.plain;
    p.plain = nullptr;
    vm->stackMode = static_cast<int16_t>(p.stackMode);
    vm->moduleId = static_cast<int16_t>(p.moduleId);
    Memory_Free(vm->name);
    vm->name = string_to_char(p.name);
}

}  // namespace

_bytearr* uivm_inflateImage(_bytearr* stored, Refusal* why) {
    RefusalScope scope(why);
    _gzip* reader = create_gzipforbytes(stored);
    if (!reader) {
        // A null input returns null without a reason; with real input, a missing reader is put
        // down to memory.
        if (stored)
            refuse_quietly(kOutOfMemory);
        return nullptr;
    }
    _bytearr* image = gzip_inflate(reader, why);
    // The error text is read from the reader, so this must come before the reader is freed.
    if (!image)
        KAVRO_LOGE("script image does not inflate: %s", reader->error ? reader->error : "?");
    gzip_free_with_zipbytes(reader);
    return image;
}

_uivm* uivm_loadETF(_uivm* vm, _bytearr* image) {
    if (!vm || !image)
        return nullptr;
    Parsed p;
    if (!parse_image(image, p, false, 0, 0) || !may_replace_code(vm))
        return nullptr;
    // Everything that can make the load fail is allocated before the first field of the VM
    // changes.
    _intarr* statics = intarr_create(p.staticsCount);
    // Only stack mode 0 gets a stack of its own; in other modes the VM's stack field is left
    // untouched.
    _intarr* stack = p.stackMode == 0 ? intarr_create(p.stackSize) : nullptr;
    // An image without a link section gets an empty array, so a loaded VM always has a link table.
    if (!p.linkNames)
        p.linkNames = objectarr_create(0);
    if (!statics || (p.stackMode == 0 && !stack) || !p.linkNames) {
        object_free(as_object(statics));
        object_free(as_object(stack));
        reject_memory("module tables", 0);
        return nullptr;
    }
    // There is no early return from here on, so the VM cannot be left half replaced.
    replace(vm->statics, statics);
    if (p.stackMode == 0)
        replace(vm->stack, stack);
    replace(vm->exports, p.exports);
    replace(vm->linkNames, p.linkNames);
    vm->version = static_cast<uint8_t>(p.version);
    commit_code(vm, p);
    return vm;
}

int uivm_reloadETF(_uivm* vm, _bytearr* image) {
    if (!vm || !image)
        return 0;
    Parsed p;
    int links = vm->linkNames ? vm->linkNames->length : 0;
    int statics = vm->statics ? vm->statics->length : 0;
    if (!parse_image(image, p, true, statics, links))
        return 0;
    int current = vm->functions ? vm->functions->length / 3 : 0;
    // Only the low 12 bits of the image's count are compared: 0x1005 matches a module with 5
    // statics. Since reject returns false, the result is 0.
    if ((p.staticsCount & 0xFFF) != (vm->statics ? vm->statics->length : 0))
        return reject("reload statics count", p.staticsCount) ? 1 : 0;
    // The exports the module keeps refer to functions by index, so the table must keep its size.
    if (p.functions->length / 3 != current)
        return reject("reload function count", p.functions->length / 3) ? 1 : 0;
    if (!may_replace_code(vm))
        return 0;
    // Statics, stack, exports, links and version keep their current values; only what commit_code
    // sets is replaced.
    commit_code(vm, p);
    return 1;
}

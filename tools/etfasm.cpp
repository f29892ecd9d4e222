// ETF image writer and text assembler (see etfasm.h).
#include "tools/etfasm.h"

#include <zlib.h>

#include <cctype>
#include <cstring>
#include <map>
#include <sstream>

namespace {

// The instruction set as the image format describes it: mnemonic, opcode
// byte and operand letters (b signed byte, a unsigned byte, h 16-bit,
// i 32-bit, L local, S static, j jump label, c call id, * switch).
struct AsmOp {
    // The operand string drives the encoder: its length is the number of words required after the
    // mnemonic, and each letter picks the encoding of the word at the same position.
    const char* name;
    int code;
    const char* operands;
};
// The codes have gaps, so entries are found by name and the table must not be indexed by opcode.
// An instruction's size follows from its letters: SYSCALL with "haa" takes 1 + 2 + 1 + 1 = 5
// bytes. The two "*" entries have a variable size and are encoded by hand in assemble_body.
const AsmOp kOps[] = {
    {"ADD", 1, ""}, {"SUB", 2, ""}, {"MUL", 3, ""}, {"DIV", 4, ""}, {"REM", 5, ""}, {"LAND", 6, ""},
    {"LOR", 7, ""}, {"AND", 8, ""}, {"OR", 9, ""}, {"SHL", 10, ""}, {"SHR", 11, ""},
    {"INC_STATIC", 12, "S"}, {"PUSH_STATIC_PLUS", 13, "Sb"}, {"PUSH_STATIC_MINUS", 14, "Sb"},
    {"EQ", 17, ""}, {"GT", 18, ""}, {"LT", 19, ""}, {"EQ_BYTE", 20, "b"}, {"GT_BYTE", 21, "b"},
    {"LT_BYTE", 22, "b"}, {"NE_BYTE", 23, "b"}, {"INC_LOCAL", 24, "L"}, {"PUSH_LOCAL_PLUS", 25, "Lb"},
    {"PUSH_LOCAL_MINUS", 26, "Lb"}, {"PUSH_LOCAL", 27, "L"}, {"STORE_LOCAL", 28, "L"}, {"PICK", 29, "b"},
    {"JUMP", 33, "j"}, {"JUMP_IF_TRUE", 34, "j"}, {"JUMP_IF_FALSE", 35, "j"}, {"CALL", 36, "ac"},
    {"RETURN", 37, ""}, {"RETURN_VALUE", 38, ""}, {"SYSCALL", 39, "haa"}, {"LOAD_ELEM_CONST", 40, "b"},
    {"STORE_ELEM_CONST", 41, "b"}, {"LOAD_INT_ELEM_CONST", 42, "b"}, {"STORE_INT_ELEM_CONST", 43, "b"},
    {"TABLE_SWITCH", 44, "*"}, {"LOOKUP_SWITCH", 45, "*"}, {"CALL_INDIRECT", 46, "a"},
    {"LOAD_INDIRECT", 49, ""}, {"STORE_INDIRECT", 50, ""}, {"PUSH_INT", 51, "i"}, {"PUSH_SHORT", 52, "h"},
    {"PUSH_BYTE", 53, "b"}, {"LOAD_ELEM", 54, ""}, {"STORE_ELEM", 55, ""}, {"NEW_ARRAY", 56, "b"},
    {"FREE", 57, ""}, {"NEW_INT_ARRAY", 58, "h"}, {"LOAD_INT_ELEM", 59, ""}, {"STORE_INT_ELEM", 60, ""},
    {"PUSH_STATIC", 61, "S"}, {"STORE_STATIC", 62, "S"}, {"PUSH_FUNCTION", 63, "c"},
    {"PUSH_LOCALS3", 65, "LLL"}, {"PUSH_LOCALS2", 66, "LL"}, {"PUSH_BYTES2", 67, "bb"},
    {"PUSH_BYTE_LOCAL", 68, "bL"}, {"PUSH_LOCAL_BYTE", 69, "Lb"}, {"SYSCALL_TO_LOCAL", 70, "haaL"},
    {"PUSH_LOCAL_INT_ELEM", 71, "Lb"}, {"PUSH_BYTE_LOCAL_INT_ELEM", 72, "bLb"},
    {"LOAD_ELEM_PLUS_LOCAL", 73, "L"}, {"LOAD_ELEM_AT_LOCAL", 74, "L"},
};

// Takes the name by value because the OP_ prefix is cut from it before the search. The match is
// case-sensitive, and an unknown name gives null, which the caller turns into an error with its
// line number.
const AsmOp* find_op(std::string name) {
    if (name.compare(0, 3, "OP_") == 0)
        name = name.substr(3);
    for (const AsmOp& op : kOps)
        if (name == op.name)
            return &op;
    return nullptr;
}

// Keeps the low 8 bits, so signed and unsigned operands share it: -1 and 255 both give 0xFF.
void put8(std::vector<uint8_t>& out, int v) { out.push_back(static_cast<uint8_t>(v)); }
void put16(std::vector<uint8_t>& out, int v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
// The 64-bit parameter accepts signed and unsigned 32-bit values alike: -1 and 0xFFFFFFFF both
// come out as four 0xFF bytes, high byte first.
void put32(std::vector<uint8_t>& out, int64_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<uint8_t>(u >> s));
}
// Overwrites two bytes that must already exist at the offset; it does not grow the vector.
void set16(std::vector<uint8_t>& out, size_t at, int v) {
    out[at] = static_cast<uint8_t>(v >> 8);
    out[at + 1] = static_cast<uint8_t>(v);
}

// ---- the text form ----

struct Line {
    // Counted from 1 and kept with the words, because body errors are found after the whole text
    // has been read.
    int number;
    // Holds at least one word, since callers drop blank and comment lines; assemble_body reads the
    // first word without checking.
    std::vector<std::string> words;
};

// Being noreturn lets value-returning functions such as number() end in a call to it.
[[noreturn]] void fail(int line, const std::string& what) {
    throw EtfError("line " + std::to_string(line) + ": " + what);
}

// Splits a line into words; quoted strings stay one word (quotes kept).
std::vector<std::string> split(const std::string& text, int line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        if (std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        // A # starts a comment only where a word would begin; inside quotes or in the middle of a
        // word, as in a#b, it is ordinary text.
        if (text[i] == '#')
            break;
        size_t start = i;
        if (text[i] == '"') {
            ++i;
            // A backslash steps over the next character too, so an escaped quote does not close
            // the string. That step can pass the end of the text, which the check below reports as
            // unterminated.
            while (i < text.size() && text[i] != '"')
                i += text[i] == '\\' ? 2 : 1;
            if (i >= text.size())
                fail(line, "unterminated string");
            ++i;
        } else {
            while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])))
                ++i;
        }
        words.push_back(text.substr(start, i - start));
    }
    return words;
}

// Works in two steps: strip the quotes and escapes into UTF-8 bytes, then decode those bytes into
// UTF-16 units.
std::u16string unquote(const std::string& word, int line) {
    if (word.size() < 2 || word.front() != '"' || word.back() != '"')
        fail(line, "expected a quoted string: " + word);
    std::string body;
    for (size_t i = 1; i + 1 < word.size(); ++i) {
        // A backslash followed by n gives a newline; before another character it gives that
        // character itself. The bound keeps the closing quote from being taken as the escaped
        // character.
        if (word[i] == '\\' && i + 2 < word.size()) {
            ++i;
            body += word[i] == 'n' ? '\n' : word[i];
        } else {
            body += word[i];
        }
    }
    // UTF-8 to UTF-16 (BMP only, enough for fixtures).
    std::u16string out;
    for (size_t i = 0; i < body.size();) {
        unsigned char c = static_cast<unsigned char>(body[i]);
        if (c < 0x80) {
            out += static_cast<char16_t>(c);
            i += 1;
        } else if ((c >> 5) == 6 && i + 1 < body.size()) {
            // Five bits come from the lead byte and six from the next: C3 A9 gives 3 << 6 | 0x29 =
            // 0xE9.
            out += static_cast<char16_t>((c & 0x1F) << 6 | (body[i + 1] & 0x3F));
            i += 2;
        } else if (i + 2 < body.size()) {
            // Four bits, then six and six: E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
            out += static_cast<char16_t>((c & 0x0F) << 12 | (body[i + 1] & 0x3F) << 6 | (body[i + 2] & 0x3F));
            i += 3;
        } else {
            fail(line, "bad UTF-8 in string");
        }
    }
    return out;
}

int64_t number(const std::string& word, int line) {
    if (word.empty())
        fail(line, "expected a number");
    // The standard conversion reports malformed and out-of-range text with exceptions derived from
    // logic_error, which become EtfError here. The fail inside the block throws a runtime_error
    // type, so it passes this handler untouched.
    try {
        size_t used = 0;
        // Base 0 reads 0x10 as 16 and, because of the leading zero, 010 as 8.
        long long v = std::stoll(word, &used, 0);
        // The conversion stops at the first character it cannot use, so this comparison is what
        // rejects text such as 12x.
        if (used != word.size())
            fail(line, "bad number: " + word);
        return v;
    } catch (const std::logic_error&) {
        fail(line, "bad number: " + word);
    }
}

struct FunctionText {
    EtfFunction function;
    // Kept as words until the whole module is read, so a call can name a function defined further
    // down.
    std::vector<Line> body;
    int line = 0;
};

// Assembles one function body. Labels resolve after the body is laid out;
// jumps count from the function start, switch targets from the end of
// their instruction.
std::vector<uint8_t> assemble_body(const std::vector<Line>& body, const std::map<std::string, int>& functions) {
    // A two-byte gap in the code that waits for a label's offset. It keeps the source line so that
    // an unknown or unreachable label can still be reported where it was used.
    struct Fixup {
        size_t at;
        std::string label;
        int64_t base;  // -1: from the function start; else the switch's end
        int line;
    };
    std::vector<uint8_t> code;
    std::map<std::string, int64_t> labels;
    std::vector<Fixup> fixups;
    // Emits a two-byte target. A dash writes 0xFFFF at once, a number is written as given without
    // subtracting the base, and other words are taken as labels and left for the fixup pass. The
    // lone dash must be tested first, because a dash also begins a negative number. A label
    // starting with a digit cannot be referenced, as it would be read as a number.
    auto target = [&](const std::string& word, int64_t base, int line) {
        size_t at = code.size();
        put16(code, 0);
        if (word == "-") {
            set16(code, at, 0xFFFF);
        } else if (!word.empty() && (std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '-')) {
            set16(code, at, static_cast<int>(number(word, line)));
        } else {
            fixups.push_back({at, word, base, line});
        }
    };
    auto call_id = [&](const std::string& word, int line) -> int64_t {
        std::string w = word;
        int64_t module = 0;
        size_t colon = w.find(':');
        if (colon != std::string::npos) {
            module = number(w.substr(0, colon), line);
            w = w.substr(colon + 1);
        }
        int64_t index;
        if (!w.empty() && w[0] == '@') {
            auto it = functions.find(w.substr(1));
            if (it == functions.end())
                fail(line, "unknown function " + w);
            index = it->second;
        } else {
            index = number(w, line);
        }
        // The index sits in the low 12 bits and the module above them: 2:5 gives 2 << 12 | 5 =
        // 0x2005. A name without a module gets module 0, while a bare number is taken as the
        // complete id and left unmasked. The first character can be read here because number() has
        // already refused an empty word.
        return colon == std::string::npos && w[0] != '@' ? index : (module << 12 | (index & 0xFFF));
    };
    for (const Line& l : body) {
        const auto& w = l.words;
        // A label must stand alone on its line. It marks the offset of the next byte emitted, and
        // since fixups run last, a label defined twice resolves to its later position.
        if (w[0].back() == ':' && w.size() == 1) {
            labels[w[0].substr(0, w[0].size() - 1)] = static_cast<int64_t>(code.size());
            continue;
        }
        // Raw data goes straight into the code at the current offset, so labels after it count
        // these bytes too. The values must be numbers; labels are not accepted here.
        if (w[0] == ".byte" || w[0] == ".short" || w[0] == ".int") {
            for (size_t i = 1; i < w.size(); ++i) {
                int64_t v = number(w[i], l.number);
                if (w[0] == ".byte")
                    put8(code, static_cast<int>(v));
                else if (w[0] == ".short")
                    put16(code, static_cast<int>(v));
                else
                    put32(code, v);
            }
            continue;
        }
        const AsmOp* op = find_op(w[0]);
        if (!op)
            fail(l.number, "unknown instruction " + w[0]);
        size_t start = code.size();
        put8(code, op->code);
        if (op->code == 44) {
            // TABLE_SWITCH low high default targets...
            if (w.size() < 4)
                fail(l.number, "TABLE_SWITCH low high default targets...");
            int64_t low = number(w[1], l.number), high = number(w[2], l.number);
            // The fixed part is 11 bytes: opcode 1, default 2, low 4 and high 4. Each listed
            // target adds 2, so with three targets at offset 0 the end is 17. It is computed
            // before emitting because each target's fixup stores it as its base.
            int64_t end = static_cast<int64_t>(start) + 11 + 2 * static_cast<int64_t>(w.size() - 4);
            target(w[3], end, l.number);
            put32(code, low);
            put32(code, high);
            for (size_t i = 4; i < w.size(); ++i)
                target(w[i], end, l.number);
            continue;
        }
        if (op->code == 45) {
            // LOOKUP_SWITCH width default key:target...
            if (w.size() < 3)
                fail(l.number, "LOOKUP_SWITCH width default key:target...");
            int width = static_cast<int>(number(w[1], l.number));
            // Keys take 1 or 2 bytes for those widths and 4 for other values, while the width byte
            // itself is written as given.
            int keyBytes = width == 1 || width == 2 ? width : 4;
            int64_t n = static_cast<int64_t>(w.size() - 3);
            // The fixed part is 6 bytes: opcode 1, default 2, pair count 2 and width 1. Two pairs
            // with one-byte keys at offset 0 add 2 * (1 + 2), so the end is 12.
            int64_t end = static_cast<int64_t>(start) + 6 + n * (keyBytes + 2);
            target(w[2], end, l.number);
            put16(code, static_cast<int>(n));
            put8(code, width);
            for (size_t i = 3; i < w.size(); ++i) {
                // The first colon separates the key from its target, which may again be a label, a
                // number or a dash.
                size_t colon = w[i].find(':');
                if (colon == std::string::npos)
                    fail(l.number, "expected key:target");
                int64_t key = number(w[i].substr(0, colon), l.number);
                if (keyBytes == 1)
                    put8(code, static_cast<int>(key));
                else if (keyBytes == 2)
                    put16(code, static_cast<int>(key));
                else
                    put32(code, key);
                target(w[i].substr(colon + 1), end, l.number);
            }
            continue;
        }
        // The switches have been handled above, so from here one letter stands for exactly one
        // word, and a missing or extra word is an error.
        size_t operands = std::strlen(op->operands);
        if (w.size() - 1 != operands)
            fail(l.number, std::string(op->name) + " takes " + std::to_string(operands) + " operands");
        for (size_t i = 0; i < operands; ++i) {
            const std::string& word = w[i + 1];
            switch (op->operands[i]) {
            case 'b':
            case 'a': put8(code, static_cast<int>(number(word, l.number))); break;
            case 'h': put16(code, static_cast<int>(number(word, l.number))); break;
            case 'i':
            case 'L': put32(code, number(word, l.number)); break;
            case 'S': {
                size_t colon = word.find(':');
                // The module goes above the low 26 bits: 1:3 gives 1 << 26 | 3 = 0x04000003. A
                // word without a colon is written as the whole 32-bit value.
                int64_t v = colon == std::string::npos
                                ? number(word, l.number)
                                : number(word.substr(0, colon), l.number) << 26 | number(word.substr(colon + 1), l.number);
                put32(code, v);
                break;
            }
            // The base of -1 marks a jump, whose label offset is written without subtraction.
            case 'j': target(word, -1, l.number); break;
            case 'c': put16(code, static_cast<int>(call_id(word, l.number))); break;
            }
        }
    }
    // Runs once the body is complete, so forward and backward labels are both known. Patching
    // replaces the reserved bytes in place and moves no offsets.
    for (const Fixup& f : fixups) {
        auto it = labels.find(f.label);
        if (it == labels.end())
            fail(f.line, "unknown label " + f.label);
        // A jump to a label at 20 stores 20; a switch ending at 17 with a label at 30 stores 13. A
        // switch label placed before the switch's end comes out negative and is refused.
        int64_t value = f.base < 0 ? it->second : it->second - f.base;
        if (value < 0 || value > 0xFFFF)
            fail(f.line, "label out of reach: " + f.label);
        set16(code, f.at, static_cast<int>(value));
    }
    return code;
}

}  // namespace

std::vector<uint8_t> etf_utf16_form(const std::u16string& s) {
    std::vector<uint8_t> out;
    // The prefix counts UTF-16 units, not bytes. Below 128 it is one byte; from 128 on it is two
    // bytes with the top bit set, which tells the forms apart: 200 units give 80 C8.
    if (s.size() < 128)
        put8(out, static_cast<int>(s.size()));
    else
        put16(out, 0x8000 | static_cast<int>(s.size()));
    for (char16_t u : s)
        put16(out, u);
    return out;
}

// Sections are written in a fixed order. Each body is built in its own buffer first, because its
// size goes in front of it. An override replaces just the number in the section header; the body
// is still written in full.
std::vector<uint8_t> etf_write(const EtfModule& m) {
    std::vector<uint8_t> out;
    auto append = [&](const std::vector<uint8_t>& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); };
    // The version is added into the low byte of the first word, so version 3 gives 0x45474C03.
    put32(out, 0x45474C00u + static_cast<uint32_t>(m.version));
    put16(out, m.stackMode);
    put16(out, m.moduleId);
    put32(out, m.reserved);
    put16(out, m.staticsCount);
    put16(out, m.stackSize);
    append(etf_utf16_form(m.name));
    append(etf_utf16_form(m.secondName));
    put32(out, m.reservedInt);

    // The flag allows a section with no strings in it; without the flag and without strings the
    // section is left out entirely.
    if (m.hasStrings || !m.strings.empty()) {
        std::vector<uint8_t> body;
        for (const auto& s : m.strings) {
            auto form = etf_utf16_form(s);
            body.insert(body.end(), form.begin(), form.end());
        }
        put16(out, 0x5354);
        put16(out, m.stringCount.value_or(static_cast<int>(m.strings.size())));
        put16(out, m.stringSize.value_or(static_cast<int>(body.size())));
        append(body);
    }

    std::vector<uint8_t> records;
    for (const auto& f : m.functions) {
        put8(records, f.argc);
        // Writes exactly argc descriptor bytes: missing ones become 0 and surplus ones are
        // dropped. With argc 3 and one descriptor, two zero bytes follow it.
        for (int i = 0; i < f.argc; ++i)
            put8(records, i < static_cast<int>(f.descriptors.size()) ? f.descriptors[i] : 0);
        put16(records, f.locals);
        put32(records, static_cast<int64_t>(f.code.size()));
        records.insert(records.end(), f.code.begin(), f.code.end());
    }
    put16(out, 0x4354);
    put16(out, m.functionCount.value_or(static_cast<int>(m.functions.size())));
    put32(out, m.codeSize.value_or(static_cast<int64_t>(records.size())));
    append(records);
    // A version 0 image ends after the code section, so exports and links set in the module are
    // not written. Other versions get both sections even when they are empty.
    if (m.version == 0)
        return out;

    std::vector<uint8_t> exports;
    for (const auto& e : m.exports) {
        auto form = etf_utf16_form(e.first);
        exports.insert(exports.end(), form.begin(), form.end());
        // The function index follows its name directly, so the section size covers both.
        put16(exports, e.second);
    }
    put16(out, 0x4342);
    put16(out, m.exportCount.value_or(static_cast<int>(m.exports.size())));
    put16(out, m.exportSize.value_or(static_cast<int>(exports.size() & 0xFFFF)));
    append(exports);

    std::vector<uint8_t> links;
    for (const auto& l : m.links) {
        auto form = etf_utf16_form(l);
        links.insert(links.end(), form.begin(), form.end());
    }
    put16(out, 0x4C42);
    put16(out, m.linkCount.value_or(static_cast<int>(m.links.size())));
    put16(out, m.linkSize.value_or(static_cast<int>(links.size() & 0xFFFF)));
    append(links);
    return out;
}

std::vector<uint8_t> etf_gzip(const std::vector<uint8_t>& raw) {
    z_stream z;
    // Zeroed allocator fields make zlib use its default allocation functions.
    std::memset(&z, 0, sizeof z);
    // Window bits of 15 select the largest window, and adding 16 asks zlib for a gzip header and
    // trailer instead of the zlib ones.
    if (deflateInit2(&z, 9, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw EtfError("deflateInit2 failed");
    // Sized from zlib's upper bound plus some room, so that one deflate call with Z_FINISH can
    // complete the stream.
    std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(raw.size())) + 32);
    z.next_in = const_cast<Bytef*>(raw.data());
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&z, Z_FINISH);
    // The output length is read before the stream is released, and the result code is tested after
    // it, so a failed run also frees zlib's state.
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END)
        throw EtfError("deflate failed");
    return out;
}

// Works in two passes. The first reads the text, filling in the module fields and setting aside
// function bodies and exports as words. The second assembles the bodies and resolves the exports
// once the function names are known, so definition order does not matter.
EtfModule etf_assemble(const std::string& text) {
    EtfModule m;
    std::vector<FunctionText> functions;
    std::vector<std::pair<std::u16string, std::string>> exports;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    // Points at the last element of functions while a body is open, and is null outside one. It
    // stays valid because no function is added until the end line clears it.
    FunctionText* current = nullptr;
    while (std::getline(in, raw)) {
        ++lineNo;
        auto w = split(raw, lineNo);
        if (w.empty())
            continue;
        // Inside a body, lines are stored without being interpreted, so a module keyword there is
        // later reported as an unknown instruction.
        if (current) {
            if (w[0] == "end" && w.size() == 1)
                current = nullptr;
            else
                current->body.push_back({lineNo, w});
            continue;
        }
        const std::string& k = w[0];
        if (k == "module") {
            if (w.size() < 2)
                fail(lineNo, "module \"name\" ...");
            m.name = unquote(w[1], lineNo);
            for (size_t i = 2; i + 1 < w.size(); i += 2) {
                int64_t v = number(w[i + 1], lineNo);
                if (w[i] == "id") m.moduleId = static_cast<int>(v);
                else if (w[i] == "statics") m.staticsCount = static_cast<int>(v);
                else if (w[i] == "stack") m.stackSize = static_cast<int>(v);
                else if (w[i] == "version") m.version = static_cast<int>(v);
                else if (w[i] == "stackmode") m.stackMode = static_cast<int>(v);
                else fail(lineNo, "unknown module field " + w[i]);
            }
        } else if (k == "string" && w.size() == 2) {
            m.strings.push_back(unquote(w[1], lineNo));
            m.hasStrings = true;
        } else if (k == "export" && w.size() == 3) {
            // The target stays as text because its function may not have been read yet.
            exports.push_back({unquote(w[1], lineNo), w[2]});
        } else if (k == "link" && w.size() == 2) {
            m.links.push_back(unquote(w[1], lineNo));
        } else if (k == "func" && w.size() >= 2) {
            functions.emplace_back();
            current = &functions.back();
            current->line = lineNo;
            current->function.name = w[1];
            for (size_t i = 2; i + 1 < w.size(); i += 2) {
                int64_t v = number(w[i + 1], lineNo);
                if (w[i] == "args") current->function.argc = static_cast<int>(v);
                else if (w[i] == "locals") current->function.locals = static_cast<int>(v);
                else fail(lineNo, "unknown function field " + w[i]);
            }
        } else {
            fail(lineNo, "unknown line: " + raw);
        }
    }
    if (current)
        fail(current->line, "function without end");
    std::map<std::string, int> names;
    // The index is the position in the text, and the loop below appends functions in the same
    // order, so it matches the written image. If a name is repeated, the later function takes it.
    for (size_t i = 0; i < functions.size(); ++i)
        names[functions[i].function.name] = static_cast<int>(i);
    for (auto& f : functions) {
        f.function.code = assemble_body(f.body, names);
        m.functions.push_back(f.function);
    }
    for (auto& e : exports) {
        int index;
        // An at sign looks the function up by name; otherwise the text is read as the index
        // itself.
        if (!e.second.empty() && e.second[0] == '@') {
            auto it = names.find(e.second.substr(1));
            if (it == names.end())
                throw EtfError("export of unknown function " + e.second);
            index = it->second;
        } else {
            index = static_cast<int>(number(e.second, 0));
        }
        m.exports.push_back({e.first, index});
    }
    return m;
}

std::vector<uint8_t> etf_assemble_image(const std::string& text) { return etf_write(etf_assemble(text)); }

std::vector<uint8_t> etf_assemble_code(const std::string& body) {
    std::vector<Line> lines;
    std::istringstream in(body);
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        ++lineNo;
        auto w = split(raw, lineNo);
        if (!w.empty())
            lines.push_back({lineNo, w});
    }
    // The name map is empty, so calls must use numeric ids and an @name fails as unknown. Labels
    // and switches work as in a full module, and error lines count from the start of this text.
    return assemble_body(lines, {});
}

// The script debugger's frame reader and UTF writer.
#include "vm/debug/wire.h"

#include "lib/cursor.h"
#include "lib/reason.h"

namespace {

// The payload bytes each fixed-length request carries after magic and type.
int fixed_payload(int32_t type) {
    switch (type) {
    case VMDBG_RESUME:
    case VMDBG_READ:
    case VMDBG_RUN_MODE:
        return 4;
    case VMDBG_ADD_BREAKPOINT:
    case VMDBG_REMOVE_BREAKPOINT:
        return 12;
    case VMDBG_STACK_TRACE:
    case VMDBG_HEAP_LISTING:
    case VMDBG_STATE:
        return 0;
    case VMDBG_FUNCTION_REPORTS:
        return 1;
    default:
        // A negative result keeps variable-length and unknown types apart from 0, which is a valid
        // payload size; vmdebug_parse tests for >= 0.
        return -1;
    }
}

// Decodes the stream UTF form's bytes; false on a malformed sequence.
bool decode_utf(const uint8_t* p, int n, std::vector<uint16_t>* out) {
    for (int i = 0; i < n;) {
        uint8_t c = p[i];
        // A plain zero byte is accepted here too, although the writer encodes unit 0 as C0 80.
        if (c < 0x80) {
            out->push_back(c);
            i += 1;
        } else if ((c & 0xE0) == 0xC0) {
            if (i + 1 >= n || (p[i + 1] & 0xC0) != 0x80)
                return false;
            // C3 A9 gives 3 << 6 | 0x29 = 0xE9. Overlong forms are not refused, and C0 80 has to
            // decode to 0 because the writer produces it.
            out->push_back(static_cast<uint16_t>((c & 0x1F) << 6 | (p[i + 1] & 0x3F)));
            i += 2;
        } else if ((c & 0xF0) == 0xE0) {
            if (i + 2 >= n || (p[i + 1] & 0xC0) != 0x80 || (p[i + 2] & 0xC0) != 0x80)
                return false;
            out->push_back(static_cast<uint16_t>((c & 0x0F) << 12 | (p[i + 1] & 0x3F) << 6 | (p[i + 2] & 0x3F)));
            i += 3;
        } else {
            // Stray continuation bytes and four-byte leads (F0 and up) end here. A character above
            // 0xFFFF has to arrive as two surrogates of three bytes each.
            return false;
        }
    }
    return true;
}

}  // namespace

int vmdebug_parse(const uint8_t* data, int length, VmDebugMessage* out, Refusal* why) {
    // The connection logs the closing; the parser only names the rule.
    RefusalScope scope(why);
    // Set before any return, so type becomes valid only once a whole frame is read. The other
    // fields may already be written when more bytes are needed.
    out->type = -1;
    if (!data || length < 4)
        return VMDBG_PARSE_MORE;
    ByteCursor r(data, static_cast<size_t>(length));
    if (r.u32() != kVmDebugMagic)
        return 4;
    if (length < 8)
        return VMDBG_PARSE_MORE;
    int32_t type = r.s32();
    int fixed = fixed_payload(type);
    if (fixed >= 0) {
        // The cursor is local, so an incomplete frame consumes nothing and is parsed again from
        // its magic on the next call.
        if (r.left() < static_cast<size_t>(fixed))
            return VMDBG_PARSE_MORE;
        if (type == VMDBG_FUNCTION_REPORTS) {
            out->a = r.u8();
        } else {
            // Ints the request lacks are zeroed, so a reused message keeps no old values in a, b
            // or c.
            out->a = fixed >= 4 ? r.s32() : 0;
            out->b = fixed >= 8 ? r.s32() : 0;
            out->c = fixed >= 12 ? r.s32() : 0;
        }
        out->type = type;
        return 8 + fixed;
    }
    if (type == VMDBG_IMAGE) {
        if (r.left() < 4)
            return VMDBG_PARSE_MORE;
        int32_t n = r.s32();
        // Checked before waiting for the body, so a bad length is refused at once. A negative n
        // would also turn huge in the size_t casts below.
        if (n < 0 || n > kVmDebugMaxImage) {
            refuse_quietly("image length outside 0 to the upload cap");
            return VMDBG_PARSE_BAD;
        }
        if (r.left() < static_cast<size_t>(n))
            return VMDBG_PARSE_MORE;
        const uint8_t* p = r.take(static_cast<size_t>(n));
        out->bytes.assign(p, p + n);
        out->type = type;
        return 12 + n;
    }
    if (type == VMDBG_MODIFY) {
        if (r.left() < 4)
            return VMDBG_PARSE_MORE;
        int32_t sub = r.s32();
        out->a = sub;
        if (sub == 0 || sub == 1) {
            // Sub-type 0 makes a frame of 12 + 8 = 20 bytes, sub-type 1 one of 24.
            int words = sub == 0 ? 2 : 3;
            if (r.left() < static_cast<size_t>(4 * words))
                return VMDBG_PARSE_MORE;
            out->b = r.s32();
            out->c = r.s32();
            out->d = words == 3 ? r.s32() : 0;
            out->type = type;
            return 12 + 4 * words;
        }
        if (sub == 2) {
            // Four bytes for b and two for the string's length, which with the 12 before them make
            // the 18 returned below.
            if (r.left() < 6)
                return VMDBG_PARSE_MORE;
            out->b = r.s32();
            int n = r.u16();
            if (r.left() < static_cast<size_t>(n))
                return VMDBG_PARSE_MORE;
            // decode_utf only appends, so text from an earlier message must go first.
            out->text.clear();
            if (!decode_utf(r.take(static_cast<size_t>(n)), n, &out->text)) {
                refuse_quietly("string not in the stream UTF form");
                return VMDBG_PARSE_BAD;
            }
            out->type = type;
            return 18 + n;
        }
        // Other sub-types carry nothing more and change nothing.
        out->type = type;
        return 12;
    }
    // No other type is defined, so the length of what follows is unknown
    // and nothing after it can be trusted.
    refuse_quietly("unknown request type");
    return VMDBG_PARSE_BAD;
}

void VmDebugWriter::utf(const uint16_t* units, int count) {
    std::vector<uint8_t> body;
    for (int i = 0; i < count; ++i) {
        uint16_t u = units[i];
        // Unit 0 takes two bytes, so the encoded text never contains a zero byte. 0x20AC takes
        // three: E2 82 AC.
        size_t need = u != 0 && u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        // The length prefix has 16 bits; 21,845 three-byte units fill it exactly.
        if (body.size() + need > 0xFFFF)
            break;
        if (need == 1) {
            body.push_back(static_cast<uint8_t>(u));
        } else if (need == 2) {
            body.push_back(static_cast<uint8_t>(0xC0 | u >> 6));
            body.push_back(static_cast<uint8_t>(0x80 | (u & 0x3F)));
        } else {
            body.push_back(static_cast<uint8_t>(0xE0 | u >> 12));
            body.push_back(static_cast<uint8_t>(0x80 | (u >> 6 & 0x3F)));
            body.push_back(static_cast<uint8_t>(0x80 | (u & 0x3F)));
        }
    }
    u16(static_cast<uint16_t>(body.size()));
    bytes.insert(bytes.end(), body.begin(), body.end());
}

void VmDebugWriter::utf(const std::string& latin) {
    std::vector<uint16_t> units(latin.begin(), latin.end());
    // Where char is signed, byte 0xE9 widens to 0xFFE9; the mask brings back 0x00E9.
    for (auto& u : units)
        u &= 0xFF;
    utf(units.data(), static_cast<int>(units.size()));
}

// The script debugger's wire format: the reader of the frames a debugger
// peer sends and the writer of the frames sent back. Used by the debugger
// connection (vmdebug.cpp), its tests and its fuzz target.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Refusal;

constexpr uint32_t kVmDebugMagic = 0x12345678u;
// The largest image a peer may upload; a longer length closes the connection.
constexpr int32_t kVmDebugMaxImage = 16 << 20;

enum VmDebugRequest : int32_t {
    VMDBG_RESUME = 0,
    VMDBG_READ = 2,
    VMDBG_RUN_MODE = 3,
    VMDBG_ADD_BREAKPOINT = 4,
    VMDBG_REMOVE_BREAKPOINT = 5,
    VMDBG_STACK_TRACE = 6,
    VMDBG_HEAP_LISTING = 8,
    VMDBG_STATE = 10,
    VMDBG_MODIFY = 16,
    VMDBG_FUNCTION_REPORTS = 17,
    VMDBG_IMAGE = 23,
};

// One parsed message from the peer.
struct VmDebugMessage {
    int32_t type = -1;
    int32_t a = 0, b = 0, c = 0, d = 0;  // the payload's ints in order (modify: a is the sub-type)
    std::vector<uint16_t> text;          // modify sub-type 2: the string's UTF-16 units
    std::vector<uint8_t> bytes;          // image
};

// What vmdebug_parse found at the start of the bytes.
enum : int {
    VMDBG_PARSE_BAD = -1,   // a frame no peer may send: the connection is closed
    VMDBG_PARSE_MORE = 0,   // not yet complete
};

// Parses one frame from the start of data. Returns the bytes consumed: 4
// for a word that is not the magic (it is skipped, type stays -1), the
// frame's length for a whole frame (out filled), VMDBG_PARSE_MORE while it
// is incomplete, VMDBG_PARSE_BAD for an unknown type, a length outside
// 0..kVmDebugMaxImage or a malformed string; *why, when given, then names
// which (and is cleared otherwise).
int vmdebug_parse(const uint8_t* data, int length, VmDebugMessage* out, Refusal* why = nullptr);

// Builds frames and the handshake, big-endian.
class VmDebugWriter {
public:
    void begin(int32_t type) {
        u32(kVmDebugMagic);
        u32(static_cast<uint32_t>(type));
    }
    void u8(uint8_t v) { bytes.push_back(v); }
    void u16(uint16_t v) {
        u8(static_cast<uint8_t>(v >> 8));
        u8(static_cast<uint8_t>(v));
    }
    void u32(uint32_t v) {
        u16(static_cast<uint16_t>(v >> 16));
        u16(static_cast<uint16_t>(v));
    }
    void s32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    // The stream UTF form; text past 65,535 encoded bytes is cut at a unit.
    void utf(const uint16_t* units, int count);
    void utf(const std::string& latin);
    std::vector<uint8_t> bytes;
};

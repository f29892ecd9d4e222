// The script VM's instruction set: one list that the opcode enum, the names,
// the loader's operand decoding and the interpreter's dispatch table are all
// generated from. Used by the loader, the interpreter and the test assembler.
#pragma once

#include <array>
#include <cstdint>

// Operand kinds, one letter per operand in the order they follow the opcode:
//   b  signed byte            h  16-bit big-endian      i  32-bit big-endian
//   a  unsigned byte (argument count, has-result flag)
//   L  4-byte local offset    S  4-byte static operand
//   j  16-bit jump offset from the function start
//   c  16-bit function id (module << 12 | index)
// The two switches carry tables of their own ("*"); their length comes from
// the table header.
//
// X(name, code, operands, pops, pushes, flags)
// pops/pushes are the words the instruction reads off and leaves on the
// stack; the interpreter checks exactly these against the frame floor and the
// stack end. -1 marks an instruction whose stack effect depends on its
// operands or on the callee (calls, returns, system calls).
#define KAVRO_VM_OPCODES(X)                                              \
    X(OP_ADD, 1, "", 2, 1, 0)                                            \
    X(OP_SUB, 2, "", 2, 1, 0)                                            \
    X(OP_MUL, 3, "", 2, 1, 0)                                            \
    X(OP_DIV, 4, "", 2, 1, 0)                                            \
    X(OP_REM, 5, "", 2, 1, 0)                                            \
    X(OP_LAND, 6, "", 2, 1, 0)                                           \
    X(OP_LOR, 7, "", 2, 1, 0)                                            \
    X(OP_AND, 8, "", 2, 1, 0)                                            \
    X(OP_OR, 9, "", 2, 1, 0)                                             \
    X(OP_SHL, 10, "", 2, 1, 0)                                           \
    X(OP_SHR, 11, "", 2, 1, 0)                                           \
    X(OP_INC_STATIC, 12, "S", 0, 0, 0)                                   \
    X(OP_PUSH_STATIC_PLUS, 13, "Sb", 0, 1, 0)                            \
    X(OP_PUSH_STATIC_MINUS, 14, "Sb", 0, 1, 0)                           \
    X(OP_EQ, 17, "", 2, 1, 0)                                            \
    X(OP_GT, 18, "", 2, 1, 0)                                            \
    X(OP_LT, 19, "", 2, 1, 0)                                            \
    X(OP_EQ_BYTE, 20, "b", 1, 1, 0)                                      \
    X(OP_GT_BYTE, 21, "b", 1, 1, 0)                                      \
    X(OP_LT_BYTE, 22, "b", 1, 1, 0)                                      \
    X(OP_NE_BYTE, 23, "b", 1, 1, 0)                                      \
    X(OP_INC_LOCAL, 24, "L", 0, 0, 0)                                    \
    X(OP_PUSH_LOCAL_PLUS, 25, "Lb", 0, 1, 0)                             \
    X(OP_PUSH_LOCAL_MINUS, 26, "Lb", 0, 1, 0)                            \
    X(OP_PUSH_LOCAL, 27, "L", 0, 1, 0)                                   \
    X(OP_STORE_LOCAL, 28, "L", 1, 0, 0)                                  \
    X(OP_PICK, 29, "b", 0, 1, 0)                                         \
    X(OP_JUMP, 33, "j", 0, 0, VMF_JUMP | VMF_NO_FALLTHROUGH)             \
    X(OP_JUMP_IF_TRUE, 34, "j", 1, 0, VMF_JUMP)                          \
    X(OP_JUMP_IF_FALSE, 35, "j", 1, 0, VMF_JUMP)                         \
    X(OP_CALL, 36, "ac", -1, -1, VMF_CALL)                               \
    X(OP_RETURN, 37, "", -1, -1, VMF_NO_FALLTHROUGH)                     \
    X(OP_RETURN_VALUE, 38, "", -1, -1, VMF_NO_FALLTHROUGH)               \
    X(OP_SYSCALL, 39, "haa", -1, -1, 0)                                  \
    X(OP_LOAD_ELEM_CONST, 40, "b", 1, 1, 0)                              \
    X(OP_STORE_ELEM_CONST, 41, "b", 2, 0, 0)                             \
    X(OP_LOAD_INT_ELEM_CONST, 42, "b", 1, 1, 0)                          \
    X(OP_STORE_INT_ELEM_CONST, 43, "b", 2, 0, 0)                         \
    X(OP_TABLE_SWITCH, 44, "*", 1, 0, VMF_SWITCH | VMF_NO_FALLTHROUGH)   \
    X(OP_LOOKUP_SWITCH, 45, "*", 1, 0, VMF_SWITCH | VMF_NO_FALLTHROUGH)  \
    X(OP_CALL_INDIRECT, 46, "a", -1, -1, VMF_CALL)                       \
    X(OP_LOAD_INDIRECT, 49, "", 1, 1, 0)                                 \
    X(OP_STORE_INDIRECT, 50, "", 2, 0, 0)                                \
    X(OP_PUSH_INT, 51, "i", 0, 1, 0)                                     \
    X(OP_PUSH_SHORT, 52, "h", 0, 1, 0)                                   \
    X(OP_PUSH_BYTE, 53, "b", 0, 1, 0)                                    \
    X(OP_LOAD_ELEM, 54, "", 2, 1, 0)                                     \
    X(OP_STORE_ELEM, 55, "", 3, 0, 0)                                    \
    X(OP_NEW_ARRAY, 56, "b", 1, 1, 0)                                    \
    X(OP_FREE, 57, "", 1, 0, 0)                                          \
    X(OP_NEW_INT_ARRAY, 58, "h", 0, 1, 0)                                \
    X(OP_LOAD_INT_ELEM, 59, "", 2, 1, 0)                                 \
    X(OP_STORE_INT_ELEM, 60, "", 3, 0, 0)                                \
    X(OP_PUSH_STATIC, 61, "S", 0, 1, 0)                                  \
    X(OP_STORE_STATIC, 62, "S", 1, 0, 0)                                 \
    X(OP_PUSH_FUNCTION, 63, "h", 0, 1, 0)                                \
    X(OP_PUSH_LOCALS3, 65, "LLL", 0, 3, 0)                               \
    X(OP_PUSH_LOCALS2, 66, "LL", 0, 2, 0)                                \
    X(OP_PUSH_BYTES2, 67, "bb", 0, 2, 0)                                 \
    X(OP_PUSH_BYTE_LOCAL, 68, "bL", 0, 2, 0)                             \
    X(OP_PUSH_LOCAL_BYTE, 69, "Lb", 0, 2, 0)                             \
    X(OP_SYSCALL_TO_LOCAL, 70, "haaL", -1, -1, 0)                        \
    X(OP_PUSH_LOCAL_INT_ELEM, 71, "Lb", 0, 1, 0)                         \
    X(OP_PUSH_BYTE_LOCAL_INT_ELEM, 72, "bLb", 0, 2, 0)                   \
    X(OP_LOAD_ELEM_PLUS_LOCAL, 73, "L", 2, 1, 0)                         \
    X(OP_LOAD_ELEM_AT_LOCAL, 74, "L", 1, 1, 0)

// Fused instructions of the loader's execution copy of the code (never in
// an image): where an image has one of these sequences, the copy's first
// opcode byte is replaced by the fused one, whose handler does the work of
// the whole sequence at once. The other bytes stay, so a jump into the
// middle of a sequence runs the plain instructions.
// X(name, code, first, second, third or 0)
#define KAVRO_VM_FUSED(X)                                                        \
    X(FUSED_LOCALS2_ADD_STORE, 200, OP_PUSH_LOCALS2, OP_ADD, OP_STORE_LOCAL, 0)      \
    X(FUSED_LOCALS2_SUB_STORE, 201, OP_PUSH_LOCALS2, OP_SUB, OP_STORE_LOCAL, 0)      \
    X(FUSED_LOCALS2_LT_JT, 202, OP_PUSH_LOCALS2, OP_LT, OP_JUMP_IF_TRUE, 0)          \
    X(FUSED_LOCALS2_LT_JF, 203, OP_PUSH_LOCALS2, OP_LT, OP_JUMP_IF_FALSE, 0)         \
    X(FUSED_LOCALS2_GT_JT, 204, OP_PUSH_LOCALS2, OP_GT, OP_JUMP_IF_TRUE, 0)          \
    X(FUSED_LOCALS2_GT_JF, 205, OP_PUSH_LOCALS2, OP_GT, OP_JUMP_IF_FALSE, 0)         \
    X(FUSED_LOCALS2_EQ_JT, 206, OP_PUSH_LOCALS2, OP_EQ, OP_JUMP_IF_TRUE, 0)          \
    X(FUSED_LOCALS2_EQ_JF, 207, OP_PUSH_LOCALS2, OP_EQ, OP_JUMP_IF_FALSE, 0)         \
    X(FUSED_LOCAL_LTB_JT, 208, OP_PUSH_LOCAL, OP_LT_BYTE, OP_JUMP_IF_TRUE, 0)        \
    X(FUSED_LOCAL_LTB_JF, 209, OP_PUSH_LOCAL, OP_LT_BYTE, OP_JUMP_IF_FALSE, 0)       \
    X(FUSED_LOCAL_GTB_JT, 210, OP_PUSH_LOCAL, OP_GT_BYTE, OP_JUMP_IF_TRUE, 0)        \
    X(FUSED_LOCAL_GTB_JF, 211, OP_PUSH_LOCAL, OP_GT_BYTE, OP_JUMP_IF_FALSE, 0)       \
    X(FUSED_LOCAL_EQB_JT, 212, OP_PUSH_LOCAL, OP_EQ_BYTE, OP_JUMP_IF_TRUE, 0)        \
    X(FUSED_LOCAL_EQB_JF, 213, OP_PUSH_LOCAL, OP_EQ_BYTE, OP_JUMP_IF_FALSE, 0)       \
    X(FUSED_LOCAL_NEB_JT, 214, OP_PUSH_LOCAL, OP_NE_BYTE, OP_JUMP_IF_TRUE, 0)        \
    X(FUSED_LOCAL_NEB_JF, 215, OP_PUSH_LOCAL, OP_NE_BYTE, OP_JUMP_IF_FALSE, 0)       \
    X(FUSED_LOCALS2_LOAD_INT, 216, OP_PUSH_LOCALS2, OP_LOAD_INT_ELEM, 0, 0)           \
    X(FUSED_LOCAL_LOCALS2_STORE_INT, 217, OP_PUSH_LOCAL, OP_PUSH_LOCALS2, OP_STORE_INT_ELEM, 0) \
    X(FUSED_INC_LOCALS2_LT_JT, 218, OP_INC_LOCAL, OP_PUSH_LOCALS2, OP_LT, OP_JUMP_IF_TRUE)

enum VmFusedOpcode : uint8_t {
#define KAVRO_VM_FUSED_ENUM(name, code, first, second, third, fourth) name = code,
    KAVRO_VM_FUSED(KAVRO_VM_FUSED_ENUM)
#undef KAVRO_VM_FUSED_ENUM
};

// Flags of an opcode.
enum VmOpFlags : uint8_t {
    VMF_JUMP = 1,             // one "j" operand: a target inside the function
    VMF_CALL = 2,             // transfers to another function and comes back
    VMF_SWITCH = 4,           // table or lookup switch
    VMF_NO_FALLTHROUGH = 8,   // never continues with the next instruction
};

enum VmOpcode : uint8_t {
#define KAVRO_VM_OP_ENUM(name, code, operands, pops, pushes, flags) name = code,
    KAVRO_VM_OPCODES(KAVRO_VM_OP_ENUM)
#undef KAVRO_VM_OP_ENUM
};

// One past the highest opcode; every byte at or above it is undefined.
constexpr int kVmOpcodeLimit = 75;

// Width in bytes of one operand kind.
constexpr int vm_operand_width(char kind) {
    return kind == 'b' || kind == 'a' ? 1 : kind == 'h' || kind == 'j' || kind == 'c' ? 2 : kind == 'i' || kind == 'L' || kind == 'S' ? 4 : 0;
}

// Length of a fixed-length instruction from its operand letters; 0 for the
// switches, whose length the table header gives.
constexpr int vm_operands_length(const char* operands) {
    return *operands == '*' ? -1 : *operands == 0 ? 0 : vm_operand_width(*operands) + vm_operands_length(operands + 1);
}

struct VmOpInfo {
    const char* name;      // null for an undefined opcode
    const char* operands;  // operand letters (see above)
    uint8_t length;        // whole instruction in bytes; 0 for the switches
    int8_t pops;
    int8_t pushes;
    uint8_t flags;
};

constexpr std::array<VmOpInfo, 256> vm_build_op_info() {
    std::array<VmOpInfo, 256> t{};
#define KAVRO_VM_OP_INFO(name, code, operands, pops, pushes, flags)                                      \
    t[code] = VmOpInfo{#name, operands,                                                                  \
                       static_cast<uint8_t>(vm_operands_length(operands) < 0 ? 0                         \
                                                                             : 1 + vm_operands_length(operands)), \
                       static_cast<int8_t>(pops), static_cast<int8_t>(pushes), static_cast<uint8_t>(flags)};
    KAVRO_VM_OPCODES(KAVRO_VM_OP_INFO)
#undef KAVRO_VM_OP_INFO
    return t;
}

// Indexed by opcode byte; undefined entries have a null name.
inline constexpr std::array<VmOpInfo, 256> kVmOpInfo = vm_build_op_info();

// The lengths the instruction set fixes, checked against the list at build time.
static_assert(kVmOpInfo[OP_PUSH_LOCALS3].length == 13, "PUSH_LOCALS3 is 13 bytes");
static_assert(kVmOpInfo[OP_SYSCALL_TO_LOCAL].length == 9, "SYSCALL_TO_LOCAL is 9 bytes");
static_assert(kVmOpInfo[OP_PUSH_BYTE_LOCAL_INT_ELEM].length == 7, "PUSH_BYTE_LOCAL_INT_ELEM is 7 bytes");
static_assert(kVmOpInfo[OP_CALL].length == 4 && kVmOpInfo[OP_SYSCALL].length == 5, "call lengths");
static_assert(kVmOpInfo[OP_TABLE_SWITCH].length == 0 && kVmOpInfo[15].name == nullptr, "switches, gaps");

// The name of an opcode ("OP_ADD"), or null when the byte is undefined.
const char* vm_opcode_name(int opcode);
// The opcode of a name, or -1.
int vm_opcode_by_name(const char* name);

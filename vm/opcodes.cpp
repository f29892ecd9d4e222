// Opcode names, looked up by the test assembler and in log lines.
#include "vm/opcodes.h"

#include <cstring>

const char* vm_opcode_name(int opcode) {
    if (opcode < 0 || opcode > 255)
        return nullptr;
    return kVmOpInfo[opcode].name;
}

int vm_opcode_by_name(const char* name) {
    if (!name)
        return -1;
    for (int i = 0; i < 256; ++i)
        if (kVmOpInfo[i].name && std::strcmp(kVmOpInfo[i].name, name) == 0)
            return i;
    return -1;
}

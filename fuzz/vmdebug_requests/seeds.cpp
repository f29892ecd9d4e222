// Seed corpus for the script debugger's request handlers: every request
// type with addresses of stack words, statics and heap handles, an image
// sent again, frames cut short and words before the magic.
#include <cstdio>
#include <string>
#include <vector>

#include "vm/debug/vmdebug.h"
#include "vm/debug/wire.h"
#include "tools/seedfile.h"

namespace {

void save(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    fixtures::write_seed(dir, name, bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    VmDebugWriter all;
    // Reads of a stack word, statics (plain and as a handle), a far address.
    for (int32_t address : {static_cast<int32_t>(0x80000000u), 1, 2, 0x40000002, 0x7FFFFFFF}) {
        all.begin(VMDBG_READ);
        all.s32(address);
    }
    for (int type : {VMDBG_STACK_TRACE, VMDBG_HEAP_LISTING, VMDBG_STATE})
        all.begin(type);
    all.begin(VMDBG_MODIFY);  // a word
    all.s32(0);
    all.s32(1);
    all.s32(5);
    all.begin(VMDBG_MODIFY);  // an int array element
    all.s32(1);
    all.s32(1);
    all.s32(0);
    all.s32(9);
    all.begin(VMDBG_MODIFY);  // a string constant
    all.s32(2);
    all.s32(static_cast<int32_t>(0x80000000u));
    all.utf(std::string("other"));
    all.begin(VMDBG_FUNCTION_REPORTS);
    all.u8(1);
    save(dir, "every_type", all.bytes);

    // Breakpoints in the loop and the callee, then steps.
    VmDebugWriter stops;
    for (int function : {0, 1}) {
        stops.begin(VMDBG_ADD_BREAKPOINT);
        stops.s32(function);
        stops.s32(0);
        stops.s32(6);
    }
    stops.begin(VMDBG_REMOVE_BREAKPOINT);
    stops.s32(1);
    stops.s32(0);
    stops.s32(6);
    for (int mode : {VMDBG_MODE_STEP_OVER, VMDBG_MODE_STEP_OUT, VMDBG_MODE_STOP}) {
        stops.begin(VMDBG_RUN_MODE);
        stops.s32(mode);
        stops.begin(VMDBG_STATE);
        stops.begin(VMDBG_RESUME);
        stops.s32(0);
    }
    save(dir, "stops", stops.bytes);

    // An image sent again, a short one, and one that is not an image.
    VmDebugWriter images;
    images.begin(VMDBG_IMAGE);
    images.s32(3);
    images.u8(1);
    images.u8(2);
    images.u8(3);
    images.begin(VMDBG_IMAGE);
    images.s32(0);
    save(dir, "images", images.bytes);

    std::vector<uint8_t> cut(all.bytes.begin(), all.bytes.begin() + 30);
    save(dir, "cut", cut);
    std::vector<uint8_t> garbage = {1, 2, 3, 4, 0xDE, 0xAD, 0xBE, 0xEF};
    garbage.insert(garbage.end(), all.bytes.begin(), all.bytes.begin() + 24);
    save(dir, "garbage_first", garbage);
    return 0;
}

// Seed corpus for the script debugger's frame reader: every request type,
// frames run together, a frame cut short and words before the magic.
#include <cstdio>
#include <string>
#include <vector>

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
    // One writer gathers every frame, so the bytes run together and the later files can take
    // prefixes of them.
    VmDebugWriter all;
    for (int type : {0, 2, 3}) {
        all.begin(type);
        all.s32(7);
    }
    for (int type : {4, 5}) {
        all.begin(type);
        all.s32(1);
        all.s32(0);
        all.s32(4);
    }
    for (int type : {6, 8, 10})
        all.begin(type);
    all.begin(16);
    all.s32(0);
    all.s32(1);
    all.s32(2);
    // Type 16 appears three times because its first word changes what follows: two numbers after
    // 0, three after 1, a number and a text after 2.
    all.begin(16);
    all.s32(1);
    all.s32(0x30020);
    all.s32(0);
    all.s32(5);
    all.begin(16);
    all.s32(2);
    all.s32(0x20);
    all.utf(std::string("text"));
    all.begin(17);
    all.u8(1);
    all.begin(23);
    // The count matches the three bytes after it.
    all.s32(3);
    all.u8(1);
    all.u8(2);
    all.u8(3);
    save(dir, "every_type", all.bytes);
    // The number bodies written first already exceed 30 bytes, so this range stays inside the
    // buffer.
    std::vector<uint8_t> cut(all.bytes.begin(), all.bytes.begin() + 30);
    save(dir, "cut", cut);
    // Eight bytes of junk come first, so the reader must skip them to reach the real frames.
    std::vector<uint8_t> garbage = {1, 2, 3, 4, 0xDE, 0xAD, 0xBE, 0xEF};
    garbage.insert(garbage.end(), all.bytes.begin(), all.bytes.begin() + 24);
    save(dir, "garbage_first", garbage);
    return 0;
}

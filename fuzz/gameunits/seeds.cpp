// Seed corpus for the older unit list: whole lists, a cut entry, a broken
// name, and a building record.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/seedfile.h"

namespace {

struct Wire {
    std::vector<uint8_t> b;
    explicit Wire(int type) { s16(type); }
    Wire& u8(int v) {
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Wire& s16(int v) { return u8(v >> 8).u8(v); }
    Wire& s32(int v) { return s16(v >> 16).s16(v); }
    Wire& unit(int id, const std::string& name) {
        s32(1).s32(id).u8(0).s16(static_cast<int>(name.size()));
        for (char c : name)
            u8(c);
        return s32(10).s32(20).s16(44).s32(0);
    }
};

void save(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    fixtures::write_seed(dir, name, bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    save(dir, "units", Wire(0).u8(2).unit(1, "Ab").unit(2, "C").b);
    save(dir, "cut", Wire(0).u8(3).unit(1, "Ab").s32(1).s32(2).u8(0).s16(5).u8('x').b);
    save(dir, "utf16", Wire(0).u8(1).s32(1).s32(3).u8(0).s16(0x8003).u8(0).u8('A').u8(0).s32(1).s32(2).s16(3).s32(0).b);
    save(dir, "build", Wire(0).s32(7).s32(9).b);
    return 0;
}

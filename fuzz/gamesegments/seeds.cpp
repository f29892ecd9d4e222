// Seed corpus for the sprite-message readers: one segment of each type the
// game world reads, whole and cut short, and a farm message.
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
    Wire& npc(int id) { return s32(id).s32(1).u8(2).s32(3).s16(4).s32(5).s32(6).s32(7); }
};

void save(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    fixtures::write_seed(dir, name, bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    save(dir, "npc", Wire(1643).s16(0).s16(2).npc(1).npc(2).s32(9).b);
    save(dir, "npc_cut", Wire(6).s16(0).s16(127).npc(1).s16(1).b);
    save(dir, "npcs", Wire(1644).u8(2).s16(0).s16(1).npc(1).s16(0).s16(1).npc(2).b);
    save(dir, "move", Wire(1639).s32(5).s16(-1).s16(2).b);
    save(dir, "moves", Wire(1640).u8(2).s32(1).s16(1).s16(1).s32(2).s16(2).s16(2).b);
    save(dir, "remove", Wire(1641).s32(5).b);
    save(dir, "removes", Wire(1642).u8(2).s32(1).s32(2).b);
    save(dir, "update", Wire(1646).s32(5).s32(0).b);
    save(dir, "hpmp", Wire(1648).s32(5).u8(100).u8(50).b);
    save(dir, "error", Wire(0xFFFF).s32(1).s16(2).s16(1).u8('e').b);
    save(dir, "farm", Wire(900).s32(2).s32(1).u8(1).u8(2).u8(3).s32(800).s32(0).s32(13).u8(0).b);
    return 0;
}

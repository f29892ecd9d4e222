// Seed corpus for the sprite-message readers: one segment of each type the
// game world reads, whole and cut short, and a farm message.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/ctnwriter.h"
#include "tools/seedfile.h"

namespace {

using fixtures::BeWriter;

// A segment of the given type, its fields to follow.
BeWriter segment(int type) {
    BeWriter w;
    w.u16(type);
    return w;
}

// The NPC record of the sprite messages.
BeWriter& npc(BeWriter& w, int id) { return w.u32(id).u32(1).u8(2).u32(3).u16(4).u32(5).u32(6).u32(7); }

void save(const std::string& dir, const std::string& name, const BeWriter& w) {
    fixtures::write_seed(dir, name, w.data());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    save(dir, "npc", npc(npc(segment(1643).u16(0).u16(2), 1), 2).u32(9));
    save(dir, "npc_cut", npc(segment(6).u16(0).u16(127), 1).u16(1));
    save(dir, "npcs", npc(npc(segment(1644).u8(2).u16(0).u16(1), 1).u16(0).u16(1), 2));
    save(dir, "move", segment(1639).u32(5).u16(-1).u16(2));
    save(dir, "moves", segment(1640).u8(2).u32(1).u16(1).u16(1).u32(2).u16(2).u16(2));
    save(dir, "remove", segment(1641).u32(5));
    save(dir, "removes", segment(1642).u8(2).u32(1).u32(2));
    save(dir, "update", segment(1646).u32(5).u32(0));
    save(dir, "hpmp", segment(1648).u32(5).u8(100).u8(50));
    save(dir, "error", segment(0xFFFF).u32(1).u16(2).u16(1).u8('e'));
    save(dir, "farm", segment(900).u32(2).u32(1).u8(1).u8(2).u8(3).u32(800).u32(0).u32(13).u8(0));
    return 0;
}

// Seed corpus for the older unit list: whole lists, a cut entry, a broken
// name, and a building record.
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

BeWriter& unit(BeWriter& w, int id, const std::string& name) {
    w.u32(1).u32(id).u8(0).utf(name);
    return w.u32(10).u32(20).u16(44).u32(0);
}

void save(const std::string& dir, const std::string& name, const BeWriter& w) {
    fixtures::write_seed(dir, name, w.data());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    BeWriter units = segment(0);
    units.u8(2);
    unit(unit(units, 1, "Ab"), 2, "C");
    save(dir, "units", units);
    BeWriter cut = segment(0);
    cut.u8(3);
    unit(cut, 1, "Ab").u32(1).u32(2).u8(0).u16(5).u8('x');
    save(dir, "cut", cut);
    save(dir, "utf16", segment(0).u8(1).u32(1).u32(3).u8(0).u16(0x8003).u8(0).u8('A').u8(0).u32(1).u32(2).u16(3).u32(0));
    save(dir, "build", segment(0).u32(7).u32(9));
    return 0;
}

// Seed corpus for the resource-point reply reader: replies to the pending
// request with points of each picture form, a stale reply, negative and
// oversized counts, and replies cut inside an entry.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/ctnwriter.h"
#include "tools/seedfile.h"

namespace {

using fixtures::BeWriter;

// A reply of type 74 to request id, with count points to follow.
BeWriter reply(int id, int count) {
    BeWriter w;
    w.u16(74).u32(id).u16(count);
    return w;
}

BeWriter& point(BeWriter& w, int x, int y, const std::string& picture, int level, int end, int owner) {
    return w.u32(x).u32(y).utf(picture).u8(1).u8(level).u32(end).u32(owner);
}

// Saves the bytes, the last cut of them left off.
void save(const std::string& dir, const std::string& name, const BeWriter& w, size_t cut = 0) {
    fixtures::Bytes bytes = w.data();
    if (cut && cut < bytes.size())
        bytes.resize(bytes.size() - cut);
    fixtures::write_seed(dir, name, bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    const int id = 1234;
    BeWriter points = reply(id, 3);
    point(point(point(points, 20, 21, "1,2", 3, 5000, 7), 22, 22, "3", 4, 900, 8), 1, 1, "", -1, 5000, 7);
    save(dir, "points", points);
    BeWriter stale = reply(id - 1, 1);
    save(dir, "stale", point(stale, 20, 21, "2,3", 3, 5000, 7));
    BeWriter negative = reply(id, -1);
    save(dir, "negative", point(negative, 20, 21, "2,3", 3, 5000, 7));
    BeWriter oversized = reply(id, 32767);
    save(dir, "oversized", point(oversized, 20, 21, "0,9", 3, 5000, 7));
    BeWriter cut = reply(id, 2);
    point(point(cut, 20, 21, "2,3", 3, 5000, 7), 5, 5, "1,1", 2, 1, 1);
    save(dir, "cut", cut, 5);
    BeWriter many = reply(id, 20);
    for (int i = 0; i < 20; ++i)
        point(many, i, i, std::to_string(i % 5) + "," + std::to_string(i), i, 1000 + i, i % 3);
    save(dir, "many", many);
    return 0;
}

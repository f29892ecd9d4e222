// Seed corpus for the equipment-set reader: files with pictures, animation
// sets and entry blocks in several orders, made by our own writers.
#include <cstdio>
#include <string>

#include "tools/epwriter.h"
#include "tools/rukwriter.h"
#include "tools/seedfile.h"

using namespace fixtures;

namespace {

void save(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    fixtures::write_seed(dir, name, bytes);
}

Bytes picture() {
    RukPlainDesc s;
    s.form = 'U';
    s.variant = 'K';
    s.palettes = {{0x00000000u, 0xFFFF0000u}};
    RukFrameDesc f;
    f.width = 4;
    f.height = 3;
    // One byte for each pixel, 4 x 3 = 12; all hold 1, the second and last index of the two-colour
    // palette.
    f.data.assign(12, 1);
    s.frames = {f, f};
    return ruk_write_plain(s);
}

Bytes animation() {
    CtnDesc s;
    s.version = 2;
    s.frames = {{{0, 0, 0, 0, 0}}, {{0, 1, 0, 2, 2}}};
    s.animates = {{{0, 0, 0, 3}, {1, 1, 1, 2}}, {{1, 0, 0, 4}}};
    s.imageNames = {"pieces"};
    // Two hook entries, one for each of the two frames above.
    s.chunks = {{"HOOK", chunk_hook({{"hand", {{1, 3, 4, 1045}, {1, 5, 6, 45}}}})}};
    return ctn_write(s);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    // The name "body" comes twice, first with three values and then with none, so a repeated name
    // and an empty list both reach the reader.
    const Bytes entries = ep_entry_block({{"body", 7, {0, 1, 255}}, {"other", 200, {1}}, {"body", 3, {}}});
    EpDesc full;
    full.items = {{"a.ruk", 0, picture()}, {"a.ctn", 1, animation()}, {"a.eqpc", 0, entries}};
    save(dir, "full.ep", ep_write(full));
    // Starts as a copy of the full file, so the items run picture, set, entries, set, entries.
    EpDesc twoSets = full;
    twoSets.items.push_back({"b.ctn", 0, animation()});
    twoSets.items.push_back({"b.eqpc", 0, entries});
    save(dir, "two_sets.ep", ep_write(twoSets));
    // Here the entry block stands alone, with no animation set before it.
    EpDesc early;
    early.items = {{"first", 0, entries}};
    save(dir, "entries_only.ep", ep_write(early));
    save(dir, "empty.ep", ep_write(EpDesc{}));
    return 0;
}

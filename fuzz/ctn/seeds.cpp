// Seed corpus for the animation-set reader: sets of every version with every
// chunk, and body files, made by our own writer.
#include <cstdio>
#include <string>

#include "tools/ctnwriter.h"
#include "tools/seedfile.h"

using namespace fixtures;

namespace {

void save(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    fixtures::write_seed(dir, name, bytes);
}

// Builds one description for any version; here the version sets just its own field and the flag
// given to chunk_edge, which is true for version 2 alone.
CtnDesc desc(int version) {
    CtnDesc s;
    s.version = version;
    // The frames hold two, one and no pieces, so the corpus has an empty frame; "hand" in the HOOK
    // chunk has one entry for each of the three.
    s.frames = {{{0, 1, 0, 1, 2}, {1, 2, 2, -3, 4}}, {{0, 3, 5, 5, -6}}, {}};
    s.animates = {{{0, 4, -2, 2}, {1, -5, 7, 3}}, {{2, 0, 0, 1}}};
    s.imageNames = {"a", "b"};
    // target.cpp asks for hook points by the name "hand", so renaming it here would leave that
    // lookup without a match in these seeds.
    s.chunks = {
        {"EDGE", chunk_edge({{2, -1, 10, {{-5, 5}, {0, 8}}}}, version == 2)},
        {"HEAD", chunk_head(0, 3, -4, 20, 22)},
        {"CACT", chunk_cact({{"walk", 0}, {"stay", 1}})},
        {"HOOK", chunk_hook({{"hand", {{1, 3, 4, 10}, {0}, {1, -1, -2, 300}}}})},
        {"PTFM", chunk_ptfm({{1, 2, 3, 4}}, {{0, 0, 30, 50, 150, 0x80FF0000u}})},
        {"AFTF", chunk_aftf({{0, 0, 1, 300, 6, 20, 90, 110, 0xFF00FF00u},
                             {0, 1, 0, 100, 2, 0, 100, 100, 0xFFFFFFFFu}})},
        {"ZZZZ", Bytes(8, 0x41)},
    };
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    for (int v = 0; v < 4; ++v) {
        save(dir, "set_v" + std::to_string(v), ctn_write(desc(v)));
        // Changes a copy, and leaves out the chunk count as well as the chunks.
        CtnDesc plain = desc(v);
        plain.chunks.clear();
        plain.writeChunkCount = false;
        save(dir, "plain_v" + std::to_string(v), ctn_write(plain));
    }
    BodyLayoutDesc layout;
    layout.hooks = 2;
    layout.wide = true;
    // Each frame lists two entries, as many as layout.hooks announces.
    layout.frames = {{{7, 1, 2, 0}, {200, -3, 4, 5}}, {{7, 5, 6, 0}, {200, 7, 8, 0}}, {{7, 0, 0, 1}, {200, 0, 0, 1}}};
    save(dir, "body", ak_write(body_layout_write(layout), ctn_write(desc(3)), {}, false));
    return 0;
}

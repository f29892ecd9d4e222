// Seed corpus for the PNG decoder: small pictures of every accepted colour
// type and depth under several filters, and a few of the refused kinds. Each
// file gets a leading byte 1 (the target then repairs CRCs after mutation).
#include <png.h>

#include <cstdio>
#include <string>

#include "tools/pngfixture.h"

using fixtures::Bytes;
using fixtures::PngDesc;

namespace {

void save(const std::string& dir, const std::string& name, const Bytes& png) {
    std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
    if (!f)
        return;
    std::fputc(1, f);
    std::fwrite(png.data(), 1, png.size(), f);
    std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    struct Kind {
        int type, depth;
        bool interlace;
    } kinds[] = {{3, 1, false}, {3, 2, false}, {3, 4, false}, {3, 8, false}, {4, 8, false},
                 {6, 8, false}, {0, 8, false}, {2, 8, false}, {6, 16, false}, {6, 8, true}};
    int n = 0;
    for (const Kind& k : kinds)
        for (int filters : {PNG_FILTER_NONE, PNG_ALL_FILTERS}) {
            if (k.type == 3 && filters != PNG_FILTER_NONE)
                continue;
            PngDesc s;
            s.width = 13;
            s.height = 7;
            s.colourType = k.type;
            s.depth = k.depth;
            s.interlace = k.interlace;
            s.filters = filters;
            int entries = k.type == 3 ? (1 << k.depth) : 0;
            if (k.type == 3) {
                s.palette = fixtures::sample_palette(entries > 16 ? 16 : entries);
                s.trns = {0, 100};
            }
            s.samples = fixtures::sample_samples(13, 7, k.type, k.depth, static_cast<uint32_t>(n + 1),
                                                 entries > 16 ? 16 : (entries ? entries : 256));
            save(dir, "png" + std::to_string(n++), fixtures::png_write(s));
        }
    return 0;
}

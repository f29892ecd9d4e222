// Writes the image-set fuzzer's seed corpus with our own writers: a PNG, a
// palette image of two palettes, a merge image, a compressed texture and a
// side-file set, each behind the knob byte the target reads first.
#include <cstdio>
#include <string>

#include "tools/pngfixture.h"
#include "tools/rukwriter.h"

namespace {

void save(const std::string& dir, const char* name, uint8_t knobs, const fixtures::Bytes& bytes) {
    if (std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb")) {
        std::fputc(knobs, f);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

fixtures::Bytes png(int w, int h) {
    fixtures::PngDesc s;
    s.width = w;
    s.height = h;
    s.colourType = 6;
    s.samples = fixtures::sample_samples(w, h, 6, 8);
    return fixtures::png_write(s);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    save(dir, "png_grid", 0x80 | 0x20 | 0x05, png(16, 8));
    save(dir, "png_gray", 0x10, png(5, 3));
    fixtures::RukPlainDesc plain;
    plain.palettes = {{0xFFFF0000u, 0xFF00FF00u}, {0xFF0000FFu, 0xFFFFFFFFu}};
    for (int f = 0; f < 3; ++f) {
        fixtures::RukFrameDesc fr;
        fr.width = 2 + f;
        fr.height = 2;
        fr.data.assign(static_cast<size_t>(fr.width * 2), static_cast<uint8_t>(f & 1));
        plain.frames.push_back(fr);
    }
    save(dir, "palette", 0x10, fixtures::ruk_write_plain(plain));
    fixtures::RukMergeDesc merge;
    merge.pngs = {png(12, 6), png(8, 8)};
    merge.records = {{0, 1, 1, 4, 4}, {1, 0, 0, 8, 8}};
    save(dir, "merge", 0x40, fixtures::ruk_write_merge(merge));
    fixtures::RukTextureDesc tex;
    tex.width = 8;
    tex.height = 8;
    tex.rects = {{0, 0, 8, 8}};
    tex.data = fixtures::Bytes(48, 0x22);
    save(dir, "compressed", 0x10, fixtures::ruk_write_texture(tex));
    // A side-file set: its length, a kind-3 side file of two entries, a PNG.
    fixtures::Bytes side = {3, 0, 2, 0, 1, 0x80, 0x08};
    for (int i = 0; i < 64; ++i)
        side.push_back(static_cast<uint8_t>(i));
    side.insert(side.end(), {1, 1, 0});
    fixtures::Bytes withSide = {0, static_cast<uint8_t>(side.size())};
    withSide.insert(withSide.end(), side.begin(), side.end());
    const fixtures::Bytes picture = png(4, 4);
    withSide.insert(withSide.end(), picture.begin(), picture.end());
    save(dir, "side_file", 0x08, withSide);
    return 0;
}

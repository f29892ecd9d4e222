// Seed corpus for the palette-image reader: one small file of every variant,
// made by our own writer.
#include <cstdio>
#include <string>

#include "tools/jpegfixture.h"
#include "tools/pngfixture.h"
#include "tools/rukwriter.h"
#include "tools/seedfile.h"

using fixtures::Bytes;

namespace {

void save(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    fixtures::write_seed(dir, name, bytes);
}

// Fills the frame with bytes that cycle through 0, 1 and 2, starting at seed % 3. The range
// matches the three entries of each palette below, so raising the modulus would call for larger
// palettes.
fixtures::RukFrameDesc frame(int w, int h, int bytesPerValue, uint8_t seed) {
    fixtures::RukFrameDesc f;
    f.width = w;
    f.height = h;
    for (int i = 0; i < w * h * bytesPerValue; ++i)
        f.data.push_back(static_cast<uint8_t>((i + seed) % 3));
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    for (char form : {'U', 'J', 'T'}) {
        fixtures::RukPlainDesc s;
        s.form = form;
        s.variant = form == 'J' ? 'E' : 'K';
        // Form T is written without palettes; the other two forms get two palettes of three
        // colours.
        if (form != 'T')
            s.palettes = {{0xFF000000u, 0x80FF0000u, 0x00000000u}, {0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu}};
        // Bytes per pixel differ by form, so the first 4 by 3 frame holds 12 bytes for U, 24 for J
        // and 48 for T.
        int bytes = form == 'U' ? 1 : form == 'J' ? 2 : 4;
        s.frames = {frame(4, 3, bytes, 0), frame(2, 2, bytes, 1)};
        // Only the second frame sets the flag, so each plain file has a frame with it and one
        // without.
        s.frames[1].hasExtra = true;
        save(dir, std::string("plain_") + form, fixtures::ruk_write_plain(s));
    }
    for (int depth : {8, 4, 2, 1}) {
        fixtures::RukJpegDesc s;
        s.depth = depth;
        s.width = 8;
        s.height = 4;
        // Both rectangles stay inside the 8 by 4 picture: the second spans columns 4 to 7 and rows
        // 1 to 3.
        s.rects = {{0, 0, 4, 4}, {4, 1, 4, 3}};
        // One alpha byte for each of the 8 * 4 pixels, rising in steps of 8 from 0 to 248.
        Bytes alpha(32);
        for (int i = 0; i < 32; ++i)
            alpha[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 8);
        // The packing also stores the row stride in s.stride, so this call has to come before the
        // descriptor is written.
        s.alpha = fixtures::ruk_pack_alpha(alpha, 8, 4, depth, &s.stride);
        s.rows = 4;
        s.jpeg = fixtures::jpeg_encode(8, 4, 3, fixtures::sample_jpeg_samples(8, 4, 3), 50);
        save(dir, "jpeg_" + std::to_string(depth), fixtures::ruk_write_jpeg(s));
    }
    for (const char* format : {"etc1", "raw"}) {
        fixtures::RukTextureDesc s;
        s.format = format;
        s.rects = {{0, 0, 4, 4}, {4, 0, 4, 4}};
        s.width = 8;
        s.height = 4;
        // For etc1 this is exact: 8 by 4 pixels make two 4 by 4 blocks of 8 bytes each.
        s.data = Bytes(16, 0x5A);
        save(dir, std::string("texture_") + format, fixtures::ruk_write_texture(s));
    }
    fixtures::RukMergeDesc m;
    for (int i = 0; i < 2; ++i) {
        fixtures::PngDesc p;
        p.width = 8;
        p.height = 4;
        p.colourType = 3;
        p.depth = 2;
        p.filters = 0x08;
        p.palette = fixtures::sample_palette(4);
        // The seed i + 1 differs between the two pictures, while size, depth and the four-colour
        // palette, which fits depth 2, are the same.
        p.samples = fixtures::sample_samples(8, 4, 3, 2, static_cast<uint32_t>(i + 1), 4);
        m.pngs.push_back(fixtures::png_write(p));
    }
    m.sharedLength = 12 + 12;
    m.records = {{0, 0, 0, 4, 4}, {1, 2, 1, 4, 3}};
    save(dir, "merge", fixtures::ruk_write_merge(m));
    return 0;
}

// Fuzzes the PNG decoder. Inputs whose first byte is odd get every chunk's
// CRC recomputed first, so that mutations reach the header, palette and
// image-data checks instead of stopping at the CRC. A decoded picture must
// have a representable size, pixels, and alpha rows that cover each row.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/alpharun.h"
#include "codec/pngdecoder.h"
#include "codec/pngimage.h"

namespace {

// Aborts rather than using assert, so a failed check still stops the run when NDEBUG is defined.
void check(bool ok) {
    if (!ok)
        std::abort();
}

// The top bytes are widened to unsigned before the shift, because a byte of 0x80 or more shifted
// by 24 would not fit a signed int.
uint32_t be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | p[2] << 8 | p[3];
}

// Walks the chunks from just after the 8-byte signature and rewrites each CRC in place. A chunk
// takes 12 bytes plus its data: an IHDR with 13 data bytes at 8 has its CRC at 29, and the next
// chunk starts at 33.
void fix_crcs(std::vector<uint8_t>& png) {
    size_t pos = 8;
    while (pos + 12 <= png.size()) {
        uint32_t length = be32(png.data() + pos);
        // The loop condition keeps this subtraction from wrapping. A length that runs past the end
        // stops the walk, leaving earlier chunks repaired and the rest as they came.
        if (length > png.size() - pos - 12)
            return;
        // The CRC covers the chunk's type and data but not its length field, hence the offset and
        // the extra 4.
        uint32_t crc = CRC_32(png.data() + pos + 4, static_cast<int>(length) + 4);
        uint8_t* c = png.data() + pos + 8 + length;
        c[0] = static_cast<uint8_t>(crc >> 24);
        c[1] = static_cast<uint8_t>(crc >> 16);
        c[2] = static_cast<uint8_t>(crc >> 8);
        c[3] = static_cast<uint8_t>(crc);
        pos += 12 + length;
    }
}

// Each row is a list of 3-byte runs: a type, then a 16-bit length with the high byte first. Types
// 0 and 255 require exactly that alpha in every pixel of the run, while type 1 accepts any alpha.
void check_rows(const _rgbimage* pic) {
    for (int y = 0; y < pic->height; ++y) {
        const _s_bytearr* row = pic->alphaRows[y];
        check(row != nullptr);
        const uint8_t* b = reinterpret_cast<const uint8_t*>(row->data);
        int x = 0;
        for (int pos = 0; pos < row->length; pos += 3) {
            check(pos + 3 <= row->length);
            int type = b[pos];
            int length = b[pos + 1] << 8 | b[pos + 2];
            check(type == 0 || type == 1 || type == 255);
            for (int i = 0; i < length; ++i, ++x) {
                uint32_t a = static_cast<uint32_t>(pic->pixels[y * pic->width + x]) >> 24;
                check(type == 1 || a == static_cast<uint32_t>(type));
            }
        }
        // The runs must add up to the width exactly; for a width of 13, runs of 5 and 8 pass.
        check(x == pic->width);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    std::vector<uint8_t> png(data + 1, data + size);
    if (data[0] & 1)
        fix_crcs(png);
    _bytearr* bytes = bytearr_create(static_cast<int>(png.size()));
    if (!png.empty())
        std::memcpy(bytes->data, png.data(), png.size());
    _pngimage* p = pngimage_create2(bytes);
    // Released before the picture is looked at, so the checks below run without this function's
    // hold on the input.
    object_free(&bytes->head);
    if (!p)
        return 0;
    const _rgbimage* pic = p->picture;
    check(pic && pic->width > 0 && pic->height > 0 && pic->pixels);
    check(p->colourType == 3 || p->colourType == 4 || p->colourType == 6);
    check(p->work == nullptr);
    // Without alpha rows there is nothing to describe transparency, so every pixel must be fully
    // opaque.
    if (pic->alphaRows)
        check_rows(pic);
    else
        for (int i = 0; i < pic->width * pic->height; ++i)
            check(static_cast<uint32_t>(pic->pixels[i]) >> 24 == 255);
    object_free(&p->head);
    return 0;
}

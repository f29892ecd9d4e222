// Palette-image writer: big-endian fields laid out as the format describes.
#include "tools/rukwriter.h"

#include <cassert>

namespace fixtures {

namespace {

// Grows one byte buffer front to back. Wider integers pass through u8, high byte first, and
// nothing is aligned or padded, so the order of calls is the file layout.
class Out {
public:
    // Keeps only the low 8 bits, which lets u16 pass v >> 8 and v without masking.
    void u8(int v) { b_.push_back(static_cast<uint8_t>(v)); }
    void u16(int v) {
        u8(v >> 8);
        u8(v);
    }
    void u32(uint32_t v) {
        u16(static_cast<int>(v >> 16));
        u16(static_cast<int>(v & 0xFFFF));
    }
    void bytes(const Bytes& d) { b_.insert(b_.end(), d.begin(), d.end()); }
    void text(const std::string& s) { b_.insert(b_.end(), s.begin(), s.end()); }
    // Moves the buffer out, so call it last.
    Bytes take() { return std::move(b_); }

private:
    Bytes b_;
};

void magic(Out& o, char form, char variant) {
    o.u8('R');
    o.u8(form);
    o.u8(variant);
}

void rects(Out& o, const std::vector<RukRect>& rs) {
    o.u16(static_cast<int>(rs.size()));
    for (const RukRect& r : rs) {
        o.u16(r.x);
        o.u16(r.y);
        o.u16(r.w);
        o.u16(r.h);
    }
}

}  // namespace

Bytes ruk_write_plain(const RukPlainDesc& desc) {
    Out o;
    magic(o, desc.form, desc.variant);
    const bool trueColour = desc.form == 'T';
    // True colour still writes a count of 1, though no palette follows it.
    o.u8(trueColour ? 1 : static_cast<int>(desc.palettes.size()));
    if (!trueColour) {
        for (size_t p = 0; p < desc.palettes.size(); ++p) {
            const auto& pal = desc.palettes[p];
            // The override changes only the number written for the first palette; its real colours
            // still follow in full.
            o.u32(p == 0 && desc.paletteEntriesOverride >= 0 ? static_cast<uint32_t>(desc.paletteEntriesOverride)
                                                             : static_cast<uint32_t>(pal.size()));
            o.text("PLTE");
            for (uint32_t c : pal)
                o.u32(c);
        }
    }
    int count = desc.frameCountOverride >= 0 ? desc.frameCountOverride : static_cast<int>(desc.frames.size());
    // 255 is the escape byte, so a count of exactly 255 needs the long form too: 254 is written as
    // FE, 300 as FF 01 2C.
    if (count >= 255 || desc.escapeCount) {
        o.u8(255);
        o.u16(count);
    } else {
        o.u8(count);
    }
    for (const RukFrameDesc& f : desc.frames) {
        Bytes payload = f.gzip ? gzip_compress(f.data, 9) : f.data;
        // Counts the payload as stored, after any compression. The sum is signed, so a negative
        // lengthDelta shortens it: 100 payload bytes with a delta of -2 give 104. hasExtra does
        // not change it.
        o.u32(static_cast<uint32_t>(static_cast<int>(payload.size()) + 6 + f.lengthDelta));
        std::string tag = f.tag;
        // Pads with spaces or cuts, so the tag field is always four bytes.
        tag.resize(4, ' ');
        o.text(tag);
        o.u8(f.b);
        o.u8(f.c);
        o.u16(f.width);
        o.u16(f.height);
        o.u8(f.hasExtra ? 1 : 0);
        if (f.hasExtra)
            o.u32(static_cast<uint32_t>(f.extra));
        o.bytes(payload);
    }
    return o.take();
}

Bytes ruk_write_texture(const RukTextureDesc& desc) {
    Out o;
    magic(o, 'T', 'C');
    o.u16(static_cast<int>(desc.format.size()));
    o.text(desc.format);
    o.u8(1);  // palette count: read and ignored for true colour
    o.u8(0);  // ignored byte
    rects(o, desc.rects);
    o.u16(desc.width);
    o.u16(desc.height);
    const bool packed = desc.format == "pvrtc4" || desc.format == "pvrtc42" || desc.format == "etc1" ||
                        desc.format == "etc2";
    Bytes data = packed ? gzip_compress(desc.data, 6) : desc.data;
    o.u32(static_cast<uint32_t>(data.size()));
    o.bytes(data);
    return o.take();
}

Bytes ruk_pack_alpha(const Bytes& alpha, int width, int height, int depth, int* stride) {
    // Rounds each row up to whole bytes: 5 pixels at depth 4 are 20 bits, so 3 bytes.
    const int s = (width * depth + 7) / 8;
    Bytes out(static_cast<size_t>(s) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int v = alpha[static_cast<size_t>(y) * width + x] >> (8 - depth);
            int bit = x * depth;
            // ORs into zeroed bytes, high bits first. At depth 4, alpha 200 becomes 12; at x = 1
            // the shift is 0, so it fills the low half of byte 0. The depth must be 1, 2, 4 or 8,
            // so that no value straddles two bytes.
            out[static_cast<size_t>(y) * s + bit / 8] |= static_cast<uint8_t>(v << (8 - depth - bit % 8));
        }
    *stride = s;
    return out;
}

Bytes ruk_write_jpeg(const RukJpegDesc& desc) {
    Out o;
    magic(o, 'T', 'J');
    o.u8(1);  // palette count, ignored
    o.u8(0);  // ignored byte
    o.u8(desc.depth);
    o.u8(0);  // ignored byte
    rects(o, desc.rects);
    o.u16(desc.width);
    o.u16(desc.height);
    Bytes plane = desc.gzipAlpha ? gzip_compress(desc.alpha, 6) : desc.alpha;
    // The size is that of the stored, possibly compressed plane, while stride and rows describe it
    // unpacked.
    o.u32(static_cast<uint32_t>(plane.size()));
    o.u16(desc.stride);
    o.u16(desc.rows);
    o.bytes(plane);
    o.u32(static_cast<uint32_t>(desc.jpeg.size()));
    o.bytes(desc.jpeg);
    return o.take();
}

Bytes ruk_write_merge(const RukMergeDesc& desc) {
    // Built in its own buffer because its compressed size has to precede it.
    Out table;
    table.u8(static_cast<int>(desc.records.size()));
    for (const RukMergeRecord& r : desc.records) {
        // The picture index takes the top two bits and x the low 14, so picture 2 at x = 5 gives
        // 0x8005. Indices above 3 do not fit.
        table.u16(r.picture << 14 | (r.x & 0x3FFF));
        table.u16(r.y);
        table.u8(r.w);
        table.u8(r.h);
    }
    Bytes packedTable = gzip_compress(table.take(), 6);
    Out o;
    magic(o, 'R', 'M');
    o.u16(static_cast<int>(packedTable.size()));
    o.bytes(packedTable);
    o.u8(static_cast<int>(desc.pngs.size()));
    const size_t head = 33;
    Bytes shared;
    // Every PNG must hold at least head + sharedLength bytes, or these iterators run past its end.
    if (!desc.pngs.empty())
        shared.assign(desc.pngs[0].begin() + head, desc.pngs[0].begin() + static_cast<long>(head + desc.sharedLength));
    o.u16(static_cast<int>(shared.size()));
    o.bytes(shared);
    for (const Bytes& png : desc.pngs) {
        assert(Bytes(png.begin() + head, png.begin() + static_cast<long>(head + desc.sharedLength)) == shared);
        // A part is the PNG with the shared block cut out; putting that block back after the first
        // 33 bytes restores the picture. Its size field has 16 bits, so a part must stay below
        // 65536 bytes.
        Bytes part(png.begin(), png.begin() + head);
        part.insert(part.end(), png.begin() + static_cast<long>(head + desc.sharedLength), png.end());
        o.u16(static_cast<int>(part.size()));
        o.bytes(part);
    }
    return o.take();
}

}  // namespace fixtures

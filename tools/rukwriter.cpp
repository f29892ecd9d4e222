// Palette-image writer: big-endian fields laid out as the format describes.
#include "tools/rukwriter.h"

#include <cassert>

namespace fixtures {

namespace {

class Out {
public:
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

Bytes ruk_write_plain(const RukPlainSpec& spec) {
    Out o;
    magic(o, spec.form, spec.variant);
    const bool trueColour = spec.form == 'T';
    o.u8(trueColour ? 1 : static_cast<int>(spec.palettes.size()));
    if (!trueColour) {
        for (size_t p = 0; p < spec.palettes.size(); ++p) {
            const auto& pal = spec.palettes[p];
            o.u32(p == 0 && spec.paletteEntriesOverride >= 0 ? static_cast<uint32_t>(spec.paletteEntriesOverride)
                                                             : static_cast<uint32_t>(pal.size()));
            o.text("PLTE");
            for (uint32_t c : pal)
                o.u32(c);
        }
    }
    int count = spec.frameCountOverride >= 0 ? spec.frameCountOverride : static_cast<int>(spec.frames.size());
    if (count >= 255 || spec.escapeCount) {
        o.u8(255);
        o.u16(count);
    } else {
        o.u8(count);
    }
    for (const RukFrameSpec& f : spec.frames) {
        Bytes payload = f.gzip ? gzip_compress(f.data, 9) : f.data;
        o.u32(static_cast<uint32_t>(static_cast<int>(payload.size()) + 6 + f.lengthDelta));
        std::string tag = f.tag;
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

Bytes ruk_write_texture(const RukTextureSpec& spec) {
    Out o;
    magic(o, 'T', 'C');
    o.u16(static_cast<int>(spec.format.size()));
    o.text(spec.format);
    o.u8(1);  // palette count: read and ignored for true colour
    o.u8(0);  // ignored byte
    rects(o, spec.rects);
    o.u16(spec.width);
    o.u16(spec.height);
    const bool packed = spec.format == "pvrtc4" || spec.format == "pvrtc42" || spec.format == "etc1" ||
                        spec.format == "etc2";
    Bytes data = packed ? gzip_compress(spec.data, 6) : spec.data;
    o.u32(static_cast<uint32_t>(data.size()));
    o.bytes(data);
    return o.take();
}

Bytes ruk_pack_alpha(const Bytes& alpha, int width, int height, int depth, int* stride) {
    const int s = (width * depth + 7) / 8;
    Bytes out(static_cast<size_t>(s) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int v = alpha[static_cast<size_t>(y) * width + x] >> (8 - depth);
            int bit = x * depth;
            out[static_cast<size_t>(y) * s + bit / 8] |= static_cast<uint8_t>(v << (8 - depth - bit % 8));
        }
    *stride = s;
    return out;
}

Bytes ruk_write_jpeg(const RukJpegSpec& spec) {
    Out o;
    magic(o, 'T', 'J');
    o.u8(1);  // palette count, ignored
    o.u8(0);  // ignored byte
    o.u8(spec.depth);
    o.u8(0);  // ignored byte
    rects(o, spec.rects);
    o.u16(spec.width);
    o.u16(spec.height);
    Bytes plane = spec.gzipAlpha ? gzip_compress(spec.alpha, 6) : spec.alpha;
    o.u32(static_cast<uint32_t>(plane.size()));
    o.u16(spec.stride);
    o.u16(spec.rows);
    o.bytes(plane);
    o.u32(static_cast<uint32_t>(spec.jpeg.size()));
    o.bytes(spec.jpeg);
    return o.take();
}

Bytes ruk_write_merge(const RukMergeSpec& spec) {
    Out table;
    table.u8(static_cast<int>(spec.records.size()));
    for (const RukMergeRecord& r : spec.records) {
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
    o.u8(static_cast<int>(spec.pngs.size()));
    const size_t head = 33;
    Bytes shared;
    if (!spec.pngs.empty())
        shared.assign(spec.pngs[0].begin() + head, spec.pngs[0].begin() + static_cast<long>(head + spec.sharedLength));
    o.u16(static_cast<int>(shared.size()));
    o.bytes(shared);
    for (const Bytes& png : spec.pngs) {
        assert(Bytes(png.begin() + head, png.begin() + static_cast<long>(head + spec.sharedLength)) == shared);
        Bytes part(png.begin(), png.begin() + head);
        part.insert(part.end(), png.begin() + static_cast<long>(head + spec.sharedLength), png.end());
        o.u16(static_cast<int>(part.size()));
        o.bytes(part);
    }
    return o.take();
}

}  // namespace fixtures

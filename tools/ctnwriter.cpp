// Animation-set fixture writer: see ctnwriter.h.
#include "tools/ctnwriter.h"

namespace fixtures {

BeWriter& BeWriter::u8(int v) {
    // Keeps the low 8 bits, which the wider writers rely on: they pass shifted values without
    // masking them. A negative number comes out in two's complement, so -1 is FF.
    out_.push_back(static_cast<uint8_t>(v));
    return *this;
}

// High byte first: 0x1234 is written as 12 34, and -2 as FF FE.
BeWriter& BeWriter::u16(int v) { return u8(v >> 8).u8(v); }

BeWriter& BeWriter::u32(uint32_t v) {
    return u8(static_cast<int>(v >> 24))
        .u8(static_cast<int>(v >> 16))
        .u8(static_cast<int>(v >> 8))
        .u8(static_cast<int>(v));
}

BeWriter& BeWriter::bytes(const Bytes& b) {
    out_.insert(out_.end(), b.begin(), b.end());
    return *this;
}

BeWriter& BeWriter::utf(const std::string& s) {
    // The length counts bytes, not characters, and has 16 bits, so a string must stay below 65536
    // bytes.
    u16(static_cast<int>(s.size()));
    for (char c : s)
        u8(static_cast<uint8_t>(c));
    return *this;
}

// Packs one piece into 32 bits, with a layout for each version. Every field is masked to its
// width, so a negative offset cannot spill into its neighbours, but a value too large is cut
// without notice: frame 300 in version 0 becomes 44. Extra may be null and is zero for versions 0
// and 1, which have no second word.
uint32_t ctn_piece_word(int version, const CtnPiece& p, uint16_t* extra) {
    const uint32_t image = static_cast<uint32_t>(p.image), transform = static_cast<uint32_t>(p.transform);
    const uint32_t x = static_cast<uint32_t>(p.x), y = static_cast<uint32_t>(p.y);
    if (extra)
        *extra = 0;
    switch (version) {
    case 0:
        return (image & 7) << 29 | (static_cast<uint32_t>(p.frame) & 0xFF) << 21 | (transform & 7) << 18 |
               (x & 0x1FF) << 9 | (y & 0x1FF);
    case 1:
        return (image & 31) << 27 | (static_cast<uint32_t>(p.frame) & 0xFF) << 19 | (transform & 7) << 16 |
               (x & 0xFF) << 8 | (y & 0xFF);
    case 2:
        if (extra)
            *extra = static_cast<uint16_t>(y);
        return (image & 31) << 27 | (static_cast<uint32_t>(p.frame) & 0xFF) << 19 | (transform & 7) << 16 |
               (x & 0xFFFF);
    default: {
        // x: 14 bits, the high 12 in the word, the low 2 on top of the extra
        // word; y: the extra word's low 14 bits (-8193 is stored as 8191).
        const uint32_t x14 = x & 0x3FFF;
        const uint32_t y14 = p.y == -8193 ? 8191u : (y & 0x3FFF);
        if (extra)
            *extra = static_cast<uint16_t>((x14 & 3) << 14 | y14);
        return (image & 31) << 27 | (static_cast<uint32_t>(p.frame) & 0xFFF) << 15 | (transform & 7) << 12 |
               (x14 >> 2);
    }
    }
}

uint32_t ctn_entry_word(const CtnEntry& e) {
    // From the top: 8 bits of frame, 10 of x, 10 of y and 4 of delay. Frame 2, x -1, y 3, delay 5
    // gives 0x02FFC035.
    return (static_cast<uint32_t>(e.frame) & 0xFF) << 24 | (static_cast<uint32_t>(e.x) & 0x3FF) << 14 |
           (static_cast<uint32_t>(e.y) & 0x3FF) << 4 | (static_cast<uint32_t>(e.delay) & 0xF);
}

Bytes ctn_write(const CtnDesc& desc) {
    BeWriter w;
    // The version takes the top two bits and the frame count the rest: version 3 with 5 frames is
    // 0xC005. A count above 0x3FFF would run into the version.
    w.u16(desc.version << 14 | static_cast<int>(desc.frames.size()) | desc.headerBits);
    for (const auto& frame : desc.frames) {
        w.u8(static_cast<int>(frame.size()));
        for (const CtnPiece& p : frame) {
            uint16_t extra = 0;
            w.u32(ctn_piece_word(desc.version, p, &extra));
            // Pieces are thus 4 bytes long in versions 0 and 1 and 6 bytes from version 2 on.
            if (desc.version >= 2)
                w.u16(extra);
        }
    }
    w.u8(static_cast<int>(desc.animates.size()));
    for (const auto& animate : desc.animates) {
        w.u8(static_cast<int>(animate.size()));
        for (const CtnEntry& e : animate) {
            // The entry word holds only 8 bits of the frame, so version 3 puts the higher ones in
            // a byte before it: frame 300 is written as 1, then 44 in the word.
            if (desc.version == 3)
                w.u8(e.frame >> 8);
            w.u32(ctn_entry_word(e));
        }
    }
    w.u8(static_cast<int>(desc.imageNames.size()));
    for (const std::string& name : desc.imageNames)
        w.utf(name);
    // Without the flag the output ends after the image names, and any chunks in the description
    // are left out.
    if (desc.writeChunkCount) {
        // A count of zero or more is written as given, even if it disagrees with the chunks that
        // follow; a negative one means the real number.
        w.u8(desc.chunkCount >= 0 ? desc.chunkCount : static_cast<int>(desc.chunks.size()));
        for (const CtnChunk& c : desc.chunks) {
            // Tags are exactly four bytes: shorter ones are padded with spaces, longer ones cut.
            for (size_t i = 0; i < 4; ++i)
                w.u8(i < c.tag.size() ? static_cast<uint8_t>(c.tag[i]) : ' ');
            w.u16(static_cast<int>(c.body.size()));
            w.bytes(c.body);
        }
    }
    return w.take();
}

Bytes chunk_edge(const std::vector<EdgeDesc>& edges, bool wide) {
    BeWriter w;
    w.u8(static_cast<int>(edges.size())).u8(wide ? 2 : 1);
    for (const EdgeDesc& e : edges) {
        w.u8(e.from).u8(e.to);
        // Wide affects the top, the row count and the rows; the edge count and the from and to
        // fields stay single bytes.
        if (wide)
            w.u16(e.top).u16(static_cast<int>(e.rows.size()));
        else
            w.u8(e.top).u8(static_cast<int>(e.rows.size()));
        for (const auto& row : e.rows) {
            if (wide)
                w.u16(row.first).u16(row.second);
            else
                w.u8(row.first).u8(row.second);
        }
    }
    return w.take();
}

Bytes chunk_head(int animate, int headX, int headY, int iconWidth, int iconHeight) {
    BeWriter w;
    w.u8(animate).u16(headX).u16(headY).u8(iconWidth).u8(iconHeight);
    return w.take();
}

Bytes chunk_cact(const std::vector<std::pair<std::string, int>>& actions) {
    BeWriter w;
    w.u8(static_cast<int>(actions.size()));
    for (const auto& a : actions) {
        for (size_t i = 0; i < 4; ++i)
            w.u8(i < a.first.size() ? static_cast<uint8_t>(a.first[i]) : ' ');
        w.u8(a.second);
    }
    return w.take();
}

Bytes chunk_hook(const std::vector<HookPointDesc>& points) {
    BeWriter w;
    w.u8(static_cast<int>(points.size()));
    for (const HookPointDesc& p : points) {
        w.utf(p.name).u16(static_cast<int>(p.positions.size()));
        for (const auto& pos : p.positions) {
            w.u8(pos.flag);
            // A position with any other flag is just its flag byte, so positions take either 7
            // bytes or 1.
            if (pos.flag == 1)
                w.u16(pos.x).u16(pos.y).u16(pos.angle);
        }
    }
    return w.take();
}

Bytes chunk_ptfm(const std::vector<PivotDesc>& pivots, const std::vector<PieceTransformDesc>& records) {
    BeWriter w;
    w.u32(static_cast<uint32_t>(pivots.size()));
    for (const PivotDesc& p : pivots)
        w.u32(static_cast<uint32_t>(p.image) * 65536u + static_cast<uint32_t>(p.frame))
            .u32(static_cast<uint32_t>(p.x) << 16 | (static_cast<uint32_t>(p.y) & 0xFFFF));
    w.u32(static_cast<uint32_t>(records.size()));
    for (const PieceTransformDesc& r : records)
        w.u32(static_cast<uint32_t>(r.frame) * 65536u + static_cast<uint32_t>(r.position))
            .u16(r.rotation)
            .u16(r.scaleX)
            .u16(r.scaleY)
            .u32(r.color);
    return w.take();
}

Bytes chunk_aftf(const std::vector<FrameTransformDesc>& records) {
    BeWriter w;
    w.u32(static_cast<uint32_t>(records.size()));
    for (const FrameTransformDesc& r : records)
        w.u32(static_cast<uint32_t>(r.animate) * 65536u + static_cast<uint32_t>(r.position))
            .u8(r.interpolate)
            .u32(static_cast<uint32_t>(r.ease))
            .u32(static_cast<uint32_t>(r.delay))
            .u16(r.rotation)
            .u16(r.scaleX)
            .u16(r.scaleY)
            .u32(r.color);
    return w.take();
}

Bytes body_layout_write(const BodyLayoutDesc& desc) {
    BeWriter w;
    // The low six bits carry the hooks value and 0x40 marks wide coordinates, so hooks above 63
    // lose their upper bits.
    w.u8((desc.hooks & 0x3F) | (desc.wide ? 0x40 : 0));
    w.u16(desc.frameCount >= 0 ? desc.frameCount : static_cast<int>(desc.frames.size()));
    // The records follow one another with no count per frame, so nothing in the output shows where
    // one frame ends.
    for (const auto& frame : desc.frames)
        for (const HookRecord& h : frame) {
            w.u8(h.id);
            if (desc.wide)
                w.u16(h.x).u16(h.y);
            else
                w.u8(h.x).u8(h.y);
            w.u8(h.order);
        }
    return w.take();
}

Bytes ak_write(const Bytes& layout, const Bytes& ctn, const std::vector<Bytes>& images, bool compress) {
    BeWriter w;
    w.utf("body").u32(0);
    w.u16(static_cast<int>(2 + images.size()));
    auto entry = [&](const std::string& name, const Bytes& data) {
        // The length is that of the bytes stored, which for a compressed entry is the compressed
        // size. The images are stored as given, whatever the compress flag says.
        w.utf(name).u8(0).u32(static_cast<uint32_t>(data.size())).bytes(data);
    };
    entry("layout", compress ? gzip_compress(layout) : layout);
    entry("set", compress ? gzip_compress(ctn) : ctn);
    for (size_t i = 0; i < images.size(); ++i)
        entry("image" + std::to_string(i), images[i]);
    return w.take();
}

}  // namespace fixtures

// Fixture writer for animation sets: ".ctn" files of every version with
// their packed piece and entry words, the bodies of every extension chunk,
// body layouts and ".ak" body files (optionally with gzip-compressed
// layout and set entries). Written from the file layout, not from the reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/gzipwriter.h"

namespace fixtures {

// Big-endian byte builder.
class BeWriter {
public:
    BeWriter& u8(int v);
    BeWriter& u16(int v);
    BeWriter& u32(uint32_t v);
    BeWriter& bytes(const Bytes& b);
    // 16-bit byte count, then the text as given (UTF-8).
    BeWriter& utf(const std::string& s);
    Bytes take() { return out_; }
    const Bytes& data() const { return out_; }

private:
    Bytes out_;
};

struct CtnPiece {
    int image = 0;      // 0-7 (version 0) or 0-31
    int frame = 0;      // 0-255, or 0-4095 in version 3
    int transform = 0;  // 0-7
    int x = 0, y = 0;
};

struct CtnEntry {
    int frame = 0;   // 0-255, or 0-65535 in version 3
    int x = 0, y = 0;  // signed 10-bit
    int delay = 1;   // 0-15
};

struct CtnChunk {
    std::string tag;  // 4 characters
    Bytes body;
};

struct CtnDesc {
    int version = 0;
    std::vector<std::vector<CtnPiece>> frames;
    std::vector<std::vector<CtnEntry>> animates;
    std::vector<std::string> imageNames;
    std::vector<CtnChunk> chunks;
    bool writeChunkCount = true;  // false: the data ends after the names
    int chunkCount = -1;          // >= 0: written instead of chunks.size()
    int headerBits = 0;           // ORed into the header (e.g. bit 12)
};

// The packed piece word (and, for versions 2 and 3, the extra word).
uint32_t ctn_piece_word(int version, const CtnPiece& piece, uint16_t* extra);
// The packed entry word; the frame's low byte only (version 3 writes the
// high byte before the word).
uint32_t ctn_entry_word(const CtnEntry& entry);
Bytes ctn_write(const CtnDesc& desc);

// Chunk bodies.
struct EdgeDesc {
    int from = -1, to = -1, top = 0;
    std::vector<std::pair<int, int>> rows;  // left, right
};
Bytes chunk_edge(const std::vector<EdgeDesc>& edges, bool wide);
Bytes chunk_head(int animate, int headX, int headY, int iconWidth, int iconHeight);
Bytes chunk_cact(const std::vector<std::pair<std::string, int>>& actions);
struct HookPointDesc {
    std::string name;
    struct Position {
        int flag = 1;  // 1 = present, then x, y, angle follow
        int x = 0, y = 0, angle = 0;
    };
    std::vector<Position> positions;  // for frames 0, 1, ...
};
Bytes chunk_hook(const std::vector<HookPointDesc>& points);
struct PivotDesc {
    int image, frame, x, y;
};
struct PieceTransformDesc {
    int frame, position, rotation, scaleX, scaleY;
    uint32_t color;
};
Bytes chunk_ptfm(const std::vector<PivotDesc>& pivots, const std::vector<PieceTransformDesc>& records);
struct FrameTransformDesc {
    int animate, position;
    int interpolate, ease, delay, rotation, scaleX, scaleY;
    uint32_t color;
};
Bytes chunk_aftf(const std::vector<FrameTransformDesc>& records);

// Body layout: per frame, per hook, {id, x, y, order}.
struct HookRecord {
    int id = 0, x = 0, y = 0, order = 0;
};
struct BodyLayoutDesc {
    bool wide = false;
    int hooks = 0;
    std::vector<std::vector<HookRecord>> frames;
    int frameCount = -1;  // >= 0: written instead of frames.size()
};
Bytes body_layout_write(const BodyLayoutDesc& desc);

// ".ak": entry 0 the layout, entry 1 the set, then the image data; with
// compress set entries 0 and 1 are gzip members.
Bytes ak_write(const Bytes& layout, const Bytes& ctn, const std::vector<Bytes>& images, bool compress);

}  // namespace fixtures

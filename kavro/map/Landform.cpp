// Landform tile sets and the terrain auto-tiler: see Landform.h.
#include "kavro/map/Landform.h"

#include <android/log.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "image/imageset.h"
#include "image/codec/rukimage.h"
#include "kavro/map/GameMap.h"
#include "lib/log.h"
#include "lib/random.h"
#include "lib/streams.h"

namespace {

void destroy_landform(_object* o) { landformImage_free(reinterpret_cast<_LandformImage*>(o)); }

_LandformImage* refuse(_LandformImage* set, const char* why) {
    KAVRO_LOGE("landform: %s", why);
    if (set)
        object_free(&set->head);
    return nullptr;
}

// The spread mask: what a landform tile marks in its 3 x 3 neighbourhood.
const int8_t kSpread[3][3] = {{1, 3, 2}, {5, 15, 10}, {4, 12, 8}};

inline int16_t be16(const int8_t* p) {
    return static_cast<int16_t>(static_cast<uint8_t>(p[0]) << 8 | static_cast<uint8_t>(p[1]));
}

// The tile images, and the bytes their data takes at the start of the file:
// a palette image is decoded once over a stream, which tells where it ends;
// other pictures are taken to end one byte in (their decoders find their own
// end), so only the size is checked.
_imageset* read_images(_bytearr* bytes, int* used) {
    const bool picture = bytes->length >= 2 && (static_cast<uint8_t>(bytes->data[0]) == 0x89 ||
                                                 (static_cast<uint8_t>(bytes->data[0]) == 0xFF &&
                                                  static_cast<uint8_t>(bytes->data[1]) == 0xD8));
    *used = 1;
    if (picture)
        return imageset_create3(bytes);
    _InputStream* stream = InputStream_Create_FromByteArray(bytes);
    _rukimage* image = stream ? rukimage_create4(stream) : nullptr;
    _imageset* images = image ? imageset_create_from_ruk(image) : nullptr;
    *used = image ? stream->position - stream->start : bytes->length;
    if (image)
        object_free(&image->head);
    if (stream)
        InputStream_Close(stream);
    return images;
}

}  // namespace

const int8_t TYPE_MAP[16][4] = {
    {-1, 0, 0, 0}, {5, 0, 0, 0}, {5, 2, 0, 0}, {2, 0, 0, 0}, {9, 0, 5, 1}, {3, 0, 0, 0}, {4, 2, 0, 0}, {1, 0, 0, 0},
    {9, 2, 5, 3},  {4, 0, 0, 0}, {8, 0, 3, 2}, {1, 2, 0, 0}, {7, 0, 2, 1}, {6, 0, 1, 1}, {6, 2, 1, 3}, {0, 0, 0, 0},
};

// ---------------------------------------------------------------- tile sets

_LandformImage* LandformImage_create(_bytearr* bytes) {
    if (!bytes)
        return nullptr;
    landform_register_kind();
    auto* set = reinterpret_cast<_LandformImage*>(object_create(TAG_LANDFORMIMAGE, sizeof(_LandformImage)));
    if (!set)
        return nullptr;
    int used = 0;
    set->images = read_images(bytes, &used);
    if (!set->images)
        return refuse(set, "tile images do not read");
    const int n = imageset_get_frame_count(set->images);
    // The pairs are the file's last 4 n bytes and follow the image data.
    if (n <= 0 || static_cast<int64_t>(n) * 4 > bytes->length - used)
        return refuse(set, "type and weight table missing");
    set->types = shortarr_create(n);
    set->weights = shortarr_create(n);
    if (!set->types || !set->weights)
        return refuse(set, "out of memory");
    const int8_t* tail = bytes->data + bytes->length - 4 * n;
    for (int i = 0; i < n; ++i) {
        set->types->data[i] = be16(tail + 4 * i);
        set->weights->data[i] = be16(tail + 4 * i + 2);
    }
    return set;
}

void landformImage_free(_LandformImage* set) {
    if (!set)
        return;
    if (set->types)
        object_free(&set->types->head);
    if (set->weights)
        object_free(&set->weights->head);
    if (set->searchTable)
        object_free(&set->searchTable->head);
    if (set->images)
        object_free(&set->images->head);
    Memory_Free(set);
}

void LandformImage_generateSearchTable(_LandformImage* set) {
    if (!set || !set->types)
        return;
    _objectarr* table = objectarr_create(kLandformShapeTypes);
    if (!table)
        return;
    const int n = set->types->length;
    for (int type = 0; type < kLandformShapeTypes; ++type) {
        int count = 0;
        for (int i = 0; i < n; ++i)
            count += set->types->data[i] == type;
        _intarr* frames = intarr_create(count);
        if (!frames)
            continue;
        for (int i = 0, k = 0; i < n; ++i)
            if (set->types->data[i] == type)
                frames->data[k++] = i;
        table->data[type] = &frames->head;
    }
    if (set->searchTable)
        object_free(&set->searchTable->head);
    set->searchTable = table;
}

int LandformImage_randomChooseTile(_LandformImage* set, _RUKINT64* seed, int type) {
    if (type == -1)
        return -1;
    if (!set || !set->searchTable || type < 0 || type >= kLandformShapeTypes)
        return -2;
    auto* frames = reinterpret_cast<_intarr*>(set->searchTable->data[type]);
    if (!frames || frames->length == 0)
        return -2;
    int sum = 0;
    for (int i = 0; i < frames->length; ++i)
        sum += static_cast<uint16_t>(set->weights->data[frames->data[i]]);
    if (sum == 0)
        return -1;
    // A frame is chosen when the remainder falls below 0, so each frame
    // covers exactly its weight's share of the draws 0 .. sum - 1.
    int r = Random_nextInt(seed, sum);
    for (int i = 0; i < frames->length; ++i) {
        r -= static_cast<uint16_t>(set->weights->data[frames->data[i]]);
        if (r < 0)
            return frames->data[i];
    }
    return -1;
}

void LandformImage_getTile(_LandformImage* set, _RUKINT64* seed, int code, _intarr* out) {
    if (!out || out->length < 2)
        return;
    const int8_t* row = TYPE_MAP[code & 15];
    int frame = LandformImage_randomChooseTile(set, seed, row[0]);
    out->data[0] = frame;
    out->data[1] = row[1];
    if (frame != -2)
        return;
    if (row[2] > 0) {
        frame = LandformImage_randomChooseTile(set, seed, row[2]);
        out->data[0] = frame;
        out->data[1] = row[3];
        if (frame != -2)
            return;
    }
    frame = LandformImage_randomChooseTile(set, seed, 0);
    out->data[0] = frame == -2 ? -1 : frame;
    out->data[1] = 0;
}

// ---------------------------------------------------------------- building

_objectarr* makeRectangle(int columns, int rows) {
    _objectarr* rect = objectarr_create(rows);
    if (!rect)
        return nullptr;
    for (int r = 0; r < rows; ++r) {
        _bytearr* line = bytearr_create(columns);
        if (!line) {
            object_free(&rect->head);
            return nullptr;
        }
        for (int c = 0; c < columns; ++c)
            line->data[c] = kSpread[r % 3][c % 3];
        rect->data[r] = &line->head;
    }
    return rect;
}

namespace {

int terrain_columns(_objectarr* terrain) {
    if (!terrain || terrain->length == 0 || !terrain->data[0])
        return 0;
    return reinterpret_cast<_bytearr*>(terrain->data[0])->length;
}

// Corner codes of one landform into a flat (rows + 2) x (columns + 2) grid.
void spread_codes(_objectarr* terrain, int columns, int set, std::vector<uint8_t>* grid) {
    const int rows = terrain->length, stride = columns + 2;
    grid->assign(static_cast<size_t>(rows + 2) * static_cast<size_t>(stride), 0);
    uint8_t* g = grid->data();
    for (int r = 0; r < rows; ++r) {
        auto* line = reinterpret_cast<_bytearr*>(terrain->data[r]);
        const int n = line ? (line->length < columns ? line->length : columns) : 0;
        for (int c = 0; c < n; ++c) {
            if (static_cast<uint8_t>(line->data[c]) != set)
                continue;
            uint8_t* a = g + static_cast<size_t>(r) * stride + c;
            uint8_t* b = a + stride;
            uint8_t* d = b + stride;
            a[0] |= 1, a[1] |= 3, a[2] |= 2;
            b[0] |= 5, b[1] |= 15, b[2] |= 10;
            d[0] |= 4, d[1] |= 12, d[2] |= 8;
        }
    }
}

inline uint64_t load8(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Sixteen bytes worked on at once (plain SSE2 on this target).
typedef uint8_t Bytes16 __attribute__((vector_size(16)));

inline Bytes16 load16(const uint8_t* p) {
    Bytes16 v;
    std::memcpy(&v, p, 16);
    return v;
}
inline void store16(uint8_t* p, Bytes16 v) { std::memcpy(p, &v, 16); }
inline Bytes16 all16(uint8_t byte) { return Bytes16{} + byte; }

// The corner codes of one landform, one terrain row at a time (asked for in
// order): the same values as the spread grid, each tile's code made from
// which of its nine neighbours (itself included) belong to the landform.
class CodeRows {
public:
    CodeRows(_objectarr* terrain, int columns, int set)
        : terrain_(terrain), columns_(columns), set_(set), codes_(static_cast<size_t>(columns) + 16) {
        // Room for a whole 16-byte load at the last column.
        for (auto& e : eq_)
            e.assign(static_cast<size_t>(columns) + 18, 0);
    }
    // The codes of row r, or null where rows r - 1 to r + 1 hold none of the
    // landform and so every code is 0.
    const uint8_t* row(int r) {
        if (r == 0) {
            held_[0] = fill(&eq_[0], -1);
            held_[1] = fill(&eq_[1], 0);
        } else {
            std::swap(eq_[0], eq_[1]);
            std::swap(eq_[1], eq_[2]);
            held_[0] = held_[1];
            held_[1] = held_[2];
        }
        held_[2] = fill(&eq_[2], r + 1);
        if (!held_[0] && !held_[1] && !held_[2])
            return nullptr;
        // Each neighbour marks this tile with the corners it shares with it.
        const uint8_t *a = eq_[0].data(), *b = eq_[1].data(), *d = eq_[2].data();
        uint8_t* out = codes_.data();
        for (int c = 0; c < columns_; c += 16) {
            const Bytes16 v = (load16(a + c) & 8) | (load16(a + c + 1) & 12) | (load16(a + c + 2) & 4) |
                              (load16(b + c) & 10) | (load16(b + c + 1) & 15) | (load16(b + c + 2) & 5) |
                              (load16(d + c) & 2) | (load16(d + c + 1) & 3) | (load16(d + c + 2) & 1);
            store16(out + c, v);
        }
        // Past the last column the codes are 0, so whole words can be read.
        std::memset(out + columns_, 0, 16);
        return out;
    }

private:
    // 0xFF where terrain row r (0 outside the terrain) holds the landform;
    // the columns past the row stay 0. Whether any does.
    bool fill(std::vector<uint8_t>* eq, int r) {
        uint8_t* e = eq->data() + 1;
        auto* line = r >= 0 && r < terrain_->length ? reinterpret_cast<_bytearr*>(terrain_->data[r]) : nullptr;
        const int n = line ? (line->length < columns_ ? line->length : columns_) : 0;
        const uint8_t* t = line ? reinterpret_cast<const uint8_t*>(line->data) : nullptr;
        const Bytes16 set = all16(static_cast<uint8_t>(set_));
        Bytes16 any = {};
        int c = 0;
        for (; c + 16 <= n; c += 16) {
            const Bytes16 m = reinterpret_cast<Bytes16>(load16(t + c) == set);
            any |= m;
            store16(e + c, m);
        }
        uint8_t held = 0;
        for (int k = 0; k < 16; ++k)
            held |= any[k];
        for (; c < n; ++c)
            held |= e[c] = t[c] == set_ ? 0xFF : 0;
        std::memset(e + c, 0, static_cast<size_t>(columns_ - c));
        return held != 0;
    }
    _objectarr* terrain_;
    int columns_;
    int set_;
    std::vector<uint8_t> eq_[3];  // rows r - 1, r, r + 1, one zero column each side
    bool held_[3] = {};           // whether each holds any of the landform
    std::vector<uint8_t> codes_;
};

// The generator's 31-bit steps for a run of tile choices, made ahead in
// blocks; draws take them in order, as one chain of steps would give them.
// A loop reserves the steps of a chunk of draws and walks them with a
// pointer of its own, which stays in a register: a place kept in this
// object would be stored and reloaded on every draw, one more chain from
// each draw to the next.
class DrawStream {
public:
    static constexpr int kChunk = 256;  // draws a loop takes at a time

    explicit DrawStream(uint64_t state) : state_(state), at_(steps_), end_(steps_) {}
    // A place with at least n (up to kChunk) steps after it.
    const int32_t* reserve(int n) {
        if (end_ - at_ < n)
            refill();
        return at_;
    }
    void consumed(const int32_t* at) { at_ = at; }
    // For a draw whose step fell in the uneven tail: the next step out of
    // it, with at least `after` steps left beyond.
    struct Redraw {
        int32_t bits;
        const int32_t* at;
    };
    Redraw redraw(const int32_t* at, const RandomBound& bound, int after) {
        for (;;) {
            at_ = at;
            at = reserve(after + 1);
            const int32_t bits = *at++;
            if (!Random_inTail(bits, bound))
                return {bits, at};
        }
    }

private:
    static constexpr int kBlock = 2 * kChunk;
    void refill() {
        const ptrdiff_t kept = end_ - at_;
        std::memmove(steps_, at_, static_cast<size_t>(kept) * sizeof(int32_t));
        Random_fillSteps(&state_, steps_ + kept, kBlock - static_cast<int>(kept), 31);
        at_ = steps_;
        end_ = steps_ + kBlock;
    }
    uint64_t state_;
    const int32_t* at_;
    const int32_t* end_;
    int32_t steps_[kBlock];
};

// What LandformImage_getTile and the layer code make of each corner code of
// one set, worked out once: whether a draw is made, its bound, and the layer
// code of each draw. Whether a type has frames and a weight is fixed per
// set, so the fallbacks resolve the same way for every tile; the draws, and
// the frame each picks, are those LandformImage_getTile makes.
class CodeChoices {
public:
    struct Code {
        RandomBound bound;
        const uint16_t* layerOf;  // the layer code of each draw, 0 where none fits; null: scan
        int type;                 // -1: no draw
        uint32_t bits;            // the layer code's set and transform
    };

    CodeChoices(_LandformImage* set, int index) {
        // The frames of every type in one list, type after type.
        size_t all = 0;
        for (int type = 0; set->searchTable && type < kLandformShapeTypes; ++type)
            if (auto* frames = reinterpret_cast<_intarr*>(set->searchTable->data[type]))
                all += static_cast<size_t>(frames->length);
        frames_.reserve(all);
        upTo_.reserve(all);
        uint8_t byDraw[kLandformShapeTypes][kTabledTotal];
        bool tabled[kLandformShapeTypes] = {};
        for (int type = 0; type < kLandformShapeTypes; ++type) {
            first_[type] = frames_.size();
            auto* frames = set->searchTable ? reinterpret_cast<_intarr*>(set->searchTable->data[type]) : nullptr;
            uint32_t sum = 0;
            for (int i = 0; frames && i < frames->length; ++i) {
                sum += static_cast<uint16_t>(set->weights->data[frames->data[i]]);
                frames_.push_back(frames->data[i]);
                upTo_.push_back(sum);
            }
            // Small totals get the frame of every draw in a table.
            if (sum == 0 || sum > kTabledTotal)
                continue;
            tabled[type] = true;
            size_t i = first_[type];
            for (uint32_t r = 0; r < sum; ++r) {
                while (r >= upTo_[i])
                    ++i;
                byDraw[type][r] = reach(frames_[i]);
            }
        }
        first_[kLandformShapeTypes] = frames_.size();
        size_t tables = 0;
        for (int code = 0; code < 16; ++code) {
            const int8_t* row = TYPE_MAP[code];
            int type = row[0], transform = row[1];
            if (type >= 0 && none(type)) {
                type = row[2] > 0 && !none(row[2]) ? row[2] : 0;
                transform = type == row[2] ? row[3] : 0;
                if (none(type))
                    type = -1;
            }
            Code& c = codes_[code];
            c.type = type >= 0 && total(type) > 0 ? type : -1;
            // A set beyond a layer code's reach writes nothing, so its draws
            // need not be made: each set replays the seed from its start.
            if (index < 0 || index >= kLandformMaxSets)
                c.type = -1;
            c.bound = Random_Bound(c.type >= 0 ? static_cast<int>(total(c.type)) : 0);
            c.bits = static_cast<uint32_t>(makeLayerBits(index, -1, transform));
            c.layerOf = nullptr;
            if (c.type >= 0 && tabled[c.type])
                tables += total(c.type);
            drawn_[code] = c.type >= 0;
        }
        // Each code's table of layer codes, in one block.
        layerOf_.resize(tables);
        uint16_t* table = layerOf_.data();
        for (Code& c : codes_) {
            if (c.type < 0 || !tabled[c.type])
                continue;
            for (uint32_t r = 0; r < total(c.type); ++r)
                table[r] = static_cast<uint16_t>(byDraw[c.type][r] ? c.bits | byDraw[c.type][r] : 0);
            c.layerOf = table;
            table += total(c.type);
        }
    }
    const Code& code(int k) const { return codes_[k]; }
    // Whether code k draws from the generator.
    uint8_t drawn(int k) const { return drawn_[k]; }
    // The layer code of a draw for a code, 0 where none fits.
    uint32_t layerOf(const Code& c, int draw) const {
        if (c.layerOf)
            return c.layerOf[draw];
        const uint32_t frame = scan(c.type, static_cast<uint32_t>(draw));
        return frame ? c.bits | frame : 0;
    }

private:
    static constexpr uint32_t kTabledTotal = 1024;
    // frame + 1, or 0 where a layer code cannot hold the frame.
    static uint8_t reach(int frame) {
        return static_cast<uint8_t>(frame >= 0 && frame <= kLandformMaxFrame ? frame + 1 : 0);
    }
    bool none(int type) const { return first_[type + 1] == first_[type]; }
    uint32_t total(int type) const { return none(type) ? 0 : upTo_[first_[type + 1] - 1]; }
    uint8_t scan(int type, uint32_t r) const {
        size_t i = first_[type];
        while (r >= upTo_[i])
            ++i;
        return reach(frames_[i]);
    }
    std::vector<int> frames_;                   // the frames of type 0, then 1, ...
    std::vector<uint32_t> upTo_;                // running sums of the weights, by type
    size_t first_[kLandformShapeTypes + 1];     // where each type's frames start
    std::vector<uint16_t> layerOf_;
    Code codes_[16];
    uint8_t drawn_[16];
};

// The generator's state for a map's seed, as Random_SetSeed leaves it.
uint64_t seed_state(int32_t seed) {
    _RUKINT64 s = INT64InitV(seed);
    Random_SetSeed(&s);
    return int64_bits(s);
}

// mergeGridData without branches on the word: the tile loops call it on
// every border tile, where the cases come in no order a predictor learns.
inline uint32_t merge_word(uint32_t w, uint32_t code) {
    const uint32_t c = code & 0x7FF;
    const uint32_t second = (w & 0xFFC00000u) | c << 11, third = (w & ~0x7FFu) | c;
    const uint32_t hasSecond = 0u - static_cast<uint32_t>((w & 0x3FF800u) != 0);
    const uint32_t empty = 0u - static_cast<uint32_t>(w < 0x400000u);
    return (c << 22 & empty) | (((third & hasSecond) | (second & ~hasSecond)) & ~empty);
}

}  // namespace

_objectarr* makeLayer(_objectarr* terrain, int set) {
    if (!terrain)
        return nullptr;
    const int columns = terrain_columns(terrain), rows = terrain->length;
    std::vector<uint8_t> grid;
    spread_codes(terrain, columns, set, &grid);
    _objectarr* out = objectarr_create(rows + 2);
    if (!out)
        return nullptr;
    for (int r = 0; r < rows + 2; ++r) {
        _bytearr* line = bytearr_create(columns + 2);
        if (!line) {
            object_free(&out->head);
            return nullptr;
        }
        for (int c = 0; c < columns + 2; ++c)
            line->data[c] = static_cast<int8_t>(grid[static_cast<size_t>(r) * (columns + 2) + c]);
        out->data[r] = &line->head;
    }
    return out;
}

int makeLayerBits(int set, int frame, int transform) { return set << 7 | (frame + 1) | transform << 5; }

int mergeGridData(_GameMap*, int word, int code) {
    return static_cast<int>(merge_word(static_cast<uint32_t>(word), static_cast<uint32_t>(code)));
}

namespace {
// The cell words of a whole terrain into its rows (zero-filled, one for each
// terrain row, as wide as the first).
void blur_words(_GameMap* map, _objectarr* sets, int32_t* const* words);
}  // namespace

_objectarr* GameMap_createBlurMapBuffer(_GameMap* map, _objectarr* sets) {
    if (!map || !map->terrain)
        return nullptr;
    const int rows = map->terrain->length, columns = terrain_columns(map->terrain);
    _objectarr* out = objectarr_create(rows);
    if (!out)
        return nullptr;
    std::vector<int32_t*> words(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        _intarr* line = intarr_create(columns);
        if (!line) {
            object_free(&out->head);
            return nullptr;
        }
        out->data[r] = &line->head;
        words[r] = line->data;
    }
    blur_words(map, sets, words.data());
    return out;
}

std::unique_ptr<int32_t[]> GameMap_blurWords(_GameMap* map, _objectarr* sets, int* rows, int* columns) {
    *rows = *columns = 0;
    if (!map || !map->terrain)
        return nullptr;
    const int n = map->terrain->length, width = terrain_columns(map->terrain);
    std::unique_ptr<int32_t[]> flat(new (std::nothrow) int32_t[static_cast<size_t>(n) * static_cast<size_t>(width)]());
    std::vector<int32_t*> words(static_cast<size_t>(n));
    if (!flat)
        return nullptr;
    for (int r = 0; r < n; ++r)
        words[r] = flat.get() + static_cast<size_t>(r) * static_cast<size_t>(width);
    blur_words(map, sets, words.data());
    *rows = n;
    *columns = width;
    return flat;
}

namespace {

void blur_words(_GameMap* map, _objectarr* sets, int32_t* const* words) {
    _objectarr* terrain = map->terrain;
    const int rows = terrain->length, columns = terrain_columns(terrain);
    const int setCount = sets ? sets->length : 0;
    auto set_at = [&](int i) {
        return i >= 0 && i < setCount ? reinterpret_cast<_LandformImage*>(sets->data[i]) : nullptr;
    };
    const int base = map->landform;
    if (_LandformImage* baseSet = base != -1 ? set_at(base) : nullptr) {
        LandformImage_generateSearchTable(baseSet);
        const CodeChoices choices(baseSet, base);
        const CodeChoices::Code& full = choices.code(15);
        if (full.type >= 0) {
            DrawStream draws(seed_state(map->seed));
            for (int r = 0; r < rows; ++r) {
                int32_t* line = words[r];
                for (int c0 = 0; c0 < columns; c0 += DrawStream::kChunk) {
                    const int m = std::min(DrawStream::kChunk, columns - c0);
                    const int32_t* at = draws.reserve(m);
                    for (int j = 0; j < m; ++j) {
                        int32_t bits = *at++;
                        if (Random_inTail(bits, full.bound)) {
                            const DrawStream::Redraw again = draws.redraw(at, full.bound, m - j - 1);
                            bits = again.bits;
                            at = again.at;
                        }
                        // No layer code leaves the word 0, as it was made.
                        line[c0 + j] =
                            static_cast<int32_t>(choices.layerOf(full, Random_boundedValue(bits, full.bound)) << 22);
                    }
                    draws.consumed(at);
                }
            }
        }
    }
    // Per row: the tiles that draw (column << 4 | code), then the layer code
    // each draw gives.
    std::vector<uint32_t> drawAt(static_cast<size_t>(columns) + 8);
    struct Made {
        uint32_t column;
        uint32_t code;
    };
    Made fullMade[DrawStream::kChunk], borderMade[DrawStream::kChunk];
    for (int i = 0; i < setCount; ++i) {
        _LandformImage* set = set_at(i);
        if (i == base || !set)
            continue;
        LandformImage_generateSearchTable(set);
        const CodeChoices choices(set, i);
        DrawStream draws(seed_state(map->seed));
        CodeRows codeRows(terrain, columns, i);
        for (int r = 0; r < rows; ++r) {
            const uint8_t* codes = codeRows.row(r);
            if (!codes)
                continue;
            // Code 0 chooses no tile and draws nothing; away from the
            // landform whole words of codes are 0.
            int n = 0;
            for (int c = 0; c < columns; c += 8) {
                if (load8(codes + c) == 0)
                    continue;
                for (int k = 0; k < 8; ++k) {
                    drawAt[static_cast<size_t>(n)] = static_cast<uint32_t>(c + k) << 4 | codes[c + k];
                    n += choices.drawn(codes[c + k]);
                }
            }
            int32_t* line = words[r];
            for (int j0 = 0; j0 < n; j0 += DrawStream::kChunk) {
                const int m = std::min(DrawStream::kChunk, n - j0);
                const uint32_t* tiles = drawAt.data() + j0;
                const int32_t* at = draws.reserve(m);
                // The draws in order; their layer codes go to the full tiles'
                // list or the border tiles' one (the lists, not branches, keep
                // them apart: at the borders they come in no order a
                // predictor learns).
                int fulls = 0, borders = 0;
                for (int j = 0; j < m; ++j) {
                    const CodeChoices::Code& choice = choices.code(static_cast<int>(tiles[j] & 15));
                    int32_t bits = *at++;
                    if (Random_inTail(bits, choice.bound)) {
                        const DrawStream::Redraw again = draws.redraw(at, choice.bound, m - j - 1);
                        bits = again.bits;
                        at = again.at;
                    }
                    const uint32_t u = choices.layerOf(choice, Random_boundedValue(bits, choice.bound));
                    const uint32_t column = tiles[j] >> 4;
                    const bool full = (tiles[j] & 15) == 15;
                    fullMade[fulls] = {column, u};
                    borderMade[borders] = {column, u};
                    fulls += full;
                    borders += !full;
                }
                draws.consumed(at);
                for (int j = 0; j < fulls; ++j)
                    if (fullMade[j].code)
                        line[fullMade[j].column] = static_cast<int32_t>(fullMade[j].code << 22);
                // A draw no layer code holds leaves the word.
                for (int j = 0; j < borders; ++j) {
                    int32_t* cell = line + borderMade[j].column;
                    const uint32_t w = static_cast<uint32_t>(*cell), u = borderMade[j].code;
                    const uint32_t held = 0u - static_cast<uint32_t>(u != 0);
                    *cell = static_cast<int32_t>((merge_word(w, u) & held) | (w & ~held));
                }
            }
        }
        if (set->searchTable) {
            object_free(&set->searchTable->head);
            set->searchTable = nullptr;
        }
    }
}

}  // namespace

void landform_register_kind() {
    static const bool done = [] {
        object_set_destructor(TAG_LANDFORMIMAGE, destroy_landform);
        return true;
    }();
    (void)done;
}

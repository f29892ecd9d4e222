// Landform tile sets and the terrain auto-tiler: see Landform.h.
#include "kavro/map/Landform.h"


#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "image/imageset.h"
#include "codec/rukimage.h"
#include "kavro/map/GameMap.h"
#include "lib/log.h"
#include "lib/random.h"
#include "lib/reason.h"
#include "lib/ref.h"
#include "lib/streams.h"

namespace {

void destroy_landform(_object* o) { landformImage_free(reinterpret_cast<_LandformImage*>(o)); }

_LandformImage* refuse(_LandformImage* set, const char* why) {
    ::refuse("landform", why);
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
_imageset* read_images(_bytearr* bytes, int* used, Refusal* why) {
    const bool picture = bytes->length >= 2 && (static_cast<uint8_t>(bytes->data[0]) == 0x89 ||
                                                 (static_cast<uint8_t>(bytes->data[0]) == 0xFF &&
                                                  static_cast<uint8_t>(bytes->data[1]) == 0xD8));
    *used = 1;
    if (picture) {
        _imageset* images = imageset_create3(bytes);
        if (!images)
            why->why = "tile images do not read";
        return images;
    }
    _InputStream* stream = InputStream_Create_FromByteArray(bytes);
    _rukimage* image = stream ? rukimage_create4(stream, why) : nullptr;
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

_LandformImage* LandformImage_create(_bytearr* bytes, Refusal* why) {
    if (!bytes)
        return nullptr;
    RefusalScope scope(why);
    landform_register_kind();
    auto* set = reinterpret_cast<_LandformImage*>(object_create(TAG_LANDFORMIMAGE, sizeof(_LandformImage)));
    if (!set)
        return refuse(set, kOutOfMemory);
    int used = 0;
    Refusal images;
    set->images = read_images(bytes, &used, &images);
    if (!set->images)
        return refuse(set, images.outOfMemory() ? kOutOfMemory : "tile images do not read");
    const int n = imageset_get_frame_count(set->images);
    // The pairs are the file's last 4 n bytes and follow the image data.
    if (n <= 0 || static_cast<int64_t>(n) * 4 > bytes->length - used)
        return refuse(set, "type and weight table missing");
    set->types = shortarr_create(n);
    set->weights = shortarr_create(n);
    if (!set->types || !set->weights)
        return refuse(set, kOutOfMemory);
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

int LandformImage_generateSearchTable(_LandformImage* set) {
    if (!set)
        return 0;
    release_field(set->searchTable);
    if (!set->types)
        return 0;
    _objectarr* table = objectarr_create(kLandformShapeTypes);
    if (!table)
        return 0;
    const int n = set->types->length;
    for (int type = 0; type < kLandformShapeTypes; ++type) {
        int count = 0;
        for (int i = 0; i < n; ++i)
            count += set->types->data[i] == type;
        _intarr* frames = intarr_create(count);
        // A table missing a type would draw other tiles than a whole one.
        if (!frames) {
            object_free(&table->head);
            return 0;
        }
        for (int i = 0, k = 0; i < n; ++i)
            if (set->types->data[i] == type)
                frames->data[k++] = i;
        table->data[type] = &frames->head;
    }
    set->searchTable = table;
    return 1;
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

// The generator's 31-bit steps from one seed, which the sets' draws replay
// from the start: made once in blocks and shared, a block made again from a
// jump ahead where it had to be let go (at most kKept are held). The base
// layer, which draws for every tile, runs far ahead of the sets and makes
// its own steps instead, so that the blocks held stay few.
class StepSource {
public:
    explicit StepSource(uint64_t state) : start_(state) {}
    // Steps [from, from + n).
    void copy(uint64_t from, int32_t* out, int n) {
        while (n > 0) {
            const uint64_t index = from >> kBits;
            const int offset = static_cast<int>(from & (kSize - 1));
            const int m = std::min(n, kSize - offset);
            std::memcpy(out, block(index) + offset, static_cast<size_t>(m) * sizeof(int32_t));
            out += m;
            from += static_cast<uint64_t>(m);
            n -= m;
        }
    }

private:
    static constexpr int kBits = 12, kSize = 1 << kBits;
    static constexpr int kKept = 256;  // 4 MB of steps
    const int32_t* block(uint64_t index) {
        if (index < blocks_.size() && blocks_[index])
            return blocks_[index].get();
        if (index >= blocks_.size())
            blocks_.resize(index + 1);
        // Draws move forward, so the lowest block is the one least needed.
        std::unique_ptr<int32_t[]> steps;
        if (held_ == kKept) {
            while (!blocks_[lowest_])
                ++lowest_;
            steps = std::move(blocks_[lowest_]);
            --held_;
        } else {
            steps.reset(new int32_t[kSize]);
        }
        uint64_t state = Random_skipSteps(start_, index << kBits);
        Random_fillSteps(&state, steps.get(), kSize, 31);
        blocks_[index] = std::move(steps);
        ++held_;
        lowest_ = std::min(lowest_, static_cast<size_t>(index));
        return blocks_[index].get();
    }
    uint64_t start_;
    std::vector<std::unique_ptr<int32_t[]>> blocks_;  // by index; null: not held
    int held_ = 0;
    size_t lowest_ = 0;  // no block below is held
};

// One set's place in the steps, read ahead into a buffer; draws take them
// in order, as one chain of steps would give them. A loop reserves the
// steps of a chunk of draws and walks them with a pointer of its own, which
// stays in a register: a place kept in this object would be stored and
// reloaded on every draw, one more chain from each draw to the next.
class DrawStream {
public:
    static constexpr int kChunk = 256;  // draws a loop takes at a time

    // Steps from a shared source, or made from the seed's state.
    explicit DrawStream(StepSource* source) : source_(source), at_(steps_), end_(steps_) {}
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
    // The steps of one draw.
    __attribute__((always_inline)) int32_t next(const RandomBound& bound) {
        const int32_t* at = reserve(1);
        int32_t bits = *at++;
        if (Random_inTail(bits, bound)) {
            const Redraw again = redraw(at, bound, 0);
            bits = again.bits;
            at = again.at;
        }
        at_ = at;
        return bits;
    }

private:
    static constexpr int kBlock = 2 * kChunk;
    void refill() {
        const ptrdiff_t kept = end_ - at_;
        std::memmove(steps_, at_, static_cast<size_t>(kept) * sizeof(int32_t));
        const int n = kBlock - static_cast<int>(kept);
        if (source_)
            source_->copy(next_, steps_ + kept, n);
        else
            Random_fillSteps(&state_, steps_ + kept, n, 31);
        next_ += static_cast<uint64_t>(n);
        at_ = steps_;
        end_ = steps_ + kBlock;
    }
    StepSource* source_ = nullptr;
    uint64_t state_ = 0;
    uint64_t next_ = 0;  // the step the buffer's end stands for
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

// The class of a tile for the tile loops: the index of its landform where
// that set spreads borders (a set other than the base, below
// kLandformMaxSets), else kNoLandform, which marks no neighbour.
constexpr uint8_t kNoLandform = kLandformMaxSets;
// A tile that takes the general path (see run_keys).
constexpr uint8_t kBorder = 0xFF;

// The classes of three terrain rows around the one being built (asked for
// in order), each with a kNoLandform column on either side and room for
// whole 16-byte loads past the last column: index c + 1 is column c.
class ClassRows {
public:
    ClassRows(_objectarr* terrain, int columns, const std::vector<uint8_t>& classes)
        : terrain_(terrain), columns_(columns) {
        for (auto& row : rows_)
            row.assign(static_cast<size_t>(columns) + 18, kNoLandform);
        std::fill(classOf_, classOf_ + 256, kNoLandform);
        for (uint8_t i : classes)
            classOf_[i] = i;
        for (int i = 0; i < kNoLandform; ++i)
            if (classOf_[i] != i)
                others_.push_back(static_cast<uint8_t>(i));
    }
    void advance(int r) {
        if (r == 0) {
            fill(&rows_[0], -1);
            fill(&rows_[1], 0);
        } else {
            std::swap(rows_[0], rows_[1]);
            std::swap(rows_[1], rows_[2]);
        }
        fill(&rows_[2], r + 1);
    }
    const uint8_t* above() const { return rows_[0].data(); }
    const uint8_t* here() const { return rows_[1].data(); }
    const uint8_t* below() const { return rows_[2].data(); }

private:
    // Outside the terrain, and past a short row, no tile marks anything.
    void fill(std::vector<uint8_t>* row, int r) {
        uint8_t* out = row->data() + 1;
        auto* line = r >= 0 && r < terrain_->length ? reinterpret_cast<_bytearr*>(terrain_->data[r]) : nullptr;
        const int n = line ? std::min(line->length, columns_) : 0;
        const uint8_t* t = line ? reinterpret_cast<const uint8_t*>(line->data) : nullptr;
        // Indexes of a set are their own class: only the few indexes below
        // kNoLandform that are no class need a test.
        int c = 0;
        for (; c + 16 <= n; c += 16) {
            const Bytes16 v = load16(t + c);
            Bytes16 none = reinterpret_cast<Bytes16>(v > all16(kNoLandform - 1));
            for (uint8_t i : others_)
                none |= reinterpret_cast<Bytes16>(v == all16(i));
            store16(out + c, (v & ~none) | (all16(kNoLandform) & none));
        }
        for (; c < n; ++c)
            out[c] = classOf_[t[c]];
        std::fill(out + n, out + columns_, kNoLandform);
    }
    _objectarr* terrain_;
    int columns_;
    uint8_t classOf_[256];
    std::vector<uint8_t> others_;  // indexes below kNoLandform of no class
    std::vector<uint8_t> rows_[3];
};

// Per column of a row: its class where each of its eight neighbours is of
// that class or marks nothing, so that its only corner code is 15 of its own
// class (or none at all); kBorder elsewhere and for 16 columns past the row,
// so that runs of one key stop there.
void run_keys(const uint8_t* a, const uint8_t* b, const uint8_t* d, int columns, uint8_t* keys) {
    const Bytes16 none = all16(kNoLandform), border = all16(kBorder);
    for (int c = 0; c < columns; c += 16) {
        const Bytes16 t = load16(b + c + 1);
        auto fits = [&](Bytes16 x) { return reinterpret_cast<Bytes16>((x == t) | (x == none)); };
        const Bytes16 ok = fits(load16(a + c)) & fits(load16(a + c + 1)) & fits(load16(a + c + 2)) &
                           fits(load16(b + c)) & fits(load16(b + c + 2)) & fits(load16(d + c)) &
                           fits(load16(d + c + 1)) & fits(load16(d + c + 2));
        store16(keys + c, (t & ok) | (border & ~ok));
    }
    std::memset(keys + columns, kBorder, 16);
}

// The draws of one set: what its codes choose and its place in the steps.
struct SetDraws {
    template <typename Steps>
    SetDraws(_LandformImage* set, int index, Steps steps) : choices(set, index), draws(steps) {}
    CodeChoices choices;
    DrawStream draws;
};

inline uint32_t load24(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v & 0xFFFFFF;
}

// The eight neighbours of a tile packed into bytes (above-left, above,
// above-right, left, right, below-left, below, below-right), and the
// corners each gives the tile when it is of a landform.
constexpr uint64_t kNeighbourMarks = 0x010302050A040C08ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// The top bit of each byte of v that equals b.
inline uint64_t bytes_equal(uint64_t v, uint8_t b) {
    const uint64_t x = v ^ (0x0101010101010101ull * b);
    return ~(((x & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full) | x) & kHighBits;
}

// m draws for one code, in order: the layer code each gives (0 where none
// fits), through `layer` from the draw.
template <typename Layer>
void draw_with(SetDraws* s, const CodeChoices::Code& code, int m, uint32_t* out, Layer layer) {
    const int32_t* at = s->draws.reserve(m);
    for (int j = 0; j < m; ++j) {
        int32_t bits = *at++;
        if (Random_inTail(bits, code.bound)) {
            const DrawStream::Redraw again = s->draws.redraw(at, code.bound, m - j - 1);
            bits = again.bits;
            at = again.at;
        }
        out[j] = layer(Random_boundedValue(bits, code.bound));
    }
    s->draws.consumed(at);
}

void draw_codes(SetDraws* s, const CodeChoices::Code& code, int m, uint32_t* out) {
    // Whether the code's draws are tabled is decided once, not per draw.
    if (const uint16_t* table = code.layerOf)
        draw_with(s, code, m, out, [table](int draw) { return uint32_t{table[draw]}; });
    else
        draw_with(s, code, m, out, [s, &code](int draw) { return s->choices.layerOf(code, draw); });
}

typedef uint32_t Words4 __attribute__((vector_size(16)));

// The same m draws, whose layer codes are kept only where out holds 0: a
// set's full tile covers the others. Where every tile is covered and no step
// falls in the tail, the steps are passed over without working out values.
void draw_codes_under(SetDraws* s, const CodeChoices::Code& code, int m, uint32_t* out) {
    const int32_t* at = s->draws.reserve(m);
    Words4 tail = {}, open = {};
    const Words4 limit = Words4{} + (code.bound.limit - 1), zero = {};
    int j = 0;
    for (; j + 4 <= m; j += 4) {
        Words4 bits, words;
        std::memcpy(&bits, at + j, sizeof bits);
        std::memcpy(&words, out + j, sizeof words);
        tail |= reinterpret_cast<Words4>(bits > limit);
        open |= reinterpret_cast<Words4>(words == zero);
    }
    bool any = (tail[0] | tail[1] | tail[2] | tail[3] | open[0] | open[1] | open[2] | open[3]) != 0;
    for (; j < m; ++j)
        any |= static_cast<uint32_t>(at[j]) >= code.bound.limit || out[j] == 0;
    if (!any) {
        s->draws.consumed(at + m);
        return;
    }
    for (j = 0; j < m; ++j) {
        int32_t bits = *at++;
        if (Random_inTail(bits, code.bound)) {
            const DrawStream::Redraw again = s->draws.redraw(at, code.bound, m - j - 1);
            bits = again.bits;
            at = again.at;
        }
        if (!out[j])
            out[j] = s->choices.layerOf(code, Random_boundedValue(bits, code.bound));
    }
    s->draws.consumed(at);
}

// One draw for a code: its layer code, 0 where none fits.
inline __attribute__((always_inline)) uint32_t draw_code(SetDraws* s, int code) {
    const CodeChoices::Code& choice = s->choices.code(code);
    return s->choices.layerOf(choice, Random_boundedValue(s->draws.next(choice.bound), choice.bound));
}

// A layer code onto a word without branches (border tiles come in no order
// a predictor learns): a full tile's replaces it, others merge; 0 leaves it.
inline uint32_t apply_code(uint32_t w, int code, uint32_t u) {
    const uint32_t full = 0u - static_cast<uint32_t>(code == 15);
    const uint32_t held = 0u - static_cast<uint32_t>(u != 0);
    const uint32_t made = (u << 22 & full) | (merge_word(w, u) & ~full);
    return (made & held) | (w & ~held);
}

// The largest palette a 16-bit buffer row can index.
constexpr size_t kPaletteMax = 65536;

// Cell word -> palette index. Most cells hold one full tile, a word whose
// low 22 bits are 0: those are looked up by their top 10 bits directly, the
// rest by open addressing; at most kPaletteMax words.
class WordIndex {
public:
    WordIndex() : keys_(1024), values_(1024, -1), mask_(1023), shift_(54) { std::fill(single_, single_ + 1024, -1); }
    // The index of a word holding a first code only (code << 22), or -1.
    int single(uint32_t code) const { return single_[code & 0x3FF]; }
    // The word's index, or -1 when it is new.
    int find(uint32_t word) const {
        if ((word & kLowBits) == 0)
            return single_[word >> 22];
        for (size_t i = slot(word);; i = (i + 1) & mask_)
            if (values_[i] < 0 || keys_[i] == word)
                return values_[i];
    }
    void add(uint32_t word, int index) {
        if ((word & kLowBits) == 0) {
            single_[word >> 22] = index;
            return;
        }
        if (++count_ * 2 > keys_.size())  // keeps probe runs short
            grow();
        place(word, index);
    }

private:
    // The top bits of a 64-bit product: every bit of the word reaches them.
    size_t slot(uint32_t word) const { return static_cast<size_t>((word * 0x9E3779B97F4A7C15ull) >> shift_); }
    void place(uint32_t word, int index) {
        size_t i = slot(word);
        while (values_[i] >= 0)
            i = (i + 1) & mask_;
        keys_[i] = word;
        values_[i] = index;
    }
    void grow() {
        std::vector<uint32_t> keys;
        std::vector<int32_t> values;
        keys.swap(keys_);
        values.swap(values_);
        keys_.assign(keys.size() * 2, 0);
        values_.assign(keys.size() * 2, -1);
        mask_ = keys_.size() - 1;
        --shift_;
        for (size_t i = 0; i < keys.size(); ++i)
            if (values[i] >= 0)
                place(keys[i], values[i]);
    }
    std::vector<uint32_t> keys_;
    std::vector<int32_t> values_;
    size_t mask_;
    int shift_;  // 64 - log2(slots)
    size_t count_ = 0;
    static constexpr uint32_t kLowBits = 0x3FFFFF;
    int32_t single_[1024];  // by the top 10 bits of a word with no others set
};


// Whether any of the first m words is 0.
inline bool any_zero(const uint32_t* words, int m) {
    Words4 zero = {};
    int j = 0;
    for (; j + 4 <= m; j += 4) {
        Words4 v;
        std::memcpy(&v, words + j, sizeof v);
        zero |= reinterpret_cast<Words4>(v == Words4{});
    }
    uint32_t any = zero[0] | zero[1] | zero[2] | zero[3];
    for (; j < m; ++j)
        any |= words[j] == 0;
    return any != 0;
}

// The base layer's draws when its full tile's total weight is a power of
// two: such a draw never falls in the tail, so tile t (counted row after
// row) takes step t, and the steps of the tiles a set covers are jumped
// over instead of made.
class PowerBase {
public:
    PowerBase(uint64_t state, SetDraws* s) : state_(state), s_(s), full_(s->choices.code(15)) {}
    static bool fits(const CodeChoices::Code& full) { return (full.bound.n & (full.bound.n - 1)) == 0; }
    // The layer code of tile t's draw (tiles asked for in increasing order).
    uint32_t at(uint64_t t) {
        if (t != next_)
            state_ = Random_skipSteps(state_, t - next_);
        next_ = t + 1;
        const int32_t bits = random_step_state(&state_, 31);
        return s_->choices.layerOf(full_, Random_boundedValue(bits, full_.bound));
    }

private:
    uint64_t state_;
    uint64_t next_ = 0;  // the tile whose step the state stands before
    SetDraws* s_;
    const CodeChoices::Code& full_;
};

// One pass over the terrain, row by row, making each tile's word whole:
// the base layer's draw, then each set's in index order. Every set replays
// the seed, so each one's draws are those its own pass over the tiles would
// make; only tiles with a code draw from a set.
template <typename Out>
bool build_words(_GameMap* map, _objectarr* sets, Out* out) {
    _objectarr* terrain = map->terrain;
    const int rows = terrain->length, columns = terrain_columns(terrain);
    const int setCount = sets ? sets->length : 0;
    auto set_at = [&](int i) {
        return i >= 0 && i < setCount ? reinterpret_cast<_LandformImage*>(sets->data[i]) : nullptr;
    };
    const uint64_t seed = seed_state(map->seed);
    StepSource steps(seed);
    const int base = map->landform;
    std::unique_ptr<SetDraws> baseDraws;
    if (_LandformImage* baseSet = base != -1 ? set_at(base) : nullptr) {
        if (!LandformImage_generateSearchTable(baseSet))
            return false;
        baseDraws.reset(new SetDraws(baseSet, base, seed));
        if (!baseDraws->choices.drawn(15))
            baseDraws.reset();
    }
    std::unique_ptr<PowerBase> powerBase;
    if (baseDraws && PowerBase::fits(baseDraws->choices.code(15)))
        powerBase.reset(new PowerBase(seed, baseDraws.get()));
    std::unique_ptr<SetDraws> setDraws[kLandformMaxSets];
    std::vector<uint8_t> classes;
    bool fullDrawn[kLandformMaxSets + 1] = {};  // by class: whether its full tile draws
    for (int i = 0; i < setCount; ++i) {
        _LandformImage* set = set_at(i);
        if (i == base || !set)
            continue;
        if (!LandformImage_generateSearchTable(set))
            return false;
        // A set beyond a layer code's reach writes nothing.
        if (i < kLandformMaxSets) {
            setDraws[i].reset(new SetDraws(set, i, &steps));
            classes.push_back(static_cast<uint8_t>(i));
            fullDrawn[i] = setDraws[i]->choices.drawn(15);
        }
        release_field(set->searchTable);
    }
    ClassRows classRows(terrain, columns, classes);
    std::vector<uint8_t> keys(static_cast<size_t>(columns) + 32);
    uint32_t own[DrawStream::kChunk];
    for (int r = 0; r < rows; ++r) {
        if (!out->begin(r, columns))
            return false;
        classRows.advance(r);
        const uint8_t *a = classRows.above(), *b = classRows.here(), *d = classRows.below();
        run_keys(a, b, d, columns, keys.data());
        for (int c = 0; c < columns;) {
            const uint8_t k = keys[static_cast<size_t>(c)];
            if (k != kBorder) {
                // A run of tiles with one full code of class k, or none.
                int e = c + 1;
                const uint64_t k8 = 0x0101010101010101ull * k;
                while (load8(keys.data() + e) == k8)
                    e += 8;
                while (keys[static_cast<size_t>(e)] == k)
                    ++e;
                SetDraws* s = fullDrawn[k] ? setDraws[k].get() : nullptr;
                for (int j0 = c; j0 < e; j0 += DrawStream::kChunk) {
                    const int m = std::min(DrawStream::kChunk, e - j0);
                    if (s)
                        draw_codes(s, s->choices.code(15), m, own);
                    else
                        std::fill(own, own + m, 0u);
                    // A draw no layer code holds leaves the base.
                    if (powerBase && (!s || any_zero(own, m))) {
                        const uint64_t first = static_cast<uint64_t>(r) * static_cast<uint64_t>(columns) +
                                               static_cast<uint64_t>(j0);
                        for (int j = 0; j < m; ++j)
                            if (!own[j])
                                own[j] = powerBase->at(first + static_cast<uint64_t>(j));
                    } else if (baseDraws && !powerBase) {
                        draw_codes_under(baseDraws.get(), baseDraws->choices.code(15), m, own);
                    }
                    out->run(j0, m, own);
                }
                c = e;
                continue;
            }
            // A border tile: the base, its own set's full tile, and the
            // marks of each other set among its neighbours (one, mostly),
            // put on in set order.
            uint32_t w = 0;
            if (powerBase)
                w = powerBase->at(static_cast<uint64_t>(r) * static_cast<uint64_t>(columns) + static_cast<uint64_t>(c))
                    << 22;
            else if (baseDraws)
                w = draw_code(baseDraws.get(), 15) << 22;
            const uint8_t centre = b[c + 1];
            const uint64_t around = load24(a + c) | static_cast<uint64_t>(b[c] | b[c + 2] << 8) << 24 |
                                    static_cast<uint64_t>(load24(d + c)) << 40;
            struct Layer {
                uint32_t key;  // class << 8 | code, so that keys sort by class
                uint32_t u;
            } layers[9];
            int n = 0;
            if (fullDrawn[centre])
                layers[n++] = {static_cast<uint32_t>(centre) << 8 | 15, draw_code(setDraws[centre].get(), 15)};
            uint64_t others = ~(bytes_equal(around, centre) | bytes_equal(around, kNoLandform)) & kHighBits;
            do {
                const uint8_t i = static_cast<uint8_t>(around >> (__builtin_ctzll(others) & ~7));
                const uint64_t equal = bytes_equal(around, i);
                uint64_t marks = (equal >> 7) * 0xFF & kNeighbourMarks;
                marks |= marks >> 32;
                marks |= marks >> 16;
                marks |= marks >> 8;
                const int code = static_cast<int>(marks & 15);
                if (setDraws[i]->choices.drawn(code))
                    layers[n++] = {static_cast<uint32_t>(i) << 8 | code, draw_code(setDraws[i].get(), code)};
                others &= ~equal;
            } while (others);
            if (n == 2) {
                // The usual case, its own set and one other, without a branch.
                const bool swap = layers[0].key > layers[1].key;
                const Layer first = swap ? layers[1] : layers[0], second = swap ? layers[0] : layers[1];
                layers[0] = first;
                layers[1] = second;
            } else {
                for (int x = 1; x < n; ++x)
                    for (int y = x; y > 0 && layers[y - 1].key > layers[y].key; --y)
                        std::swap(layers[y - 1], layers[y]);
            }
            for (int x = 0; x < n; ++x)
                w = apply_code(w, static_cast<int>(layers[x].key & 15), layers[x].u);
            out->tile(c, w);
            ++c;
        }
        if (!out->end(r))
            return false;
    }
    return true;
}

// Words into rows made beforehand.
class RowsOut {
public:
    explicit RowsOut(_objectarr* rows) : rows_(rows) {}
    bool begin(int r, int) {
        line_ = reinterpret_cast<_intarr*>(rows_->data[r])->data;
        return true;
    }
    // Tiles c0 .. c0 + m - 1 hold one full tile each (or nothing, 0).
    void run(int c0, int m, const uint32_t* codes) {
        for (int j = 0; j < m; ++j)
            line_[c0 + j] = static_cast<int32_t>(codes[j] << 22);
    }
    void tile(int c, uint32_t word) { line_[c] = static_cast<int32_t>(word); }
    bool end(int) { return true; }

private:
    _objectarr* rows_;
    int32_t* line_ = nullptr;
};

// The words palettised as they are made: each new word gets the next index,
// in order of first appearance; each row becomes a byte row until the 256th
// word appears, 16-bit rows from that row on.
class PaletteOut {
public:
    explicit PaletteOut(int rows) : out_(objectarr_create(rows)) {}
    ~PaletteOut() {
        if (out_)
            object_free(&out_->head);
    }
    bool begin(int, int columns) {
        columns_ = columns;
        indexes_.resize(static_cast<size_t>(columns) + 1);
        return out_ != nullptr;
    }
    void run(int c0, int m, const uint32_t* codes) {
        uint16_t* to = indexes_.data() + c0;
        for (int j = 0; j < m; ++j) {
            int index = seen_.single(codes[j]);
            if (index < 0)
                index = add(codes[j] << 22);
            to[j] = static_cast<uint16_t>(index);
        }
    }
    void tile(int c, uint32_t word) {
        int index = seen_.find(word);
        if (index < 0)
            index = add(word);
        indexes_[static_cast<size_t>(c)] = static_cast<uint16_t>(index);
    }
    bool end(int r) {
        if (full_) {
            KAVRO_LOGE("map data: more cell words than 16 bits index");
            return false;
        }
        _object* row = nullptr;
        if (palette_.size() < 256) {
            if (_bytearr* narrow = bytearr_create(columns_)) {
                for (int c = 0; c < columns_; ++c)
                    narrow->data[c] = static_cast<int8_t>(indexes_[static_cast<size_t>(c)]);
                row = &narrow->head;
            }
        } else if (_shortarr* shorts = shortarr_create(columns_)) {
            if (columns_ > 0)
                std::memcpy(shorts->data, indexes_.data(), static_cast<size_t>(columns_) * sizeof(int16_t));
            row = &shorts->head;
        }
        if (!row)
            return false;
        out_->data[r] = row;
        return true;
    }
    bool full() const { return full_; }
    // The rows and the palette once every row is done; false without memory.
    bool take(_objectarr** rows, _intarr** palette) {
        _intarr* colours = intarr_create(static_cast<int>(palette_.size()));
        if (!colours)
            return false;
        std::copy(palette_.begin(), palette_.end(), colours->data);
        *palette = colours;
        *rows = out_;
        out_ = nullptr;
        return true;
    }

private:
    int add(uint32_t word) {
        if (palette_.size() == kPaletteMax) {
            full_ = true;
            return 0;
        }
        const int index = static_cast<int>(palette_.size());
        seen_.add(word, index);
        palette_.push_back(static_cast<int32_t>(word));
        return index;
    }
    _objectarr* out_;
    int columns_ = 0;
    bool full_ = false;
    WordIndex seen_;
    std::vector<int32_t> palette_;
    std::vector<uint16_t> indexes_;
};

}  // namespace

bool GameMap_buildPaletteRows(_GameMap* map, _objectarr* sets, _objectarr** rows, _intarr** palette,
                              bool* tooManyWords) {
    if (!map || !map->terrain || !rows || !palette)
        return false;
    PaletteOut out(map->terrain->length);
    const bool made = build_words(map, sets, &out) && out.take(rows, palette);
    if (tooManyWords)
        *tooManyWords = out.full();
    return made;
}

_objectarr* GameMap_createBlurMapBuffer(_GameMap* map, _objectarr* sets) {
    if (!map || !map->terrain)
        return nullptr;
    const int rows = map->terrain->length, columns = terrain_columns(map->terrain);
    _objectarr* out = objectarr_create(rows);
    if (!out)
        return nullptr;
    for (int r = 0; r < rows; ++r) {
        _intarr* line = intarr_create(columns);
        if (!line) {
            object_free(&out->head);
            return nullptr;
        }
        out->data[r] = &line->head;
    }
    RowsOut sink(out);
    build_words(map, sets, &sink);
    return out;
}

void landform_register_kind() {
    static const bool done = [] {
        object_set_destructor(TAG_LANDFORMIMAGE, destroy_landform);
        return true;
    }();
    (void)done;
}

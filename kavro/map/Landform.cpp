// Landform tile sets and the terrain auto-tiler: see Landform.h.
#include "kavro/map/Landform.h"

#include <android/log.h>

#include <cstring>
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
constexpr uint64_t k8(uint8_t byte) { return 0x0101010101010101ull * byte; }

// The corner codes of one landform, one terrain row at a time (asked for in
// order): the same values as the spread grid, each tile's code made from
// which of its nine neighbours (itself included) belong to the landform.
class CodeRows {
public:
    CodeRows(_objectarr* terrain, int columns, int set)
        : terrain_(terrain), columns_(columns), set_(set), codes_(static_cast<size_t>(columns)) {
        for (auto& e : eq_)
            e.assign(static_cast<size_t>(columns) + 2, 0);
    }
    const uint8_t* row(int r) {
        if (r == 0) {
            fill(&eq_[0], -1);
            fill(&eq_[1], 0);
        } else {
            std::swap(eq_[0], eq_[1]);
            std::swap(eq_[1], eq_[2]);
        }
        fill(&eq_[2], r + 1);
        // Each neighbour marks this tile with the corners it shares with it;
        // eight tiles at a time in the bytes of a 64-bit word.
        const uint8_t *a = eq_[0].data(), *b = eq_[1].data(), *d = eq_[2].data();
        uint8_t* out = codes_.data();
        int c = 0;
        for (; c + 8 <= columns_; c += 8) {
            const uint64_t v = (load8(a + c) & k8(8)) | (load8(a + c + 1) & k8(12)) | (load8(a + c + 2) & k8(4)) |
                               (load8(b + c) & k8(10)) | (load8(b + c + 1) & k8(15)) | (load8(b + c + 2) & k8(5)) |
                               (load8(d + c) & k8(2)) | (load8(d + c + 1) & k8(3)) | (load8(d + c + 2) & k8(1));
            std::memcpy(out + c, &v, 8);
        }
        for (; c < columns_; ++c)
            out[c] = static_cast<uint8_t>((a[c] & 8) | (a[c + 1] & 12) | (a[c + 2] & 4) | (b[c] & 10) |
                                          (b[c + 1] & 15) | (b[c + 2] & 5) | (d[c] & 2) | (d[c + 1] & 3) |
                                          (d[c + 2] & 1));
        return out;
    }

private:
    // 0xFF where terrain row r (0 outside the terrain) holds the landform.
    void fill(std::vector<uint8_t>* eq, int r) {
        uint8_t* e = eq->data() + 1;
        auto* line = r >= 0 && r < terrain_->length ? reinterpret_cast<_bytearr*>(terrain_->data[r]) : nullptr;
        const int n = line ? (line->length < columns_ ? line->length : columns_) : 0;
        const uint8_t* t = line ? reinterpret_cast<const uint8_t*>(line->data) : nullptr;
        int c = 0;
        for (; c + 8 <= n; c += 8) {
            // Bytes equal to the set become 0; the exact zero-byte test then
            // leaves 0x80 in just those bytes, widened to 0xFF.
            const uint64_t x = load8(t + c) ^ k8(static_cast<uint8_t>(set_));
            const uint64_t zero = ~(((x & k8(0x7F)) + k8(0x7F)) | x | k8(0x7F));
            const uint64_t mask = (zero >> 7) * 0xFF;
            std::memcpy(e + c, &mask, 8);
        }
        for (; c < n; ++c)
            e[c] = t[c] == set_ ? 0xFF : 0;
        for (; c < columns_; ++c)
            e[c] = 0;
    }
    _objectarr* terrain_;
    int columns_;
    int set_;
    std::vector<uint8_t> eq_[3];  // rows r - 1, r, r + 1, one zero column each side
    std::vector<uint8_t> codes_;
};

// What LandformImage_getTile does for each corner code of one set, worked
// out once: which frame list (if any) a draw is made from and the transform
// that goes with it. Whether a type has frames and a weight is fixed per
// set, so the fallbacks resolve the same way for every tile; the draws, and
// the frame each picks, are those LandformImage_getTile makes.
class CodeChoices {
public:
    explicit CodeChoices(_LandformImage* set) {
        for (int type = 0; type < kLandformShapeTypes; ++type) {
            auto* frames = set->searchTable ? reinterpret_cast<_intarr*>(set->searchTable->data[type]) : nullptr;
            uint32_t sum = 0;
            for (int i = 0; frames && i < frames->length; ++i) {
                sum += static_cast<uint16_t>(set->weights->data[frames->data[i]]);
                frames_[type].push_back(frames->data[i]);
                upTo_[type].push_back(sum);
            }
        }
        for (int code = 0; code < 16; ++code) {
            const int8_t* row = TYPE_MAP[code];
            int type = row[0], transform = row[1];
            if (type >= 0 && frames_[type].empty()) {
                type = row[2] > 0 && !frames_[row[2]].empty() ? row[2] : 0;
                transform = type == row[2] ? row[3] : 0;
                if (frames_[type].empty())
                    type = -1;
            }
            type_[code] = type >= 0 && upTo_[type].back() > 0 ? type : -1;
            transform_[code] = transform;
        }
        for (int type = 0; type < kLandformShapeTypes; ++type) {
            const uint32_t total = upTo_[type].empty() ? 0 : upTo_[type].back();
            bound_[type] = Random_Bound(static_cast<int>(total));
            // Small totals get the frame of every draw in a table.
            if (total == 0 || total > kTabledTotal)
                continue;
            size_t i = 0;
            for (uint32_t r = 0; r < total; ++r) {
                while (r >= upTo_[type][i])
                    ++i;
                byDraw_[type].push_back(frames_[type][i]);
            }
        }
    }
    // The frame for a code, or -1 (nothing drawn from the generator).
    int choose(uint64_t* state, int code, int* transform) const {
        const int type = type_[code];
        if (type < 0)
            return -1;
        const uint32_t r = static_cast<uint32_t>(Random_nextBoundedState(state, bound_[type]));
        *transform = transform_[code];
        if (!byDraw_[type].empty())
            return byDraw_[type][r];
        const std::vector<uint32_t>& upTo = upTo_[type];
        size_t i = 0;
        while (r >= upTo[i])
            ++i;
        return frames_[type][i];
    }

private:
    static constexpr uint32_t kTabledTotal = 1024;
    std::vector<int> frames_[kLandformShapeTypes];
    std::vector<uint32_t> upTo_[kLandformShapeTypes];  // running sums of the weights
    RandomBound bound_[kLandformShapeTypes];
    std::vector<int> byDraw_[kLandformShapeTypes];  // the frame of each draw, for small totals
    int type_[16];
    int transform_[16];
};

// The layer code, or -1 where the set or the frame does not fit in one.
int layer_code(int set, int frame, int transform) {
    if (set < 0 || set >= kLandformMaxSets || frame < 0 || frame > kLandformMaxFrame)
        return -1;
    return makeLayerBits(set, frame, transform);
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
    const uint32_t w = static_cast<uint32_t>(word), c = static_cast<uint32_t>(code) & 0x7FF;
    if (w < 0x400000u)
        return static_cast<int>(c << 22);
    if (w & 0x3FF800u)
        return static_cast<int>((w & ~0x7FFu) | c);
    return static_cast<int>((w & 0xFFC00000u) | c << 11);
}

_objectarr* GameMap_createBlurMapBuffer(_GameMap* map, _objectarr* sets) {
    if (!map || !map->terrain)
        return nullptr;
    _objectarr* terrain = map->terrain;
    const int rows = terrain->length, columns = terrain_columns(terrain);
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
        words[static_cast<size_t>(r)] = line->data;
    }
    const int setCount = sets ? sets->length : 0;
    auto set_at = [&](int i) {
        return i >= 0 && i < setCount ? reinterpret_cast<_LandformImage*>(sets->data[i]) : nullptr;
    };
    _RUKINT64 seed;
    int transform = 0;
    const int base = map->landform;
    if (_LandformImage* baseSet = base != -1 ? set_at(base) : nullptr) {
        seed = INT64InitV(map->seed);
        Random_SetSeed(&seed);
        uint64_t state = int64_bits(seed);
        LandformImage_generateSearchTable(baseSet);
        const CodeChoices choices(baseSet);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                const int frame = choices.choose(&state, 15, &transform);
                const int code = frame < 0 ? -1 : layer_code(base, frame, transform);
                if (code >= 0)
                    words[static_cast<size_t>(r)][c] = static_cast<int32_t>(static_cast<uint32_t>(code) << 22);
            }
    }
    for (int i = 0; i < setCount; ++i) {
        _LandformImage* set = set_at(i);
        if (i == base || !set)
            continue;
        seed = INT64InitV(map->seed);
        Random_SetSeed(&seed);
        uint64_t state = int64_bits(seed);
        CodeRows codeRows(terrain, columns, i);
        LandformImage_generateSearchTable(set);
        const CodeChoices choices(set);
        for (int r = 0; r < rows; ++r) {
            const uint8_t* codes = codeRows.row(r);
            int32_t* line = words[static_cast<size_t>(r)];
            for (int c = 0; c < columns; ++c) {
                // Code 0 chooses no tile and draws nothing from the generator;
                // away from the landform whole words of codes are 0.
                while (c + 8 <= columns && load8(codes + c) == 0)
                    c += 8;
                if (c == columns)
                    break;
                const int k = codes[c];
                if (k == 0)
                    continue;
                const int frame = choices.choose(&state, k, &transform);
                if (frame < 0)
                    continue;
                const int code = layer_code(i, frame, transform);
                if (code < 0)
                    continue;
                line[c] = k == 15 ? static_cast<int32_t>(static_cast<uint32_t>(code) << 22)
                                  : mergeGridData(map, line[c], code);
            }
        }
        if (set->searchTable) {
            object_free(&set->searchTable->head);
            set->searchTable = nullptr;
        }
    }
    return out;
}

void landform_register_kind() {
    static const bool done = [] {
        object_set_destructor(TAG_LANDFORMIMAGE, destroy_landform);
        return true;
    }();
    (void)done;
}

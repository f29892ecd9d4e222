// The readers of the animation-set chunks and the queries of their objects.
// Every reader checks a record's bytes against what is left of its body
// before it reads (or sizes anything by) the record; a body that ends early
// keeps the records read whole, answers 0 and puts its reason in the
// caller's refusal scope.
//
// Sections: type ids; edges; head; actions; hook points; piece transforms;
// frame transforms.
#include "image/RukAnimateSetExtension.h"

#include <unordered_map>
#include <vector>

#include "image/RukAnimateSet.h"
#include "lib/cursor.h"
#include "lib/hashtable.h"
#include "lib/reason.h"
#include "lib/ref.h"
#include "lib/streams.h"
#include "lib/string.h"

namespace {

// The bounded cursor over a chunk body's stream, closed when it goes out
// of scope.
class BodyReader {
public:
    // s must stay declared before c, because members are initialised in declaration order and c is
    // built from s. A null body leaves s null.
    explicit BodyReader(_bytearr* body) : s(body ? InputStream_Create_FromByteArray(body) : nullptr), c(s) {}
    ~BodyReader() {
        if (s)
            InputStream_Close(s);
    }
    BodyReader(const BodyReader&) = delete;
    BodyReader& operator=(const BodyReader&) = delete;
    bool has(int64_t n) { return c.has(n); }
    _InputStream* s;
    StreamCursor c;
};

// A body that ends early, or a record that cannot be kept: 0, with the reason.
int cut(const char* why) {
    refuse_quietly(why);
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- type ids

_wstring* CEdgeExtension::typeID = nullptr;
_wstring* CHeadExtension::typeID = nullptr;
_wstring* CCharacterActionExtension::typeID = nullptr;
_wstring* CHookPointExtension::typeID = nullptr;
_wstring* CPieceTransformExtension::typeID = nullptr;
_wstring* CAnimateFrameTransformExtension::typeID = nullptr;

namespace {

struct MakeTypeIds {
    MakeTypeIds() {
        CEdgeExtension::typeID = string_create4("EDGE");
        CCharacterActionExtension::typeID = string_create4("CACT");
        CHeadExtension::typeID = string_create4("HEAD");
        CHookPointExtension::typeID = string_create4("HOOK");
        CPieceTransformExtension::typeID = string_create4("PTFM");
        CAnimateFrameTransformExtension::typeID = string_create4("AFTF");
    }
} g_makeTypeIds;

}  // namespace

// Drops the strings MakeTypeIds made during static initialisation. That constructor does not run
// again, so call this only when no extension will be asked for its type id any more.
void RukAnimateSet_clearStaticData() {
    release_field(CEdgeExtension::typeID);
    release_field(CCharacterActionExtension::typeID);
    release_field(CHeadExtension::typeID);
    release_field(CHookPointExtension::typeID);
    release_field(CPieceTransformExtension::typeID);
    release_field(CAnimateFrameTransformExtension::typeID);
}

// ---------------------------------------------------------------- edges

CEdge::~CEdge() {
    release_field(left);
    release_field(right);
}

CEdgeExtension::~CEdgeExtension() {
    for (int i = 0; i < edgeCount; ++i)
        delete edges[i];
    delete[] edges;
}

// The body holds a signed record count and a width byte, then the records. Each edge is appended
// only when complete, so a body that ends early leaves a shorter table that isArea can still use.
int CEdgeExtension::fromByteArray(_bytearr* body) {
    BodyReader r(body);
    if (!r.has(2))
        return cut("edge table cut short");
    const int count = r.c.s8();
    // A width byte of 2 makes top, rows and the columns 16-bit; any other value makes them one
    // byte each. The animate range takes one byte per bound in both forms.
    const bool wide = r.c.u8() == 2;
    if (count <= 0)
        return 1;
    const int fieldBytes = wide ? 2 : 1;
    edges = new CEdge*[count]();
    for (int i = 0; i < count; ++i) {
        if (!r.has(2 + 2 * fieldBytes))
            return cut("edge record cut short");
        auto* e = new CEdge();
        e->animateFrom = r.c.s8();
        e->animateTo = r.c.s8();
        e->top = wide ? r.c.s16() : r.c.s8();
        e->rows = wide ? r.c.u16() : r.c.u8();
        // The rows are checked as one block before the arrays are sized by them: 10 rows need 40
        // bytes wide or 20 narrow. A failing record is deleted here because the destructor finds
        // only what is in edges.
        if (!r.has(static_cast<int64_t>(e->rows) * 2 * fieldBytes)) {
            delete e;
            return cut("edge rows cut short");
        }
        e->left = intarr_create(e->rows);
        e->right = intarr_create(e->rows);
        if (!e->left || !e->right) {
            delete e;
            return cut("out of memory");
        }
        for (int k = 0; k < e->rows; ++k) {
            e->left->data[k] = wide ? r.c.s16() : r.c.s8();
            e->right->data[k] = wide ? r.c.s16() : r.c.s8();
        }
        // edgeCount moves only once the record is whole, so isArea never meets an edge without its
        // two arrays.
        edges[edgeCount++] = e;
    }
    return 1;
}

// Scans the edges in file order and stops at the first that covers the point. With top -5 and rows
// 10, y from -5 to 4 is covered and y 0 uses row 5; both column bounds are inclusive.
int CEdgeExtension::isArea(int x, int y, int animate) {
    for (int i = 0; i < edgeCount; ++i) {
        const CEdge* e = edges[i];
        if (e->animateFrom != -1 && animate < e->animateFrom)
            continue;
        if (e->animateTo != -1 && animate >= e->animateTo)
            continue;
        if (y < e->top || y >= e->top + e->rows)
            continue;
        const int row = y - e->top;
        if (e->left->data[row] <= x && x <= e->right->data[row])
            return 1;
    }
    return 0;
}

// ---------------------------------------------------------------- head

int CHeadExtension::fromByteArray(_bytearr* body) {
    BodyReader r(body);
    if (!r.s)
        return cut(body ? "out of memory" : "no data");
    // Asked before the reads, since they use up the bytes it measures: one byte, two shorts and
    // two more bytes make seven.
    const bool whole = r.has(7);
    // Fields past a short body read as -1, as every stream read does.
    animate = InputStream_Read_UnsignedByte(r.s);
    headX = InputStream_Read_Short(r.s);
    headY = InputStream_Read_Short(r.s);
    iconWidth = InputStream_Read_UnsignedByte(r.s);
    iconHeight = InputStream_Read_UnsignedByte(r.s);
    return whole ? 1 : cut("head cut short");
}

// ---------------------------------------------------------------- actions

CCharacterActionExtension::CCharacterActionExtension() : actions(hashtable_create(10)) {}

CCharacterActionExtension::~CCharacterActionExtension() { release_field(actions); }

int CCharacterActionExtension::fromByteArray(_bytearr* body) {
    if (!actions)
        return cut("out of memory");
    hashtable_clear(actions);
    BodyReader r(body);
    if (!r.has(1))
        return cut("action table cut short");
    const int count = r.c.u8();
    for (int i = 0; i < count; ++i) {
        if (!r.has(5))
            return cut("action record cut short");
        // The tag is copied out of the array under the stream, which does not move the stream; the
        // skip below steps over its four bytes so that the animate is read next.
        _wstring* tag = string_create3(r.s->source->data, r.s->position, 4, 3);
        r.c.skip(4);
        const int animate = r.c.s8();
        if (tag) {
            hashtable_insert_int(actions, &tag->head, animate);
            object_free(&tag->head);
        }
    }
    return 1;
}

int CCharacterActionExtension::getActionAnimate(_wstring* tag) {
    // The key is looked for first so that an absent tag answers -1. A stored animate is a signed
    // byte and may itself be -1.
    if (!actions || !tag || !hashtable_containkey(actions, &tag->head))
        return -1;
    return hashtable_search_int(actions, &tag->head);
}

// ---------------------------------------------------------------- hook points

CAnimateHookPoint::CAnimateHookPoint(int frameCount)
    : positions(frameCount > 0 ? new CAnimateHookPosition[frameCount] : nullptr),
      positionCount(frameCount > 0 ? frameCount : 0) {}

CAnimateHookPoint::~CAnimateHookPoint() {
    release_field(name);
    delete[] positions;
}

CHookPointExtension::~CHookPointExtension() {
    for (int i = 0; i < pointCount; ++i)
        delete points[i];
    delete[] points;
}

// Each record is a name, a 16-bit frame count and one flag byte per frame, followed by three
// shorts when the flag is 1. A frame takes one or seven bytes, so the length cannot be checked
// ahead and is checked frame by frame.
int CHookPointExtension::fromByteArray(_bytearr* body) {
    BodyReader r(body);
    if (!r.has(1))
        return cut("hook table cut short");
    const int count = r.c.u8();
    points = new CAnimateHookPoint*[count > 0 ? count : 1]();
    for (int i = 0; i < count; ++i) {
        _wstring* name = r.c.utf();
        if (!name)
            return cut("hook name cut short");
        if (!r.has(2)) {
            // No point owns the name yet, so it is freed by hand. Once it is assigned below,
            // deleting the point releases it as well.
            object_free(&name->head);
            return cut("hook record cut short");
        }
        const int k = r.c.u16();
        // Positions exist only for frames the chunk describes and the set
        // has; a frame past them is absent, as an unflagged one is.
        auto* point = new CAnimateHookPoint(k < frameCount ? k : frameCount);
        point->name = name;
        // Runs over every frame in the file, not just the kept ones: with k 12 and frameCount 8,
        // frames 8 to 11 are read and discarded so that the next name starts at the right byte.
        for (int f = 0; f < k; ++f) {
            if (!r.has(1)) {
                delete point;
                return cut("hook positions cut short");
            }
            const int flag = r.c.u8();
            if (flag != 1)
                continue;
            if (!r.has(6)) {
                delete point;
                return cut("hook positions cut short");
            }
            const int x = r.c.s16();
            const int y = r.c.s16();
            const int angle = r.c.s16();
            if (f < point->positionCount) {
                CAnimateHookPosition& p = point->positions[f];
                p.present = 1;
                p.x = x;
                p.y = y;
                p.angle = angle;
            }
        }
        points[pointCount++] = point;
    }
    return 1;
}

CAnimateHookPoint* CHookPointExtension::findHookPoint(_wstring* name) {
    if (!name)
        return nullptr;
    for (int i = 0; i < pointCount; ++i)
        if (string_equals(points[i]->name, name))
            return points[i];
    return nullptr;
}

// ---------------------------------------------------------------- piece transforms

CPieceTransformExtension::~CPieceTransformExtension() { release_field(records); }

// Numbers start at 1 so that 0 in the set's table can mean no record. Number 3 starts at int 12,
// as a record has six ints.
const int32_t* CPieceTransformExtension::record(int n) const {
    if (!records || n < 1 || n > recordCount)
        return nullptr;
    return records->data + static_cast<int64_t>(n - 1) * kPieceTransformInts;
}

// Works in three passes: pivots keyed by image and frame, explicit records keyed by frame and
// position, then plain records for pieces that have only a pivot. Records gather in out, and their
// numbers go into set->pieceTransforms. The set's pieces and frame tables must be loaded before
// this runs.
int CPieceTransformExtension::fromByteArray(_bytearr* body) {
    BodyReader r(body);
    if (!set || !set->pieces || !set->frameStarts)
        return cut("no pieces to transform");
    const int pieceCount = set->pieces->length;
    // Numbers left by an earlier chunk named records of an object now gone.
    release_field(set->pieceTransforms);
    set->pieceTransforms = intarr_create(pieceCount);
    if (!set->pieceTransforms)
        return cut("out of memory");
    int whole = 1;
    // Duplicate pivot keys: the later pair wins.
    std::unordered_map<int32_t, int32_t> pivots;
    int pivotCount = 0;
    if (r.has(4))
        pivotCount = r.c.s32();
    else
        whole = 0;
    for (int i = 0; i < pivotCount; ++i) {
        if (!r.has(8)) {
            whole = 0;
            break;
        }
        const int32_t key = r.c.s32();
        pivots[key] = r.c.s32();
    }
    int count = 0;
    // After a cut pivot list the stream no longer stands at the record count, so none is read. The
    // pivots read whole are still applied below.
    if (whole && r.has(4))
        count = r.c.s32();
    else
        whole = 0;
    std::vector<int32_t> out;
    auto pivotOf = [&](int image, int frame, int* px, int* py) {
        // Image 2, frame 3 gives key 131075. The value holds x in its upper 16 bits and y in its
        // lower ones, both signed: 0x0005FFFE is x 5, y -2. Without a match px and py stay as they
        // were.
        auto it = pivots.find(image * 65536 + frame);
        if (it == pivots.end())
            return false;
        *px = it->second >> 16;
        *py = static_cast<int16_t>(it->second & 0xFFFF);
        return true;
    };
    const int frames = set->frameStarts->length;
    for (int i = 0; i < count; ++i) {
        if (!r.has(14)) {
            whole = 0;
            break;
        }
        const uint32_t key = static_cast<uint32_t>(r.c.s32());
        const int rotation = r.c.s16();
        const int scaleX = r.c.s16();
        const int scaleY = r.c.s16();
        const int color = r.c.s32();
        const int frame = static_cast<int>(key >> 16), position = static_cast<int>(key & 0xFFFF);
        // The frame is tested first because it indexes the count. The cast keeps piece counts
        // above 127 from turning negative. A record for a piece the set does not have is passed
        // over without failing the chunk.
        if (frame >= frames || position >= static_cast<uint8_t>(set->framePieceCounts->data[frame]))
            continue;
        const int index = set->frameStarts->data[frame] + position;
        if (index >= pieceCount)
            continue;
        _RukAnimateFramePiece piece;
        RukAnimateSet_selectPiece(set, index, 0, &piece);
        int px = 0, py = 0;
        pivotOf(piece.image, piece.frame, &px, &py);
        out.insert(out.end(), {px, py, rotation, scaleX, scaleY, color});
        // out already includes the new record, so 12 ints give number 2. If two records name the
        // same piece, the later number replaces the earlier one, whose record stays in out with
        // nothing pointing at it.
        set->pieceTransforms->data[index] = static_cast<int32_t>(out.size() / kPieceTransformInts);
    }
    if (!pivots.empty()) {
        for (int index = 0; index < pieceCount; ++index) {
            if (set->pieceTransforms->data[index])
                continue;
            _RukAnimateFramePiece piece;
            RukAnimateSet_selectPiece(set, index, 0, &piece);
            int px, py;
            if (!pivotOf(piece.image, piece.frame, &px, &py))
                continue;
            out.insert(out.end(), {px, py, 0, 100, 100, -1});
            set->pieceTransforms->data[index] = static_cast<int32_t>(out.size() / kPieceTransformInts);
        }
    }
    release_field(records);
    records = intarr_create(static_cast<int>(out.size()));
    // Zeroed before the allocation is checked: if it failed, the numbers already in the set's
    // table get null from record().
    recordCount = 0;
    if (!records)
        return cut("out of memory");
    for (size_t i = 0; i < out.size(); ++i)
        records->data[i] = out[i];
    recordCount = static_cast<int>(out.size() / kPieceTransformInts);
    return whole ? 1 : cut("piece transforms cut short");
}

// ---------------------------------------------------------------- frame transforms

CAnimateFrameTransformExtension::~CAnimateFrameTransformExtension() { release_field(records); }

const int32_t* CAnimateFrameTransformExtension::record(int n) const {
    if (!records || n < 1 || n > recordCount)
        return nullptr;
    return records->data + static_cast<int64_t>(n - 1) * kFrameTransformInts;
}

int CAnimateFrameTransformExtension::fromByteArray(_bytearr* body) {
    BodyReader r(body);
    if (!set || !set->entries || !set->animateStarts)
        return cut("no entries to transform");
    if (!r.has(4))
        return cut("frame transform count cut short");
    release_field(set->entryTransforms);
    const int count = r.c.s32();
    if (count <= 0)
        return 1;
    // Only the records the body holds whole are read.
    const int held = r.c.left() / 23;
    // A record is 4+1+4+4+2+2+2+4 = 23 bytes. With count 10 and 50 bytes left, held is 2, so two
    // records are read and the answer is 0. The allocation is thus sized by the body, not by the
    // claimed count.
    const int n = count < held ? count : held;
    release_field(records);
    recordCount = 0;
    records = intarr_create(n * kFrameTransformInts);
    if (!records)
        return cut("out of memory");
    const int animates = set->animateStarts->length;
    for (int i = 0; i < n; ++i) {
        const uint32_t key = static_cast<uint32_t>(r.c.s32());
        // The record is written to the next free slot before its key is judged. recordCount moves
        // only on acceptance, so a rejected record is overwritten by the one after it.
        int32_t* rec = records->data + static_cast<int64_t>(recordCount) * kFrameTransformInts;
        rec[FT_INTERPOLATE] = r.c.u8();
        rec[FT_EASE] = r.c.s32();
        rec[FT_DELAY] = r.c.s32();
        rec[FT_ROTATION] = r.c.s16();
        rec[FT_SCALE_X] = r.c.s16();
        rec[FT_SCALE_Y] = r.c.s16();
        rec[FT_COLOR] = r.c.s32();
        const int animate = static_cast<int>(key >> 16), position = static_cast<int>(key & 0xFFFF);
        if (animate >= animates || position >= static_cast<uint8_t>(set->animateEntryCounts->data[animate]))
            continue;
        const int entry = set->animateStarts->data[animate] + position;
        if (entry >= set->entries->length)
            continue;
        // Created at the first accepted record, so the set's table stays null when no record fits
        // the set.
        if (!set->entryTransforms) {
            set->entryTransforms = intarr_create(set->entries->length);
            if (!set->entryTransforms)
                return cut("out of memory");
        }
        set->entryTransforms->data[entry] = ++recordCount;
    }
    return count <= held ? 1 : cut("frame transforms cut short");
}

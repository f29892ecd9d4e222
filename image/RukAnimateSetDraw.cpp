// Drawing animation sets: the entry current at a tick, eased and morphed
// toward the next where frame-transform records ask for it, piece by piece
// through the image sets (the plain path) or as free quads on the canvas
// (the transformed path); frame and animate boxes; hook points at a tick.
// Drawing allocates nothing: pieces are unpacked on the stack.
//
// Sections: colour and easing helpers; entries; drawing; sizes; hook points.
#include <cmath>
#include <cstring>

#include "render/graphic/graphic.h"
#include "image/MathUtils.h"
#include "image/RukAnimateSet.h"
#include "image/RukAnimateSetExtension.h"
#include "image/imageset.h"
#include "image/tools.h"
#include "render/GLGraphics.h"
#include "image/services.h"

// Drawing and the hook-point offsets multiply by this; RukAnimateSet_getFrameSize and
// RukAnimateSet_getAnimateSize do not, so the boxes they compute stay in unscaled units.
float animateScale = 1.0f;

// ---------------------------------------------------------------- colour and easing helpers

namespace {

// Float to int truncating toward zero, held inside the int range so that
// extreme eases or scales from data cannot make the conversion undefined.
int to_int(double v) {
    // NaN is the one value unequal to itself; it would fail both range tests below and reach the
    // cast.
    if (!(v == v))
        return 0;
    // The limits are compared in double because float cannot hold 2147483647 exactly.
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return static_cast<int>(-2147483647 - 1);
    return static_cast<int>(v);
}

int clamp_channel(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// A rotation by whole degrees, its sine and cosine looked up once.
struct Turn {
    explicit Turn(int degrees) {
        if (degrees == 0)
            return;  // never applied: callers skip a zero rotation
        // The first remainder keeps the sign of degrees, so 360 is added before the second one:
        // -90 becomes 270, and 450 becomes 90.
        const int a = ((degrees % 360) + 360) % 360;
        c = static_cast<float>(MathUtils::cos(a) / 10000.0);
        s = static_cast<float>(MathUtils::sin(a) / 10000.0);
    }
    // Both results are computed before either is stored, since each needs the old x and y. With c
    // = 0 and s = 1 the point (1, 0) goes to (0, -1).
    void apply(float* x, float* y) const {
        const float nx = *x * c + *y * s;
        const float ny = -*x * s + *y * c;
        *x = nx;
        *y = ny;
    }
    float c = 1.0f, s = 0.0f;
};

void rotate(float* x, float* y, int degrees) { Turn(degrees).apply(x, y); }

// The sprite transform codes as maps of the frame's own axes: dest x =
// xu * u + xv * v, dest y = yu * u + yv * v. Codes 4-7 turn the frame by a
// quarter, so the transformed path honours them the way the plain path does.
struct QuarterMap {
    int xu, xv, yu, yv;
};
// Indexed by the transform code, so the order of the rows is fixed. Row 5 sends (u, v) to (-v, u),
// which puts the frame's height along the x axis.
constexpr QuarterMap kTransformMap[8] = {
    {1, 0, 0, 1},    // 0 none
    {1, 0, 0, -1},   // 1 mirror and rotate 180: flip vertically
    {-1, 0, 0, 1},   // 2 mirror
    {-1, 0, 0, -1},  // 3 rotate 180
    {0, 1, 1, 0},    // 4 mirror and rotate 270: transpose
    {0, -1, 1, 0},   // 5 rotate 90
    {0, 1, -1, 0},   // 6 rotate 270
    {0, -1, -1, 0},  // 7 mirror and rotate 90
};

// True when drawing with these values changes nothing: colour -1 has all four channels at 255,
// which mulColor leaves as they are.
bool neutral(int rotation, int scaleX, int scaleY, int color) {
    return rotation == 0 && scaleX == 100 && scaleY == 100 && color == -1;
}

// Null for an index outside the slots as well as for an image not supplied yet, so callers have to
// test the result before using it.
_imageset* slot_image(_RukAnimateSet* set, int image) {
    if (!set->images || image < 0 || image >= set->images->length)
        return nullptr;
    return reinterpret_cast<_imageset*>(set->images->data[image]);
}

// Steps shared by drawing and sizes: a corner of the W x H frame through the
// piece's pivot, flip or quarter turn, piece scale (times s), piece rotation
// and its place in the frame.
void piece_corner(const _RukAnimateFramePiece* p, int w, int h, float s, const Turn& turn, float* cx, float* cy) {
    float x = *cx, y = *cy;
    // The pivot becomes the origin for the scale and rotation below and is not added back. With
    // transform 0 the pivot point itself therefore lands on the piece's x, y.
    if (p->pivotX != 0 || p->pivotY != 0) {
        x -= static_cast<float>(p->pivotX);
        y -= static_cast<float>(p->pivotY);
    }
    // The mask keeps the lookup inside the eight rows.
    const QuarterMap& m = kTransformMap[p->transform & 7];
    float nx = static_cast<float>(m.xu) * x + static_cast<float>(m.xv) * y;
    float ny = static_cast<float>(m.yu) * x + static_cast<float>(m.yv) * y;
    // The scale comes after the quarter turn, so scaleX stretches along the frame's horizontal
    // axis even when the image's height now runs there.
    nx *= static_cast<float>(p->scaleX) * s / 100.0f;
    ny *= static_cast<float>(p->scaleY) * s / 100.0f;
    // The turn has to be built from this piece's rotation; the caller passes it in so that the
    // sine and cosine are not looked up again for each corner.
    if (p->rotation != 0)
        turn.apply(&nx, &ny);
    // The turned frame lies in its box again: a flipped axis reaches back by
    // the side that now runs along it.
    const int offX = (m.xu < 0 ? w : 0) + (m.xv < 0 ? h : 0);
    // For code 5 and a 10 x 4 frame, corner (10, 4) maps to (-4, 10). Here xv is negative, so offX
    // is 4, and the turned frame runs from 0 to 4 across and 0 to 10 down from the piece's place.
    const int offY = (m.yu < 0 ? w : 0) + (m.yv < 0 ? h : 0);
    *cx = nx + static_cast<float>(p->x + offX) * s;
    *cy = ny + static_cast<float>(p->y + offY) * s;
}

}  // namespace

// Multiplies two channels where 255 stands for one: 255 leaves the other unchanged, and 128 with
// 128 gives 16384 / 255, truncated to 64.
int mulComp(int a, int b) { return a * b / 255; }

int mulColor(int c1, int c2) {
    int out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = (c1 >> shift) & 0xFF, b = (c2 >> shift) & 0xFF;
        // The shift is done unsigned because a top byte of 128 or more would not fit a signed int.
        out |= static_cast<int>(static_cast<uint32_t>(mulComp(a, b)) << shift);
    }
    return out;
}

// Gives a at t = 0 and b at t = 1, truncating toward zero: 100 to 50 at 0.25 is 87.5, returned as
// 87. A t outside 0 to 1 runs past the ends, which callers rely on for overshooting eases.
int getInternValue(int a, int b, float t) {
    return to_int(static_cast<double>(static_cast<float>(a) + static_cast<float>(b - a) * t));
}

// Blends each byte on its own. From -1 to 0x00FFFFFF at 0.5, alpha goes from 255 to 127 and the
// other channels stay, giving 0x7FFFFFFF. Without the clamp a value below 0 or above 255 would
// spill into neighbouring channels.
int getInternColor(int c1, int c2, float t) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = (c1 >> shift) & 0xFF, b = (c2 >> shift) & 0xFF;
        // Progress outside 0-1 (an overshooting ease) stays a colour.
        out |= static_cast<uint32_t>(clamp_channel(getInternValue(a, b, t))) << shift;
    }
    return static_cast<int>(out);
}

// Sums the first t steps of a speed that changes evenly from w in the first tick to r * w in the
// last. An ease of 100 is even motion, a smaller one slows down, a larger one speeds up. Below 0
// the last steps run backwards: with f = 5 and ease -50 the progress is 0.8, 1.3, 1.5, 1.4, 1.
float RukAnimateSet_easeProgress(int t, int f, int ease) {
    if (t <= 0 || f <= 0)
        return 0.0f;
    const double r = ease / 100.0;
    // An ease of -100 would make the speed at both ends cancel out: the
    // entry could never arrive, so it moves evenly instead.
    if (r + 1.0 == 0.0 || f == 1)
        return static_cast<float>(static_cast<double>(t) / f);
    // This w makes all f steps add up to exactly 1. With f = 5 and ease 0 it is 0.4, the steps are
    // 0.4, 0.3, 0.2, 0.1 and 0, and t = 2 gives 0.7.
    const double w = 2.0 / (f * (r + 1.0));
    // The sum of an arithmetic series; the division by f - 1 is why f == 1 has to return earlier.
    const double p = t * (2.0 * w + (t - 1) * (r - 1.0) * w / (f - 1)) / 2.0;
    return static_cast<float>(p);
}

// ---------------------------------------------------------------- entries

namespace {

struct Current {
    int entry;  // index in the set's entries
    int last;   // it is the animate's last entry
    // Tick at which the entry begins, counted from the start of the animate; tick minus start is
    // the time handed to the easing.
    int64_t start;
};

// Walks the delays from the animate's first entry until one covers the tick. There is no wrapping:
// a tick at or past the total length finds nothing and nothing is drawn, so a looping caller has
// to reduce the tick first. *out is written only on success.
bool find_current(_RukAnimateSet* set, int animate, int tick, Current* out) {
    if (!set || !set->entries || animate < 0 || animate >= RukAnimateSet_getAnimateCount(set) || tick < 0)
        return false;
    const int start = set->animateStarts->data[animate];
    // Counts go up to 255, so the byte is read as unsigned; as a signed byte, 200 would come out
    // as -56 and the loop would not run.
    const int count = static_cast<uint8_t>(set->animateEntryCounts->data[animate]);
    // 64 bits wide so that adding up to 255 int delays cannot overflow.
    int64_t at = 0;
    for (int i = 0; i < count; ++i) {
        const int delay = RukAnimateSet_getFrameDelay(set, start + i);
        // The start is included and the end is not. With delays 3 and 5, tick 2 is in the first
        // entry, tick 3 starts the second and tick 8 is past the end. An entry with delay 0 is
        // never current.
        if (at <= tick && tick < at + delay) {
            out->entry = start + i;
            out->last = i == count - 1;
            out->start = at;
            return true;
        }
        at += delay;
    }
    return false;
}

// Null means the entry has no transform record; callers then treat it as rotation 0, scale 100,
// colour -1 and no interpolation.
const int32_t* entry_record(_RukAnimateSet* set, int entry) {
    if (!set->entryTransforms || !set->frameTransformExtension || entry < 0 || entry >= set->entryTransforms->length)
        return nullptr;
    return set->frameTransformExtension->record(set->entryTransforms->data[entry]);
}

// Callers index framePieceCounts with the same number afterwards, so both tables must hold one
// element per frame.
bool frame_ok(_RukAnimateSet* set, int frame) {
    return set && set->frameStarts && frame >= 0 && frame < set->frameStarts->length;
}

}  // namespace

// ---------------------------------------------------------------- drawing

void RukAnimateSet_drawAnimateFrame(_RukAnimateSet* set, _graphic* g, int animate, int tick, float x, float y) {
    Current c;
    if (!g || !find_current(set, animate, tick, &c))
        return;
    const float s = animateScale;
    const int frame = RukAnimateSet_getEntryFrame(set, c.entry);
    const int ox = RukAnimateSet_getEntryX(set, c.entry), oy = RukAnimateSet_getEntryY(set, c.entry);
    // Mirroring reflects the entry's offset about the caller's x, with drawPiece reflecting the
    // pieces about the resulting point: offset 10 at x = 100 puts the frame at 90 instead of 110
    // at scale 1.
    auto place = [&](float fx, float fy, float* X, float* Y) {
        *X = set->mirror ? x - s * fx : x + s * fx;
        *Y = y + s * fy;
    };
    float X, Y;
    place(static_cast<float>(ox), static_cast<float>(oy), &X, &Y);
    const int32_t* rec = entry_record(set, c.entry);
    if (!rec) {
        RukAnimateSet_drawFrame(set, g, frame, X, Y, 0, 100, 100, -1);
        return;
    }
    // Without interpolation the record's rotation, scale and colour hold unchanged for the whole
    // entry.
    if (!rec[FT_INTERPOLATE]) {
        RukAnimateSet_drawFrame(set, g, frame, X, Y, rec[FT_ROTATION], rec[FT_SCALE_X], rec[FT_SCALE_Y],
                                rec[FT_COLOR]);
        return;
    }
    const int f = RukAnimateSet_getFrameDelay(set, c.entry);
    // The difference is smaller than the entry's delay, so it fits an int although start has 64
    // bits.
    const float p = RukAnimateSet_easeProgress(static_cast<int>(tick - c.start), f, rec[FT_EASE]);
    // There is no following entry to move toward: the offset stays put and target -1 makes every
    // piece fade by the progress.
    if (c.last) {
        RukAnimateSet_drawFrameTransform(set, g, frame, X, Y, -1, p, rec[FT_ROTATION], rec[FT_SCALE_X],
                                         rec[FT_SCALE_Y], rec[FT_COLOR]);
        return;
    }
    // Valid because c.last was ruled out above and an animate's entries lie next to each other in
    // the table.
    const int next = c.entry + 1;
    const int nextFrame = RukAnimateSet_getEntryFrame(set, next);
    const int nx = RukAnimateSet_getEntryX(set, next), ny = RukAnimateSet_getEntryY(set, next);
    // The offset is eased in unscaled units, and place then applies scale and mirroring once.
    place(static_cast<float>(ox) + static_cast<float>(nx - ox) * p,
          static_cast<float>(oy) + static_cast<float>(ny - oy) * p, &X, &Y);
    // When the frame changes, only the offset and the pieces are eased; rotation, scale and colour
    // stay those of the current record.
    if (nextFrame != frame) {
        RukAnimateSet_drawFrameTransform(set, g, frame, X, Y, nextFrame, p, rec[FT_ROTATION], rec[FT_SCALE_X],
                                         rec[FT_SCALE_Y], rec[FT_COLOR]);
        return;
    }
    // Same frame again: the record values are eased instead, toward neutral ones if the next entry
    // has no record. A rotation of 90 then stands at 45 when p is 0.5.
    const int32_t* nr = entry_record(set, next);
    const int tr = nr ? nr[FT_ROTATION] : 0, tx = nr ? nr[FT_SCALE_X] : 100, ty = nr ? nr[FT_SCALE_Y] : 100;
    const int tc = nr ? nr[FT_COLOR] : -1;
    // The frame is its own target so that its pieces find a counterpart; -1 would make them fade.
    RukAnimateSet_drawFrameTransform(set, g, frame, X, Y, frame, p, getInternValue(rec[FT_ROTATION], tr, p),
                                     getInternValue(rec[FT_SCALE_X], tx, p), getInternValue(rec[FT_SCALE_Y], ty, p),
                                     getInternColor(rec[FT_COLOR], tc, p));
}

void RukAnimateSet_drawAnimateFrameAt(_RukAnimateSet* set, _graphic* g, int animate, int tick, const float* places,
                                      int count) {
    Current c;
    if (!g || !places || count <= 0 || !find_current(set, animate, tick, &c))
        return;
    if (entry_record(set, c.entry)) {
        // Transformed entries take the full path at each place.
        for (int i = 0; i < count; ++i)
            RukAnimateSet_drawAnimateFrame(set, g, animate, tick, places[2 * i], places[2 * i + 1]);
        return;
    }
    const float s = animateScale;
    const int frame = RukAnimateSet_getEntryFrame(set, c.entry);
    if (!frame_ok(set, frame))
        return;
    // The scaled offset is the same at every place, and only its sign in x depends on mirroring,
    // so it is worked out before the loop.
    const float fx = s * static_cast<float>(RukAnimateSet_getEntryX(set, c.entry));
    const float fy = s * static_cast<float>(RukAnimateSet_getEntryY(set, c.entry));
    // The frame's pieces are unpacked once for every place (frames of a few
    // pieces; longer ones are unpacked at each place by drawFrame).
    constexpr int kUnpacked = 8;
    const int start = set->frameStarts->data[frame];
    const int pieces = static_cast<uint8_t>(set->framePieceCounts->data[frame]);
    _RukAnimateFramePiece unpacked[kUnpacked];
    int kept = 0;
    // A piece that cannot be unpacked leaves its slot to the next one, so the first kept slots are
    // filled without gaps and in frame order.
    if (pieces <= kUnpacked)
        for (int i = 0; i < pieces; ++i)
            if (RukAnimateSet_selectPiece(set, start + i, 1, &unpacked[kept]))
                ++kept;
    for (int i = 0; i < count; ++i) {
        const float x = set->mirror ? places[2 * i] - fx : places[2 * i] + fx, y = places[2 * i + 1] + fy;
        if (pieces > kUnpacked) {
            RukAnimateSet_drawFrame(set, g, frame, x, y, 0, 100, 100, -1);
            continue;
        }
        // The same unpacked pieces serve every place, so RukAnimateSet_drawPiece must not change
        // the piece it is given. All pieces of one place are drawn before the next place, as
        // separate calls would do.
        for (int k = 0; k < kept; ++k)
            RukAnimateSet_drawPiece(set, g, frame, &unpacked[k], x, y, 0, 100, 100, -1);
    }
}

void RukAnimateSet_drawFrame(_RukAnimateSet* set, _graphic* g, int frame, float x, float y, int rotation, int scaleX,
                             int scaleY, int color) {
    if (!g || !frame_ok(set, frame))
        return;
    const int start = set->frameStarts->data[frame];
    const int count = static_cast<uint8_t>(set->framePieceCounts->data[frame]);
    // Pieces are drawn in their stored order, and one that cannot be unpacked is skipped without
    // stopping the rest.
    for (int i = 0; i < count; ++i) {
        _RukAnimateFramePiece piece;
        if (RukAnimateSet_selectPiece(set, start + i, 1, &piece))
            RukAnimateSet_drawPiece(set, g, frame, &piece, x, y, rotation, scaleX, scaleY, color);
    }
}

// The pieces drawn are those of frame alone. A piece found only in target does not appear until an
// entry showing that frame becomes current.
void RukAnimateSet_drawFrameTransform(_RukAnimateSet* set, _graphic* g, int frame, float x, float y, int target,
                                      float progress, int rotation, int scaleX, int scaleY, int color) {
    if (!g || !frame_ok(set, frame))
        return;
    const int start = set->frameStarts->data[frame];
    const int count = static_cast<uint8_t>(set->framePieceCounts->data[frame]);
    for (int i = 0; i < count; ++i) {
        _RukAnimateFramePiece piece;
        if (!RukAnimateSet_selectPiece(set, start + i, 1, &piece))
            continue;
        _RukAnimateFramePiece other;
        // The search returns the first match, so two identical pieces in this frame both move
        // toward the same counterpart.
        if (target != -1 &&
            RukAnimateSet_findPieceInFrame(set, target, piece.image, piece.frame, piece.transform, &other)) {
            // From here the piece is a blend: x 10 toward 30 at progress 0.25 gives 15. The pivot
            // is not blended. The fields are read even when hasTransform is 0, so selectPiece has
            // to fill them with neutral values.
            piece.x = getInternValue(piece.x, other.x, progress);
            piece.y = getInternValue(piece.y, other.y, progress);
            piece.rotation = getInternValue(piece.rotation, other.rotation, progress);
            piece.scaleX = getInternValue(piece.scaleX, other.scaleX, progress);
            piece.scaleY = getInternValue(piece.scaleY, other.scaleY, progress);
            piece.color = getInternColor(piece.color, other.color, progress);
        } else {
            // No counterpart (or the animate's last entry): the piece fades.
            piece.color = getInternColor(piece.color, piece.color & 0x00FFFFFF, progress);
        }
        // RukAnimateSet_drawPiece picks its path by this flag; without setting it, an eased
        // rotation, scale or fade would be ignored on the plain path.
        if (!neutral(piece.rotation, piece.scaleX, piece.scaleY, piece.color))
            piece.hasTransform = 1;
        RukAnimateSet_drawPiece(set, g, frame, &piece, x, y, rotation, scaleX, scaleY, color);
    }
}

void RukAnimateSet_drawPiece(_RukAnimateSet* set, _graphic* g, int frame, _RukAnimateFramePiece* piece, float x,
                             float y, int rotation, int scaleX, int scaleY, int color) {
    if (!set || !g || !piece)
        return;
    const float s = animateScale;
    // Tested before the image lookup because in a placeholder the image and transform fields are
    // not a slot and a sprite code but together number the hook: transform 2 with image 5 is hook
    // 21, up to 7 * 8 + 7 = 63. With no painter the placeholder draws nothing.
    if (piece->frame == set->hookFrame) {
        if (set->hookPainter) {
            const float hx = set->mirror ? x - s * static_cast<float>(piece->x) : x + s * static_cast<float>(piece->x);
            KAVRO_SERVICE_DO(image, paintHook, set->hookPainter, g, frame, piece->transform * 8 + piece->image, hx,
                             y + s * static_cast<float>(piece->y), set->mirror);
        }
        return;
    }
    _imageset* image = slot_image(set, piece->image);
    // A piece whose image has not arrived is left out while the frame's other pieces still draw.
    if (!image)
        return;
    // The plain path has no means of rotating, scaling by percent or colouring, so both the piece
    // and the call have to be free of transforms.
    if (!piece->hasTransform && neutral(rotation, scaleX, scaleY, color)) {
        // Mirroring works on copies, since the caller may draw the same piece again at another
        // place.
        int px = piece->x, transform = piece->transform;
        if (set->mirror) {
            px = -px;
            transform = graphic_get_mirror_trans(transform);
        }
        if (s == 1.0f) {
            imageset_draw_frame4(image, g, piece->frame, x + static_cast<float>(px), y + static_cast<float>(piece->y),
                                 transform, set->mirror, -1, -1);
        } else {
            const float w = s * static_cast<float>(imageset_get_frame_width(image, piece->frame));
            const float h = s * static_cast<float>(imageset_get_frame_height(image, piece->frame));
            imageset_draw_frame4(image, g, piece->frame, x + s * static_cast<float>(px),
                                 y + s * static_cast<float>(piece->y), transform, set->mirror, w, h);
        }
        return;
    }
    CGLGraphics* canvas = CGLGraphics::fromObject(&g->head);
    // The texture is drawn directly below, so the texture and the frame number are checked here
    // first.
    if (!canvas || !image->texture || piece->frame < 0 || piece->frame >= imageset_get_frame_count(image))
        return;
    const int w = imageset_get_frame_width(image, piece->frame);
    const int h = imageset_get_frame_height(image, piece->frame);
    // Bottom-left, bottom-right, top-left, top-right: the canvas's quad order.
    float corners[12] = {0, static_cast<float>(h), 0, static_cast<float>(w), static_cast<float>(h), 0,
                         0, 0, 0, static_cast<float>(w), 0, 0};
    const float z = canvas->getZ();
    // Both turns are built once, outside the loop, and shared by the four corners.
    const Turn pieceTurn(piece->rotation), drawTurn(rotation);
    for (int i = 0; i < 4; ++i) {
        float cx = corners[i * 3], cy = corners[i * 3 + 1];
        piece_corner(piece, w, h, s, pieceTurn, &cx, &cy);
        // The order matters: the piece's own transform first, then the frame's scale, then its
        // rotation, all about the frame origin. Scaling after the rotation would skew the piece
        // whenever scaleX and scaleY differ. The global scale is already in the corner through
        // piece_corner.
        if (scaleX != 100 || scaleY != 100) {
            cx *= static_cast<float>(scaleX) / 100.0f;
            cy *= static_cast<float>(scaleY) / 100.0f;
        }
        if (rotation != 0)
            drawTurn.apply(&cx, &cy);
        // Reflecting the finished corner mirrors offset, image and rotation together, so the
        // piece's transform code is left alone on this path.
        corners[i * 3] = set->mirror ? x - cx : x + cx;
        // Frame coordinates grow downward and the canvas's quad coordinates upward, hence the
        // sign.
        corners[i * 3 + 1] = -(y + cy);
        corners[i * 3 + 2] = z;
    }
    const int argb = color != -1 ? mulColor(piece->color, color) : piece->color;
    canvas->drawTextureFree(image->texture, piece->frame, corners, argb, CGLPaintOption::defaultOption);
}

int RukAnimateSet_findPieceInFrame(_RukAnimateSet* set, int frame, int image, int imageFrame, int transform,
                                   _RukAnimateFramePiece* piece) {
    // On failure, here or after the search, *piece is left untouched.
    if (!piece || !frame_ok(set, frame))
        return 0;
    const int start = set->frameStarts->data[frame];
    const int count = static_cast<uint8_t>(set->framePieceCounts->data[frame]);
    for (int i = 0; i < count; ++i) {
        _RukAnimateFramePiece p;
        if (!RukAnimateSet_selectPiece(set, start + i, 1, &p))
            continue;
        // Hook placeholders match too, and since image and transform hold the hook number, a hook
        // is paired with the same hook in the other frame.
        if (p.image == image && p.frame == imageFrame && p.transform == transform) {
            *piece = p;
            return 1;
        }
    }
    return 0;
}

// ---------------------------------------------------------------- sizes

namespace {

// Boxes are x, y, width, height; the size functions leave a null or shorter one unwritten.
bool box_ok(_intarr* box) { return box && box->length >= 4; }

// A box of four ints on the stack for the size walks: the boxes they hand
// on are filled and read during the call, never kept (see the hook
// painter's getBox), so none needs an allocation.
class StackBox {
public:
    // Fills in the header by hand because no creator runs. The length matters:
    // RukAnimateSet_getFrameSize refuses a box shorter than 4.
    StackBox() {
        _intarr* b = box();
        b->head.count = 1;
        b->head.tag = TAG_INTARR;
        b->length = 4;
    }
    _intarr* box() { return reinterpret_cast<_intarr*>(room_); }

private:
    // Room for the record with its four ints behind it, zeroed, and aligned so that the cast in
    // box() is valid.
    alignas(_intarr) unsigned char room_[sizeof(_intarr) + 4 * sizeof(int32_t)] = {};
};

void clear_box(_intarr* box) { std::memset(box->data, 0, 4 * sizeof(int32_t)); }

// Grows the box over a point; the cleared box keeps covering the origin.
void grow(_intarr* box, int px, int py) {
    // Moving the left or top edge widens the box by the same amount, so the opposite edge stays.
    // From a cleared box, (-3, 5) gives {-3, 0, 3, 5}, and (4, 2) then gives {-3, 0, 7, 5}.
    int32_t* b = box->data;
    if (px < b[0]) {
        b[2] += b[0] - px;
        b[0] = px;
    } else if (px > b[0] + b[2]) {
        b[2] = px - b[0];
    }
    if (py < b[1]) {
        b[3] += b[1] - py;
        b[1] = py;
    } else if (py > b[1] + b[3]) {
        b[3] = py - b[1];
    }
}

}  // namespace

void RukAnimateSet_getFrameSize(_RukAnimateSet* set, int frame, _intarr* box) {
    if (!box_ok(box))
        return;
    // Cleared before the frame is checked, so an invalid frame yields an empty box instead of old
    // contents.
    clear_box(box);
    if (!frame_ok(set, frame))
        return;
    StackBox scratch;
    _intarr* other = scratch.box();
    const int start = set->frameStarts->data[frame];
    const int count = static_cast<uint8_t>(set->framePieceCounts->data[frame]);
    for (int i = 0; i < count; ++i) {
        _RukAnimateFramePiece p;
        if (!RukAnimateSet_selectPiece(set, start + i, 1, &p))
            continue;
        // The scratch box is shared by all pieces, so what the previous one left has to go before
        // the painter or the code below fills it.
        clear_box(other);
        if (p.frame == set->hookFrame) {
            if (!set->hookPainter)
                continue;
            KAVRO_SERVICE_DO(image, hookBox, set->hookPainter, frame, p.transform * 8 + p.image, other);
            // The painter's box is relative to the hook, so it is moved to the placeholder's place
            // in the frame.
            other->data[0] += p.x;
            other->data[1] += p.y;
            tools_merge_box(box, other);
            continue;
        }
        _imageset* image = slot_image(set, p.image);
        // A missing image counts as 0 x 0.
        int w = image ? imageset_get_frame_width(image, p.frame) : 0;
        int h = image ? imageset_get_frame_height(image, p.frame) : 0;
        // Codes 4 to 7 exchange the axes: an untransformed 10 x 4 piece covers 4 across and 10
        // down.
        if (p.transform >= 4) {
            const int t = w;
            w = h;
            h = t;
        }
        if (!p.hasTransform) {
            other->data[0] = p.x;
            other->data[1] = p.y;
            other->data[2] = w;
            other->data[3] = h;
            tools_merge_box(box, other);
            continue;
        }
        const float corners[8] = {0, 0, static_cast<float>(w), 0, static_cast<float>(w), static_cast<float>(h),
                                  0, static_cast<float>(h)};
        const Turn turn(p.rotation);
        for (int k = 0; k < 4; ++k) {
            float cx = corners[k * 2], cy = corners[k * 2 + 1];
            piece_corner(&p, w, h, 1.0f, turn, &cx, &cy);
            grow(box, to_int(cx), to_int(cy));
        }
    }
}

// Merges the box of each entry's frame, moved by the entry's offset. Frame-transform records and
// mirroring are not taken into account.
void RukAnimateSet_getAnimateSize(_RukAnimateSet* set, int animate, _intarr* box) {
    if (!box_ok(box))
        return;
    clear_box(box);
    if (!set || animate < 0 || animate >= RukAnimateSet_getAnimateCount(set))
        return;
    StackBox scratch;
    _intarr* frameBox = scratch.box();
    const int start = set->animateStarts->data[animate];
    const int count = static_cast<uint8_t>(set->animateEntryCounts->data[animate]);
    for (int i = 0; i < count; ++i) {
        RukAnimateSet_getFrameSize(set, RukAnimateSet_getEntryFrame(set, start + i), frameBox);
        frameBox->data[0] += RukAnimateSet_getEntryX(set, start + i);
        frameBox->data[1] += RukAnimateSet_getEntryY(set, start + i);
        tools_merge_box(box, frameBox);
    }
}

void RukAnimateSet_getAnimateBox(_RukAnimateSet* set, _intarr* box, int animate) {
    if (!box_ok(box))
        return;
    // With no cache, or an animate outside it, the box is computed on each call; getAnimateSize
    // returns an empty one for a null set or a bad index.
    if (!set || !set->animateBoxes || animate < 0 || animate >= set->animateBoxes->length) {
        RukAnimateSet_getAnimateSize(set, animate, box);
        return;
    }
    _intarr* cached = reinterpret_cast<_intarr*>(set->animateBoxes->data[animate]);
    if (!cached) {
        cached = intarr_create(4);
        if (!cached) {
            RukAnimateSet_getAnimateSize(set, animate, box);
            return;
        }
        RukAnimateSet_getAnimateSize(set, animate, cached);
        // The slot keeps the reference from intarr_create, so it is not released here.
        set->animateBoxes->data[animate] = &cached->head;
    }
    // The caller gets a copy and may change it without disturbing the cache.
    std::memcpy(box->data, cached->data, 4 * sizeof(int32_t));
}

// Drops the cached boxes so that they are computed again on demand. RukAnimateSet_getAnimateBox
// does not notice later changes to images or the hook painter, which the boxes depend on.
void rukanimateset_store_animatebox(_RukAnimateSet* set) {
    if (!set || !set->animateBoxes)
        return;
    // The new array is made before the old one is released, so a failed allocation leaves the old
    // cache in place instead of a dangling pointer.
    _objectarr* fresh = objectarr_create(set->animateBoxes->length);
    if (!fresh)
        return;
    object_free(&set->animateBoxes->head);
    set->animateBoxes = fresh;
}

// ---------------------------------------------------------------- hook points

void RukAnimateSet_transformHookPoint(int* x, int* y, int* angle, int rotation, int scaleX, int scaleY, int dx,
                                      int dy) {
    // Otherwise the point is scaled, rotated, then moved by dx, dy, which are not scaled. Point
    // (10, 0) with angle 300, rotation 90, both scales 200 and offset (5, 5) becomes (5, -15) with
    // angle 30. This shortcut leaves the angle as given, without bringing it into 0 to 359.
    if (rotation == 0 && scaleX == 100 && scaleY == 100) {
        *x += dx;
        *y += dy;
        return;
    }
    float fx = static_cast<float>(*x) * static_cast<float>(scaleX) / 100.0f;
    float fy = static_cast<float>(*y) * static_cast<float>(scaleY) / 100.0f;
    if (rotation != 0)
        rotate(&fx, &fy, rotation);
    *x = to_int(static_cast<float>(dx) + fx);
    *y = to_int(static_cast<float>(dy) + fy);
    *angle = ((rotation + *angle) % 360 + 360) % 360;
}

int RukAnimateSet_findParticleHookPoint(_RukAnimateSet* set, int animate, int tick, _wstring* name, int* x, int* y,
                                        int* angle) {
    // Returns 1 with the point relative to the animate's origin, or 0 when the name has no point
    // at this tick. set->mirror is not read, so the result is for the unmirrored set.
    if (!set || !x || !y || !angle)
        return 0;
    if (!set->hookPointExtension && !set->hookPainter)
        return 0;
    Current c;
    if (!find_current(set, animate, tick, &c))
        return 0;
    const float s = animateScale;
    const int frame = RukAnimateSet_getEntryFrame(set, c.entry);
    const int ox = RukAnimateSet_getEntryX(set, c.entry), oy = RukAnimateSet_getEntryY(set, c.entry);
    int dx = to_int(ox * s), dy = to_int(oy * s);
    int rotation = 0, scaleX = 100, scaleY = 100;
    const int32_t* rec = entry_record(set, c.entry);
    if (rec) {
        rotation = rec[FT_ROTATION];
        scaleX = rec[FT_SCALE_X];
        scaleY = rec[FT_SCALE_Y];
        // Repeats the choices of RukAnimateSet_drawAnimateFrame so that the point follows the
        // drawn frame; a change to the easing there is needed here as well.
        if (rec[FT_INTERPOLATE] && !c.last) {
            const float p = RukAnimateSet_easeProgress(static_cast<int>(tick - c.start),
                                                       RukAnimateSet_getFrameDelay(set, c.entry), rec[FT_EASE]);
            const int next = c.entry + 1;
            const int nx = RukAnimateSet_getEntryX(set, next), ny = RukAnimateSet_getEntryY(set, next);
            dx = to_int((static_cast<float>(ox) + static_cast<float>(nx - ox) * p) * s);
            dy = to_int((static_cast<float>(oy) + static_cast<float>(ny - oy) * p) * s);
            // As in drawing, rotation and scale are eased only while the frame stays the same.
            if (RukAnimateSet_getEntryFrame(set, next) == frame) {
                const int32_t* nr = entry_record(set, next);
                rotation = getInternValue(rotation, nr ? nr[FT_ROTATION] : 0, p);
                scaleX = getInternValue(scaleX, nr ? nr[FT_SCALE_X] : 100, p);
                scaleY = getInternValue(scaleY, nr ? nr[FT_SCALE_Y] : 100, p);
            }
        }
    }
    // The set's own hook points come first; the painter is asked only if none has this name.
    CAnimateHookPoint* point = set->hookPointExtension ? set->hookPointExtension->findHookPoint(name) : nullptr;
    if (point) {
        // A named point absent from this frame ends the search without asking the painter.
        if (frame < 0 || frame >= point->positionCount || !point->positions[frame].present)
            return 0;
        const CAnimateHookPosition& at = point->positions[frame];
        *x = at.x;
        *y = at.y;
        *angle = at.angle;
        RukAnimateSet_transformHookPoint(x, y, angle, rotation, scaleX, scaleY, dx, dy);
        return 1;
    }
    if (!set->hookPainter || !frame_ok(set, frame))
        return 0;
    const int start = set->frameStarts->data[frame];
    const int count = static_cast<uint8_t>(set->framePieceCounts->data[frame]);
    for (int i = 0; i < count; ++i) {
        _RukAnimateFramePiece p;
        // Only the placeholder's frame, image and transform fields are needed, so the transform
        // record is not requested.
        if (!RukAnimateSet_selectPiece(set, start + i, 0, &p) || p.frame != set->hookFrame)
            continue;
        // The first placeholder for which the painter reports the name wins, and its point gets
        // the same entry transform as a point of the set itself.
        if (KAVRO_SERVICE(image, findParticleHookPoint, 0, set->hookPainter, frame, p.transform * 8 + p.image, name, x,
                          y, angle)) {
            RukAnimateSet_transformHookPoint(x, y, angle, rotation, scaleX, scaleY, dx, dy);
            return 1;
        }
    }
    return 0;
}

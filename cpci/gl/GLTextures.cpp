// Bitmaps, texture pages, atlas pages and area wrappers.
//
// Sections: bitmaps; pages; atlas placement; atlas release and merging;
// atlas upload; wrappers.
#include "cpci/gl/GLTextures.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cstring>
#include <numeric>

#include "cpci/threads/monitor.h"
#include "cpci/gl/GLVertexBuffer.h"
#include "lib/log.h"
#include "lib/reason.h"
#include "lib/streams.h"

namespace {

// Alpha sits in the top byte of a pixel word and red in the lowest, so 0x80FF4020 is red 0x20,
// green 0x40, blue 0xFF, alpha 0x80.
inline uint32_t alpha_of(uint32_t pixel) { return pixel >> 24; }

// The free list's order: by x, then by y.
inline bool rect_less(const CGLRect& a, const CGLRect& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); }

// The test for a sideways join: two touching free rectangles may fuse into one rectangle only when
// their tops and heights both agree.
inline bool same_row(const CGLRect& a, const CGLRect& b) { return a.y == b.y && a.height == b.height; }

}  // namespace

// ---------------------------------------------------------------- bitmaps

CGLBitmapData::CGLBitmapData(_intarr* pixelArray, int w, int h) : pixels(pixelArray), width(w), height(h) {
    // The bitmap takes a reference of its own and leaves the caller's in place, so whoever created
    // the array still has to drop theirs, as load and createUncleared do.
    object_addref(reinterpret_cast<_object*>(pixels));
}

CGLBitmapData::~CGLBitmapData() { object_free(reinterpret_cast<_object*>(pixels)); }

// The array may be longer than the picture needs but not shorter. The product is taken in 64 bits
// so that large sides cannot wrap into a small, passing number.
bool CGLBitmapData::isValid() const {
    if (!pixels || width <= 0 || height <= 0)
        return false;
    return static_cast<int64_t>(width) * height <= pixels->length;
}

// The form is a flag byte, then width, height, the pixel byte count and the pixels one int each.
// An invalid bitmap becomes the single byte 0. A 2 x 3 bitmap writes 1, 2, 3, 24 and six pixel
// ints; load expects exactly this order.
void CGLBitmapData::save(_OutputStream* out) const {
    if (!out)
        return;
    if (!isValid()) {
        OutputStream_Write_Byte(out, 0);
        return;
    }
    const int count = width * height;
    OutputStream_Write_Byte(out, 1);
    OutputStream_Write_Int(out, width);
    OutputStream_Write_Int(out, height);
    OutputStream_Write_Int(out, count * 4);
    for (int i = 0; i < count; ++i)
        OutputStream_Write_Int(out, pixels->data[i]);
}

CGLBitmapData* CGLBitmapData::load(_InputStream* in, Refusal* why) {
    RefusalScope scope(why);
    if (!in || InputStream_Available(in) < 1)
        return refuse_quietly("header cut short"), nullptr;
    // The byte 0 is the saved form of an invalid bitmap: no fault, no log line.
    const int flag = InputStream_Read_Byte(in);
    if (flag == 0)
        return refuse_quietly("no bitmap"), nullptr;
    if (flag != 1)
        return refuse_quietly("unknown form flag"), nullptr;
    // Twelve bytes are the three ints read next: width, height and byte count.
    if (InputStream_Available(in) < 12) {
        KAVRO_LOGE("bitmap: stream form refused (header cut short)");
        return refuse_quietly("header cut short"), nullptr;
    }
    const int w = InputStream_Read_Int(in);
    const int h = InputStream_Read_Int(in);
    const int bytes = InputStream_Read_Int(in);
    // The tests build on each other: sides are bounded first, then the stored byte count must
    // equal w * h * 4, then that many bytes must be available. Since the byte count is an int,
    // passing the second test also proves that w * h fits an int, which the allocation and the
    // loop below rely on.
    const char* refusal = nullptr;
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide)
        refusal = "size out of range";
    else if (static_cast<int64_t>(w) * h * 4 != bytes)
        refusal = "byte length disagrees with the size";
    else if (InputStream_Available(in) < bytes)
        refusal = "pixels cut short";
    if (refusal) {
        KAVRO_LOGE("bitmap: stream form refused (%d x %d, %d bytes): %s", w, h, bytes, refusal);
        return refuse_quietly(refusal), nullptr;
    }
    _intarr* words = intarr_create(w * h);
    if (!words)
        return refuse("bitmap", "out of memory"), nullptr;
    for (int i = 0; i < w * h; ++i)
        words->data[i] = InputStream_Read_Int(in);
    CGLBitmapData* bitmap = new CGLBitmapData(words, w, h);
    // The bitmap holds its own reference by now; dropping the creating one leaves it the sole
    // holder, so deleting the bitmap frees the pixels.
    object_free(&words->head);
    return bitmap;
}

// Writes into whatever texture is bound to GL_TEXTURE_2D, so the page must be bound first, as both
// bind methods do. The format is the page's own: a pixel type for colour pages, or GL_ALPHA. An
// invalid bitmap or another format uploads nothing.
void CGLBitmapData::loadToHardware(int x, int y, unsigned format) {
    if (!isValid())
        return;
    const uint32_t* words = reinterpret_cast<const uint32_t*>(pixels->data);
    switch (format) {
    case GL_UNSIGNED_BYTE:
        // The words already lie in memory as R, G, B, A bytes on a little-endian machine, so they
        // go up without conversion.
        glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, words);
        return;
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_5_5_5_1: {
        // Rows of an odd width get one texel of padding, so that every row
        // starts on the default 4-byte unpack alignment.
        const int stride = width + (width & 1);
        std::vector<uint16_t> out(static_cast<size_t>(stride) * height, 0);
        for (int row = 0; row < height; ++row) {
            const uint32_t* in = words + static_cast<int64_t>(row) * width;
            uint16_t* dst = out.data() + static_cast<size_t>(row) * stride;
            for (int col = 0; col < width; ++col) {
                uint32_t p = in[col];
                // Each channel keeps its high bits, with red in the top ones. For 0x80FF4020 the
                // 4-4-4-4 form is 0x24F8 and the 5-5-5-1 form is 0x223F; in the latter alpha
                // shrinks to one bit, set from 128 upwards.
                uint32_t r = p & 0xFF, g = (p >> 8) & 0xFF, b = (p >> 16) & 0xFF, a = p >> 24;
                if (format == GL_UNSIGNED_SHORT_4_4_4_4)
                    dst[col] = static_cast<uint16_t>(((r >> 4) << 12) | ((g >> 4) << 8) | ((b >> 4) << 4) | (a >> 4));
                else
                    dst[col] = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 3) << 6) | ((b >> 3) << 1) | (a >> 7));
            }
        }
        glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_RGBA, format, out.data());
        return;
    }
    case GL_ALPHA: {
        // Alpha rows are one byte a texel, so the row length is rounded up to a multiple of four
        // for the default unpack alignment: a width of 5 gives a stride of 8.
        const int stride = (width + 3) & ~3;
        std::vector<uint8_t> out(static_cast<size_t>(stride) * height, 0);
        for (int row = 0; row < height; ++row) {
            const uint32_t* in = words + static_cast<int64_t>(row) * width;
            uint8_t* dst = out.data() + static_cast<size_t>(row) * stride;
            for (int col = 0; col < width; ++col)
                dst[col] = static_cast<uint8_t>(in[col] >> 24);
        }
        glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_ALPHA, GL_UNSIGNED_BYTE, out.data());
        return;
    }
    default:
        return;
    }
}

// The pixels hold arbitrary values until the caller writes them all. Null comes back for a side of
// zero or less, a size over the array limit, or a failed allocation.
CGLBitmapData* CGLBitmapData::createUncleared(int w, int h) {
    if (w <= 0 || h <= 0)
        return nullptr;
    const int64_t n = static_cast<int64_t>(w) * h;
    // The limit is tested on the 64-bit count before the cast, so an oversized request is refused
    // instead of being cut down to a small int.
    _intarr* words = n <= kArrayMaxBytes / 4 ? intarr_create_uncleared(static_cast<int>(n)) : nullptr;
    if (!words)
        return nullptr;
    auto* bitmap = new CGLBitmapData(words, w, h);
    object_free(&words->head);
    return bitmap;
}

// Takes the inner size and returns a bitmap one pixel larger on each side: 30 x 20 gives 32 x 22.
// The caller fills the inner rows and then calls closeBorder, which fills the outer ring.
CGLBitmapData* CGLBitmapData::createBordered(int w, int h) {
    if (w <= 0 || h <= 0 || w > 0x7FFF || h > 0x7FFF)
        return nullptr;
    return createUncleared(w + 2, h + 2);
}

void CGLBitmapData::addBorder() {
    if (!isValid() || width > 0x7FFF || height > 0x7FFF)
        return;
    // The picture is built up in a second bitmap first, so a failed allocation leaves this one as
    // it was.
    CGLBitmapData* grown = createBordered(width, height);
    if (!grown)
        return;
    for (int row = 0; row < height; ++row)
        std::copy(pixels->data + row * width, pixels->data + (row + 1) * width, grown->innerRow(row));
    // Swapping hands the old array to the temporary bitmap, whose destructor then releases it.
    // This object keeps its address, so pointers to it stay good.
    std::swap(pixels, grown->pixels);
    width = grown->width;
    height = grown->height;
    delete grown;
    closeBorder();
}

// Repeats the picture's outermost pixels into the surrounding ring, so linear filtering just past
// the edge blends with the same colours. It overwrites whatever the ring held. Below 3 x 3 there
// is no inner pixel to copy from.
void CGLBitmapData::closeBorder() {
    if (!isValid() || width < 3 || height < 3)
        return;
    const int w = width, h = height;
    int32_t* out = pixels->data;
    for (int row = 1; row < h - 1; ++row) {
        int32_t* dst = out + row * w;
        dst[0] = dst[1];
        dst[w - 1] = dst[w - 2];
    }
    // The side columns are filled by now, so copying rows 1 and h - 2 whole also gives each corner
    // the nearest inner corner pixel. Copying the rows before the columns would leave the corners
    // with stale values.
    std::copy(out + w, out + 2 * w, out);
    std::copy(out + (h - 2) * w, out + (h - 1) * w, out + (h - 1) * w);
    // This has to come last, because the pass reads the ring as neighbours of the inner pixels.
    fixEdgeColor();
}

namespace {

typedef uint32_t Words4 __attribute__((vector_size(16)));

// Whether any of the n pixels is fully transparent, four at a time: most
// rows of most pictures have none, and fixEdgeColor skips those. An alpha of
// 0 is the one that sets the top bit when 1 is taken from it.
bool any_transparent(const uint32_t* p, int n) {
    // Gathers the results of all lanes by OR, so one test at the end answers for the whole run.
    // Alpha 0 minus 1 wraps to 0xFFFFFFFF, while alphas 1 to 255 give 0 to 254 and leave the top
    // bit clear.
    Words4 found = {};
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        Words4 v, u;
        // The copy stands in for a vector load because p + i is only sure to be aligned to four
        // bytes, not to the sixteen that Words4 expects.
        std::memcpy(&v, p + i, sizeof v);
        std::memcpy(&u, p + i + 4, sizeof u);
        found |= ((v >> 24) - 1u) | ((u >> 24) - 1u);
    }
    for (; i + 4 <= n; i += 4) {
        Words4 v;
        std::memcpy(&v, p + i, sizeof v);
        found |= (v >> 24) - 1u;
    }
    uint32_t any = found[0] | found[1] | found[2] | found[3];
    // The last zero to three pixels are taken singly, so nothing past p + n is read. With n at
    // zero or below no loop runs and the answer is false.
    for (; i < n; ++i)
        any |= alpha_of(p[i]) - 1u;
    return any >> 31 != 0;
}

}  // namespace

// Gives fully transparent inner pixels the colour of a visible neighbour while keeping their alpha
// at 0. Linear filtering mixes colour and alpha separately, so the hidden colour would otherwise
// show as a fringe along the picture's outline. The outermost rows and columns are read but not
// changed.
void CGLBitmapData::fixEdgeColor() {
    if (!isValid())
        return;
    uint32_t* p = reinterpret_cast<uint32_t*>(pixels->data);
    const int w = width;
    // Left, right, up, down, up-left, up-right, down-left, down-right.
    const int offsets[8] = {-1, 1, -w, w, -w - 1, -w + 1, w - 1, w + 1};
    // Most pictures are opaque all through: one look at the inner rows whole
    // (with their edge columns) spares the look at each row.
    if (height < 3 || !any_transparent(p + w, w * (height - 2)))
        return;
    for (int row = 1; row < height - 1; ++row) {
        // A filled pixel keeps alpha 0 and only ever takes an opaque
        // neighbour's colour, so rows can be looked at in any order and an
        // opaque row needs nothing.
        if (!any_transparent(p + row * w + 1, w - 2))
            continue;
        // Leaving out the first and last column, like the first and last row, keeps all eight
        // neighbour offsets inside the picture.
        for (int col = 1; col < w - 1; ++col) {
            uint32_t* pixel = p + row * w + col;
            if (alpha_of(*pixel) != 0)
                continue;
            // The first neighbour with a non-zero alpha wins, sides before diagonals. A pixel
            // 0x00000000 whose left neighbour is 0xFF3366CC becomes 0x003366CC. Since its alpha
            // stays 0 it cannot serve as a source itself, so colour spreads by one pixel and no
            // further.
            for (int offset : offsets) {
                uint32_t n = pixel[offset];
                if (alpha_of(n) != 0) {
                    *pixel = n & 0xFFFFFFu;
                    break;
                }
            }
        }
    }
}

// ---------------------------------------------------------------- pages

CGLTexture::CGLTexture(unsigned textureFormat) : format(textureFormat) {}

// The page takes over the bitmap: bind deletes it after the upload, or the destructor does if the
// page was not bound before that.
CGLTexture::CGLTexture(unsigned textureFormat, CGLBitmapData* bitmap) : format(textureFormat), pending(bitmap) {
    if (bitmap) {
        width = bitmap->width;
        height = bitmap->height;
    }
}

// The GL name is deleted only when one was created, so a page that was not yet bound makes no GL
// call here. Otherwise the GL context must be current.
CGLTexture::~CGLTexture() {
    delete pending;
    if (created)
        glDeleteTextures(1, &textureId);
}

// Leaves the new texture bound, which lets bind upload straight afterwards. Both filters are plain
// ones without mipmaps, so level 0 alone makes the texture complete.
void CGLTexture::createTexture(int filter) {
    glGenTextures(1, &textureId);
    glBindTexture(GL_TEXTURE_2D, textureId);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // For colour pages the format field names the pixel type and the layout is RGBA; for alpha
    // pages it names the layout and the type is bytes.
    const bool alpha = format == GL_ALPHA;
    const GLenum layout = alpha ? GL_ALPHA : GL_RGBA;
    const GLenum type = alpha ? GL_UNSIGNED_BYTE : format;
    // The null pointer reserves storage without filling it; texels have undefined contents until a
    // bitmap is uploaded over them.
    glTexImage2D(GL_TEXTURE_2D, 0, layout, width, height, 0, layout, type, nullptr);
    created = 1;
}

void CGLTexture::bind() {
    if (created) {
        glBindTexture(GL_TEXTURE_2D, textureId);
        return;
    }
    // First use: create the texture, then send the waiting bitmap to its origin and delete it.
    // Later binds take the short way above.
    createTexture(GL_LINEAR);
    if (pending) {
        pending->loadToHardware(0, 0, format);
        delete pending;
        pending = nullptr;
    }
}

const char* CGLTexture::getClass() { return "CGLTexture"; }

// ---------------------------------------------------------------- atlas placement

CGLMutableTexture::CGLMutableTexture(unsigned textureFormat, int w, int h, uint8_t smoothScale)
    : CGLTexture(textureFormat), smooth(smoothScale) {
    // The size must be set before reinit, which makes the first free rectangle from it.
    width = w;
    height = h;
    reinit();
}

CGLMutableTexture::~CGLMutableTexture() {
    // Bitmaps still queued belong to the page and go with it. The monitor is the one keyed by the
    // queue's address that every other user of the queue takes.
    KAVRO_SYNCHRONIZED(&pendingUploads);
    for (PendingUpload& upload : pendingUploads)
        delete upload.bitmap;
    pendingUploads.clear();
}

const char* CGLMutableTexture::getClass() { return "CGLMutableTexture"; }

// Makes the whole page free again. The upload queue is left alone. A page without a positive size
// gets an empty list, so addImage finds no place on it.
void CGLMutableTexture::reinit() {
    freeList.clear();
    if (width > 0 && height > 0)
        freeList.push_back(CGLRect{0, 0, width, height});
}

// True only when the free list is one rectangle covering the page, which after use depends on the
// merging passes having joined the pieces again.
bool CGLMutableTexture::isEmpty() const {
    return freeList.size() == 1 && freeList[0] == CGLRect{0, 0, width, height};
}

int CGLMutableTexture::pendingCount() {
    KAVRO_SYNCHRONIZED(&pendingUploads);
    return static_cast<int>(pendingUploads.size());
}

// Inserts in order of x, then y, which the searches and merges depend on. The from argument
// shortens the search; everything before it must sort ahead of the rectangle. Zero is right for
// any rectangle.
void CGLMutableTexture::addArea(const CGLRect& rect, size_t from) {
    from = std::min(from, freeList.size());
    auto at = std::lower_bound(freeList.begin() + static_cast<std::ptrdiff_t>(from), freeList.end(), rect, rect_less);
    freeList.insert(at, rect);
}

// The order looks at x and y alone, so a key without a size finds the entry. No match is reported
// as the list's size.
size_t CGLMutableTexture::indexOf(int x, int y) const {
    CGLRect key{x, y, 0, 0};
    auto at = std::lower_bound(freeList.begin(), freeList.end(), key, rect_less);
    if (at != freeList.end() && at->x == x && at->y == y)
        return static_cast<size_t>(at - freeList.begin());
    return freeList.size();
}

// A chain of free rectangles side by side, starting with the one at index,
// that together are at least w wide and share a vertical range of at least h.
// The chain grows only rightwards through entries that start exactly at its
// right edge; the first entry beyond that edge ends the search.
bool CGLMutableTexture::findMergePlan(size_t index, int w, int h, std::vector<size_t>* chain, int* top) const {
    // For a 100 x 30 image, free rectangles {0,0,60,50} and {60,10,60,80} form a chain: they share
    // y from 10 to 50, which is 40 high, and reach x 120. The top returned is 10.
    const CGLRect& first = freeList[index];
    int right = first.right();
    int low = first.y, high = first.bottom();
    chain->clear();
    chain->push_back(index);
    for (size_t j = index + 1; j < freeList.size(); ++j) {
        const CGLRect& e = freeList[j];
        if (e.x < right)
            continue;
        if (e.x > right)
            return false;
        // The shared range can only shrink as the chain grows. An entry that would make it too low
        // is passed over, since another with the same x may still fit. An accepted entry is not
        // taken back later.
        int a = std::max(low, e.y), b = std::min(high, e.bottom());
        if (b - a < h)
            continue;
        low = a;
        high = b;
        right = e.right();
        chain->push_back(j);
        if (right - first.x >= w) {
            *top = low;
            return true;
        }
    }
    return false;
}

// Tries to place a w x h image with its left edge at the left of one free rectangle, alone or with
// neighbours to its right. Without commit it reports only the position and the area lost in
// slivers, leaving the list as it is; addImage compares candidates this way before committing one.
bool CGLMutableTexture::useArea(size_t index, int w, int h, bool commit, Placement* out) {
    // A copy, since the insertions below may move the list's storage.
    const CGLRect r = freeList[index];
    if (r.height < h)
        return false;
    if (r.width >= w) {
        const int spare = r.width - w;
        out->x = r.x;
        out->y = r.y;
        out->waste = spare < kSliverWidth ? static_cast<int64_t>(spare) * h : 0;
        if (!commit)
            return true;
        // An exact width just lowers the rectangle's top. Otherwise it is split: a 60 x 20 image
        // in {0,0,100,50} leaves {60,0,40,50} on the right at full height and {0,20,60,30} below.
        if (w == r.width) {
            freeList[index].y += h;
            freeList[index].height -= h;
        } else {
            addArea(CGLRect{r.x + w, r.y, r.width - w, r.height}, index + 1);
            freeList[index] = CGLRect{r.x, r.y + h, w, r.height - h};
        }
        // A used-up rectangle must leave the list. A shortened one may now line up with a
        // neighbour, hence the merge try.
        if (freeList[index].height == 0)
            freeList.erase(freeList.begin() + static_cast<std::ptrdiff_t>(index));
        else
            tryMergeAreasHorz(index);
        return true;
    }

    // The chain lives in a member reused from call to call, so two calls on the same page must not
    // overlap.
    std::vector<size_t>& chain = planScratch;
    int top = 0;
    if (!findMergePlan(index, w, h, &chain, &top))
        return false;
    // Plans longer than the budget are used anyway: refusing them would only
    // make an image fail where it fits.
    out->x = r.x;
    out->y = top;
    int64_t waste = 0;
    for (size_t k = 0; k < chain.size(); ++k) {
        const CGLRect& g = freeList[chain[k]];
        // Here u is how much of this rectangle's width the image covers. In the 100 x 30 example
        // the second rectangle gives min(60, 100 + 0 - 60) = 40. Strips above and below count as
        // waste when they are thin, or when covering only a narrow part cuts a wide rectangle into
        // a narrow column.
        const int64_t u = std::min(g.width, w + r.x - g.x);
        const int64_t above = top - g.y;
        const int64_t below = g.bottom() - top - h;
        const bool narrow = u < kSliverWidth && g.width >= kSliverWidth;
        if (above < kSliverWidth || narrow)
            waste += u * above;
        if (below < kSliverWidth || narrow)
            waste += u * below;
        if (k + 1 == chain.size() && g.width - u < kSliverWidth)
            waste += (g.width - u) * g.height;
    }
    out->waste = waste;
    if (commit)
        commitPlan(chain, w, h, top);
    return true;
}

// Cuts the bitmap (chain[0].x, top, w, h) out of every rectangle of the chain,
// from the last back to the first so that earlier indices stay valid.
void CGLMutableTexture::commitPlan(const std::vector<size_t>& chain, int w, int h, int top) {
    const int left = freeList[chain[0]].x;
    std::vector<CGLRect> merge;
    {
        // The part of the last rectangle to the right of the image is split off first. It goes in
        // behind that entry, so the chain's indices still hold. In the 100 x 30 example this is
        // {100,10,20,80}.
        const size_t last = chain.back();
        const CGLRect g = freeList[last];
        const int u = std::min(g.width, w + left - g.x);
        if (g.width - u > 0)
            addArea(CGLRect{g.x + u, g.y, g.width - u, g.height}, last + 1);
    }
    for (size_t k = chain.size(); k-- > 0;) {
        const size_t index = chain[k];
        const CGLRect g = freeList[index];
        const int u = std::min(g.width, w + left - g.x);
        const bool reachesBelow = g.bottom() > top + h;
        const CGLRect below{g.x, top + h, u, g.bottom() - top - h};
        // The piece above keeps the old x and y and so its place in the list; the piece below
        // follows directly after it. In the example {0,0,60,50} becomes {0,0,60,10} and
        // {0,40,60,10}, and the second rectangle leaves {60,40,40,50}.
        if (g.y < top) {
            freeList[index] = CGLRect{g.x, g.y, u, top - g.y};
            merge.push_back(freeList[index]);
            if (reachesBelow) {
                freeList.insert(freeList.begin() + static_cast<std::ptrdiff_t>(index + 1), below);
                merge.push_back(below);
            }
        } else if (reachesBelow) {
            freeList[index] = below;
            merge.push_back(below);
        } else {
            freeList.erase(freeList.begin() + static_cast<std::ptrdiff_t>(index));
        }
    }
    // Free rectangles never overlap, so (x, y) finds each again after the
    // insertions and removals; one absorbed by a neighbour meanwhile is gone.
    for (const CGLRect& rect : merge) {
        size_t index = indexOf(rect.x, rect.y);
        if (index < freeList.size())
            tryMergeAreasHorz(index);
    }
}

// Returns x, y, width and height as a new array the caller must release, and queues the bitmap,
// which then belongs to the page. On null nothing is placed and the bitmap stays with the caller.
_intarr* CGLMutableTexture::addImage(CGLBitmapData* bitmap) {
    if (!bitmap || !bitmap->isValid())
        return nullptr;
    const int w = bitmap->width, h = bitmap->height;
    Placement best{0, 0, 0};
    size_t bestIndex = freeList.size();
    for (size_t i = 0; i < freeList.size(); ++i) {
        Placement p;
        if (!useArea(i, w, h, false, &p))
            continue;
        // A place without waste ends the search at once. Otherwise the smallest waste wins, and
        // the earlier entry on a tie.
        if (p.waste == 0) {
            best = p;
            bestIndex = i;
            break;
        }
        if (bestIndex == freeList.size() || p.waste < best.waste) {
            best = p;
            bestIndex = i;
        }
    }
    if (bestIndex == freeList.size())
        return nullptr;
    // The result is allocated before the free list changes, so running out of memory costs no
    // space on the page.
    _intarr* rect = intarr_create(4);
    if (!rect)
        return nullptr;
    useArea(bestIndex, w, h, true, &best);
    {
        // addImages already holds this monitor when it gets here, so the lock must be re-entrant.
        KAVRO_SYNCHRONIZED(&pendingUploads);
        pendingUploads.push_back(PendingUpload{bitmap, best.x, best.y});
    }
    rect->data[0] = best.x;
    rect->data[1] = best.y;
    rect->data[2] = w;
    rect->data[3] = h;
    return rect;
}

// All or nothing: returns 1 with each bitmap placed, or 0 with no bitmap taken. The bitmaps array
// must have areas->length entries, and a bitmap may appear only once, because bind deletes each
// queued entry.
int CGLMutableTexture::addImages(CGLBitmapData** bitmaps, _objectarr* areas) {
    if (!bitmaps || !areas)
        return 0;
    const int n = areas->length;
    // The whole set is checked before the first placement, so an invalid member needs no rollback.
    for (int i = 0; i < n; ++i) {
        objectarr_set(areas, i, nullptr);
        if (!bitmaps[i] || !bitmaps[i]->isValid())
            return 0;
    }
    // Widest first: each position takes every later, strictly wider bitmap.
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (bitmaps[order[j]]->width > bitmaps[order[i]]->width)
                std::swap(order[i], order[j]);

    // Held over the whole set. Otherwise bind on the GL thread could upload and delete a bitmap
    // that a rollback still hands back, and another thread's entries could land between ours,
    // which pop_back relies on being last.
    KAVRO_SYNCHRONIZED(&pendingUploads);
    for (int k = 0; k < n; ++k) {
        const int index = order[k];
        _intarr* rect = addImage(bitmaps[index]);
        if (!rect) {
            // Undoes the placements newest first, one queue entry each; the bitmap that failed was
            // not queued. The area is released before its slot is cleared, since clearing may free
            // the array it is read from.
            for (int undo = k; undo-- > 0;) {
                const int placed = order[undo];
                releaseArea(reinterpret_cast<_intarr*>(areas->data[placed]));
                objectarr_set(areas, placed, nullptr);
                pendingUploads.pop_back();
            }
            return 0;
        }
        objectarr_set(areas, index, reinterpret_cast<_object*>(rect));
        object_free(reinterpret_cast<_object*>(rect));
    }
    return 1;
}

// ---------------------------------------------------------------- atlas release and merging

bool CGLMutableTexture::releaseRect(const _intarr* area, CGLRect* out) const {
    // Besides the type and length, the rectangle must have a positive size and lie within the
    // page. The far edges are tested by subtraction from the page size, as adding untested values
    // could overflow.
    if (!area || area->head.tag != TAG_INTARR || area->length < 4)
        return false;
    CGLRect r{area->data[0], area->data[1], area->data[2], area->data[3]};
    // Only a rectangle of this page can come back; anything else would break
    // the free list's invariant that its rectangles lie inside the page.
    if (r.width <= 0 || r.height <= 0 || r.x < 0 || r.y < 0 || r.x > width - r.width || r.y > height - r.height)
        return false;
    *out = r;
    return true;
}

// Returns the space only; an upload still queued for it stays queued, which is why withdrawImages
// clears the queue first. An area must be released just once, or the free list would hold
// overlapping rectangles.
void CGLMutableTexture::releaseArea(_intarr* area) {
    CGLRect r;
    if (!releaseRect(area, &r))
        return;
    addArea(r, 0);
    tryMergeAreasVert(r.x, r.right());
}

// Takes a set back before or after its upload. Queue entries are removed without deleting the
// bitmaps, so those not yet uploaded belong to the caller again. The pointers are only compared,
// so ones that bind has already deleted do no harm here.
void CGLMutableTexture::withdrawImages(CGLBitmapData** bitmaps, _objectarr* areas) {
    if (!bitmaps || !areas)
        return;
    {
        KAVRO_SYNCHRONIZED(&pendingUploads);
        CGLBitmapData** end = bitmaps + areas->length;
        pendingUploads.erase(std::remove_if(pendingUploads.begin(), pendingUploads.end(),
                                            [&](const PendingUpload& u) { return std::find(bitmaps, end, u.bitmap) != end; }),
                             pendingUploads.end());
    }
    releaseAreas(areas);
}

void CGLMutableTexture::releaseAreas(_objectarr* areas) {
    if (!areas)
        return;
    // Start values are reversed so that the first valid area sets both ends. All areas go in
    // before a single merge pass over the columns they span.
    int minX = width, maxX = 0;
    bool any = false;
    for (int i = 0; i < areas->length; ++i) {
        CGLRect r;
        if (!releaseRect(reinterpret_cast<_intarr*>(areas->data[i]), &r))
            continue;
        addArea(r, 0);
        minX = std::min(minX, r.x);
        maxX = std::max(maxX, r.right());
        any = true;
    }
    if (any)
        tryMergeAreasVert(minX, maxX);
}

namespace {

// Two rectangles, one directly on top of the other, b.x >= a.x and their x
// ranges overlapping: a's part left of b, the shared column over both
// heights, and the part of the one reaching further right.
int merge_vert_areas(const CGLRect& a, const CGLRect& b, CGLRect out[3]) {
    // With a {0,0,50,20} and b {30,20,50,10} the parts are {0,0,30,20}, {30,0,20,30} and
    // {50,20,30,10}. They come out from left to right, so the first can take a's place in the
    // list. Equal left or right edges drop the matching part.
    int n = 0;
    if (a.x < b.x)
        out[n++] = CGLRect{a.x, a.y, b.x - a.x, a.height};
    const int nearRight = std::min(a.right(), b.right());
    out[n++] = CGLRect{b.x, std::min(a.y, b.y), nearRight - b.x, a.height + b.height};
    if (a.right() != b.right()) {
        const CGLRect& far = a.right() > b.right() ? a : b;
        out[n++] = CGLRect{nearRight, far.y, far.right() - nearRight, far.height};
    }
    return n;
}

}  // namespace

// Every merge removes a stretch of horizontal edge shared by two free
// rectangles and creates none, so the pass ends.
void CGLMutableTexture::tryMergeAreasVert(int minX, int maxX) {
    bool merged = false;
    size_t i = 0;
    while (i + 1 < freeList.size()) {
        const CGLRect a = freeList[i];
        // Rectangles wholly left of the changed columns are skipped, and as the list is ordered by
        // x, the first one starting at or past maxX ends the pass.
        if (a.right() <= minX) {
            ++i;
            continue;
        }
        if (a.x >= maxX)
            break;
        bool joined = false;
        for (size_t j = i + 1; j < freeList.size() && freeList[j].x < a.right(); ++j) {
            const CGLRect b = freeList[j];
            // The x ranges overlap already, because b starts at or after a and before a's right
            // edge. What remains is whether one's bottom is the other's top.
            if (b.bottom() != a.y && a.bottom() != b.y)
                continue;
            minX = std::min(minX, a.x);
            maxX = std::max(maxX, b.right());
            // Entry j is removed before the parts go in. Those left between i and j start no
            // further right than b did, so j is a good starting point for the insertions.
            freeList.erase(freeList.begin() + static_cast<std::ptrdiff_t>(j));
            CGLRect parts[3];
            const int n = merge_vert_areas(a, b, parts);
            freeList[i] = parts[0];
            for (int k = 1; k < n; ++k)
                addArea(parts[k], j);
            joined = merged = true;
            break;
        }
        // After a join i stays, so the new rectangle at that place is tried against its neighbours
        // again.
        if (!joined)
            ++i;
    }
    if (merged)
        mergeAllHorz();
}

void CGLMutableTexture::mergeAllHorz() {
    for (size_t i = 0; i < freeList.size(); ++i) {
        size_t j = i + 1;
        while (j < freeList.size() && freeList[j].x <= freeList[i].right()) {
            if (freeList[j].x == freeList[i].right() && same_row(freeList[i], freeList[j])) {
                // Growing moves the right edge, and j stays to look at the next entry. Entries
                // already passed start before the new edge, so no restart is needed and a whole
                // row joins in one sweep.
                freeList[i].width += freeList[j].width;
                freeList.erase(freeList.begin() + static_cast<std::ptrdiff_t>(j));
            } else {
                ++j;
            }
        }
    }
}

// Joins one rectangle with at most one neighbour on each side; {0,0,40,20} and {40,0,60,20} become
// {0,0,100,20}. The index may be gone afterwards, when the left neighbour absorbs it.
void CGLMutableTexture::tryMergeAreasHorz(size_t index) {
    for (size_t j = index + 1; j < freeList.size(); ++j) {
        const CGLRect& e = freeList[j];
        if (e.x > freeList[index].right())
            break;
        if (e.x == freeList[index].right() && same_row(e, freeList[index])) {
            freeList[index].width += e.width;
            freeList.erase(freeList.begin() + static_cast<std::ptrdiff_t>(j));
            break;
        }
    }
    // The list is not ordered by right edges, so this search cannot stop early the way the one
    // above does. It runs second so that the left neighbour takes over the width already gained on
    // the right.
    for (size_t j = index; j-- > 0;) {
        CGLRect& e = freeList[j];
        if (e.right() == freeList[index].x && same_row(e, freeList[index])) {
            e.width += freeList[index].width;
            freeList.erase(freeList.begin() + static_cast<std::ptrdiff_t>(index));
            break;
        }
    }
}

// ---------------------------------------------------------------- atlas upload

void CGLMutableTexture::bind() {
    // The smoothing choice takes effect when the texture is created; later binds do not set the
    // filter again.
    if (created)
        glBindTexture(GL_TEXTURE_2D, textureId);
    else
        createTexture(smooth ? GL_LINEAR : GL_NEAREST);
    // Other threads add to the queue, so the monitor is held until every bitmap is uploaded,
    // deleted and cleared from it.
    KAVRO_SYNCHRONIZED(&pendingUploads);
    for (PendingUpload& upload : pendingUploads) {
        upload.bitmap->loadToHardware(upload.x, upload.y, format);
        delete upload.bitmap;
    }
    pendingUploads.clear();
}

// Queues fresh bitmaps at the places their areas already have, without touching the free list, so
// existing texture coordinates stay valid. Each bitmap taken is set to null in the caller's array;
// whatever remains there is still the caller's.
void CGLMutableTexture::reloadImages(CGLBitmapData** bitmaps, _objectarr* areas) {
    if (!bitmaps || !areas)
        return;
    KAVRO_SYNCHRONIZED(&pendingUploads);
    for (int i = 0; i < areas->length; ++i) {
        _object* o = areas->data[i];
        if (!bitmaps[i] || !o || o->tag != TAG_INTARR || reinterpret_cast<_intarr*>(o)->length < 2)
            continue;
        auto* area = reinterpret_cast<_intarr*>(o);
        pendingUploads.push_back(PendingUpload{bitmaps[i], area->data[0], area->data[1]});
        bitmaps[i] = nullptr;
    }
}

// Forgets the GL name without deleting it, for when it died with its context. The next bind
// creates an empty texture, so the pictures must be queued again through reloadImages.
void CGLMutableTexture::reload() {
    created = 0;
    textureId = 0;
}

// ---------------------------------------------------------------- wrappers

namespace {

// The largest area count a wrapper grows to: its arrays stay far inside the
// allocator's signed size.
constexpr int kMaxAreas = 1 << 24;

}  // namespace

// The wrapper refers to the page but does not own it; its destructor frees just the two arrays.
CGLTextureWrapper::CGLTextureWrapper(CGLTexture* page, int initial) : texture(page) {
    capacity = std::min(std::max(initial, 1), kMaxAreas);
    coordinates = static_cast<float*>(Memory_Calloc(capacity * 4, sizeof(float)));
    rectangles = static_cast<int16_t*>(Memory_Calloc(capacity * 4, sizeof(int16_t)));
    // Without both arrays no area may be written, so the capacity of 0 sends the first defineArea
    // to the growth branch.
    if (!coordinates || !rectangles)
        capacity = 0;
}

CGLTextureWrapper::~CGLTextureWrapper() {
    Memory_Free(coordinates);
    Memory_Free(rectangles);
}

int CGLTextureWrapper::defineArea(int x, int y, int w, int h) {
    if (areaCount == capacity) {
        if (capacity >= kMaxAreas)
            return -1;
        // Capacity is below 1 << 24 here, so doubling stays under 1 << 25 and the byte size under
        // 1 << 29.
        const int grown = capacity == 0 ? 1 : capacity * 2;
        auto* coords = static_cast<float*>(Memory_Realloc(coordinates, grown * 4 * static_cast<int>(sizeof(float))));
        if (!coords)
            return -1;
        // Stored at once, because the old block is gone after a successful resize. If the second
        // array then fails to grow, capacity keeps its old value, which both arrays still satisfy.
        coordinates = coords;
        auto* rects = static_cast<int16_t*>(Memory_Realloc(rectangles, grown * 4 * static_cast<int>(sizeof(int16_t))));
        if (!rects)
            return -1;
        rectangles = rects;
        capacity = grown;
    }
    const int index = areaCount++;
    // The page must have its final size by now, since the fractions are not worked out again.
    // Without a page or size the divisor is 1.
    const float pageW = texture && texture->width > 0 ? static_cast<float>(texture->width) : 1.0f;
    const float pageH = texture && texture->height > 0 ? static_cast<float>(texture->height) : 1.0f;
    float* c = coordinates + index * 4;
    // The order is left, bottom, right, top. On a 256 x 256 page the area 64, 32, 128, 64 gives
    // 0.25, 0.375, 0.75, 0.125.
    c[0] = static_cast<float>(x) / pageW;
    c[1] = static_cast<float>(y + h) / pageH;
    c[2] = static_cast<float>(w) / pageW + static_cast<float>(x) / pageW;
    c[3] = c[1] - static_cast<float>(h) / pageH;
    int16_t* r = rectangles + index * 4;
    // Pixel values are kept in 16 bits, so they must not exceed 32767 to read back unchanged.
    r[0] = static_cast<int16_t>(x);
    r[1] = static_cast<int16_t>(y);
    r[2] = static_cast<int16_t>(w);
    r[3] = static_cast<int16_t>(h);
    return index;
}

// Fills u and v of four vertices and leaves their other fields alone. A bad area, transform or
// null quad changes nothing.
void CGLTextureWrapper::getAreaParam(int area, int transform, _VERTEX* quad) const {
    if (area < 0 || area >= areaCount || transform < 0 || transform > 7 || !quad)
        return;
    const float* c = coordinates + area * 4;
    // Area corners: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right.
    const float u[4] = {c[0], c[2], c[0], c[2]};
    const float v[4] = {c[3], c[3], c[1], c[1]};
    // Per transform, the area corner seen at the screen's top-left,
    // top-right, bottom-left and bottom-right.
    static const uint8_t kCorners[8][4] = {
        {0, 1, 2, 3}, {2, 3, 0, 1}, {1, 0, 3, 2}, {3, 2, 1, 0},
        {0, 2, 1, 3}, {2, 0, 3, 1}, {1, 3, 0, 2}, {3, 1, 2, 0},
    };
    // Transform 1 flips top and bottom, 2 left and right, 3 does both; 4 to 7 swap the axes.
    const uint8_t* at = kCorners[transform];
    enum { TL, TR, BL, BR };
    // The quad's vertex order: bottom-left, bottom-right, top-left, top-right
    // for transforms 0..3; top-left, bottom-left, top-right, bottom-right for
    // the rotated ones.
    static const uint8_t kStraight[4] = {BL, BR, TL, TR};
    static const uint8_t kRotated[4] = {TL, BL, TR, BR};
    const uint8_t* order = transform < 4 ? kStraight : kRotated;
    for (int i = 0; i < 4; ++i) {
        // Two steps: the vertex gives a screen corner, and that gives the area corner. For
        // transform 5, vertex 0 is the screen's top-left and shows area corner 2, the bottom-left.
        const uint8_t corner = at[order[i]];
        quad[i].u = u[corner];
        quad[i].v = v[corner];
    }
}

// Like the three getters below, answers 0 for an index that was not defined, so 0 alone does not
// prove that the area exists.
int CGLTextureWrapper::getAreaX(int area) const { return area >= 0 && area < areaCount ? rectangles[area * 4] : 0; }
int CGLTextureWrapper::getAreaY(int area) const { return area >= 0 && area < areaCount ? rectangles[area * 4 + 1] : 0; }
int CGLTextureWrapper::getAreaWidth(int area) const {
    return area >= 0 && area < areaCount ? rectangles[area * 4 + 2] : 0;
}
int CGLTextureWrapper::getAreaHeight(int area) const {
    return area >= 0 && area < areaCount ? rectangles[area * 4 + 3] : 0;
}

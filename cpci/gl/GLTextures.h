// Texture pages and what draws from them: CPU bitmaps on their way to the
// GPU, the page base class, atlas pages that pack many bitmaps into one
// texture, and the wrapper that numbers a page's areas and gives their texture
// coordinates for the eight sprite transforms. Used by the texture pools, the
// glyph pages, the compressed pages, the canvas and the image sets.
//
// Sections: bitmaps; pages; atlas pages (placement, release, upload); wrappers.
#pragma once

#include <cstdint>
#include <vector>

#include "lib/object.h"
#include "lib/reason.h"

struct _InputStream;
struct _OutputStream;
struct _VERTEX;

// ---------------------------------------------------------------- bitmaps

// A picture in memory: width x height pixel words, rows from the top; each
// word holds red in its low byte, then green, blue, and alpha in the top byte.
class CGLBitmapData : public BaseObject {
public:
    // Takes a reference to pixels.
    CGLBitmapData(_intarr* pixels, int width, int height);
    ~CGLBitmapData() override;

    // Uploads into the bound GL_TEXTURE_2D at (x, y) in the page format:
    // GL_UNSIGNED_BYTE (RGBA words as they are), GL_UNSIGNED_SHORT_4_4_4_4,
    // GL_UNSIGNED_SHORT_5_5_5_1 or GL_ALPHA; any other code uploads nothing.
    void loadToHardware(int x, int y, unsigned format);
    // Grows the bitmap by a one-texel border that repeats the edge pixels,
    // then runs fixEdgeColor.
    void addBorder();
    // A width x height bitmap whose pixel words start undefined, for pictures
    // written whole right away. Null when out of memory or for a side below 1.
    static CGLBitmapData* createUncleared(int width, int height);
    // The bitmap addBorder would make of a width x height picture, for
    // pictures written straight into place: it already has the bordered
    // size, its pixel words start undefined, the caller writes every pixel
    // of the picture through innerRow and then calls closeBorder. Null when
    // out of memory or for a side outside 1 to 0x7FFF.
    static CGLBitmapData* createBordered(int width, int height);
    // Row r of the picture inside the border.
    int32_t* innerRow(int row) { return pixels->data + (row + 1) * width + 1; }
    // Repeats the picture's edge pixels into the border, then runs
    // fixEdgeColor.
    void closeBorder();
    // Gives each transparent inner pixel the colour of its first opaque
    // neighbour (left, right, up, down, then the diagonals); alpha stays 0.
    void fixEdgeColor();
    // False when the pixel array cannot hold width x height words; such a
    // bitmap is never placed or uploaded.
    bool isValid() const;

    // The stream form: a byte 1, int width, int height, int byte length
    // (4 x pixel count), the pixel words, all big-endian. An invalid bitmap
    // writes the byte 0, which reads back as no bitmap.
    void save(_OutputStream* out) const;
    // A new bitmap, or null for the byte 0, a size that disagrees with the
    // byte length or the dimension cap, or a stream that ends early; the
    // rule that refused then in *why when given.
    static CGLBitmapData* load(_InputStream* in, Refusal* why = nullptr);
    // The stream form's side cap, the pictures' own.
    static constexpr int kMaxSide = 32767;

    _intarr* pixels;
    int width;
    int height;
};

// ---------------------------------------------------------------- pages

// A GL texture page. Virtual bind creates the texture on first use; getClass
// names the page's class, by which the canvas picks the shader program.
class CGLTexture : public BaseObject {
public:
    explicit CGLTexture(unsigned format);
    // Takes the bitmap's size and keeps it for the first bind (owned).
    CGLTexture(unsigned format, CGLBitmapData* bitmap);
    // Deletes a pending bitmap and the GL texture (GL thread when created).
    ~CGLTexture() override;

    virtual void bind();
    virtual const char* getClass();

    unsigned getTextureFormat() const { return format; }
    int getWidth() const { return width; }
    int getHeight() const { return height; }
    bool isCreated() const { return created != 0; }
    unsigned getTextureId() const { return textureId; }

    unsigned format;
    int width = 0;
    int height = 0;
    CGLBitmapData* pending = nullptr;
    uint8_t created = 0;
    unsigned textureId = 0;

protected:
    // Generates and binds the texture, sets the filter and wraps and defines
    // level 0 at the page size without data.
    void createTexture(int filter);
};

// ---------------------------------------------------------------- atlas pages

// A rectangle in texels.
struct CGLRect {
    int x, y, width, height;
    int right() const { return x + width; }
    int bottom() const { return y + height; }
    bool operator==(const CGLRect& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};

// An atlas page: free rectangles kept sorted by x then y, bitmaps placed where
// they waste least and queued until the next bind uploads them. Placement and
// release need no GL; the pools serialise them under their own monitor, and
// the pending uploads are guarded by the monitor keyed by their list.
class CGLMutableTexture : public CGLTexture {
public:
    CGLMutableTexture(unsigned format, int width, int height, uint8_t smooth);
    // Deletes the pending bitmaps under their monitor, then the page.
    ~CGLMutableTexture() override;

    // Places every bitmap of one image set, or none: 1 with areas[i] an
    // _intarr (x, y, width, height) for bitmaps[i] and the bitmaps owned by
    // the page; 0 with every slot cleared and the page as it was (the caller
    // keeps the bitmaps). areas->length gives the number of bitmaps. The
    // page deletes its bitmaps on the GL thread after the upload, and
    // reference counts are not atomic: a caller on another thread must not
    // keep references to the bitmaps' pixel arrays.
    int addImages(CGLBitmapData** bitmaps, _objectarr* areas);
    // Places one bitmap (owned by the page from then on) and returns its
    // rectangle as a new _intarr, or null when it fits nowhere.
    _intarr* addImage(CGLBitmapData* bitmap);
    // Return placed rectangles to the free list and merge them back.
    void releaseAreas(_objectarr* areas);
    // Takes back images addImages placed: their areas go back to the free
    // list and their uploads are dropped, the bitmaps staying the caller's.
    void withdrawImages(CGLBitmapData** bitmaps, _objectarr* areas);
    void releaseArea(_intarr* area);
    // True when the free list is the whole page again.
    bool isEmpty() const;
    // The free list becomes the whole page.
    void reinit();
    uint8_t isSmoothScale() const { return smooth; }

    // Creates the texture on first use, then uploads and deletes every
    // pending bitmap (GL thread).
    void bind() override;
    const char* getClass() override;
    // Queues bitmaps again at places they already hold (areas[i] an _intarr
    // x, y, ...; a slot without one skips its bitmap, which stays the
    // caller's); the page owns the queued ones. For pictures that must reach
    // the GPU once more, such as after a lost context.
    void reloadImages(CGLBitmapData** bitmaps, _objectarr* areas);
    // Forgets the GL texture without deleting it (its context is gone), so
    // that the next bind creates it again.
    void reload();

    // The free list and the number of queued uploads, for tests and checks.
    const std::vector<CGLRect>& freeAreas() const { return freeList; }
    int pendingCount();

    // Strips narrower than this count as waste.
    static constexpr int kSliverWidth = 40;
    // A merge plan longer than this is reported (and still used).
    static constexpr int kPlanBudget = 300;

private:
    struct Placement {
        int x, y;
        int64_t waste;
    };
    struct PendingUpload {
        CGLBitmapData* bitmap;
        int x, y;
    };

    void addArea(const CGLRect& rect, size_t from);
    bool useArea(size_t index, int w, int h, bool commit, Placement* out);
    bool findMergePlan(size_t index, int w, int h, std::vector<size_t>* chain, int* top) const;
    void commitPlan(const std::vector<size_t>& chain, int w, int h, int top);
    void tryMergeAreasVert(int minX, int maxX);
    void tryMergeAreasHorz(size_t index);
    void mergeAllHorz();
    size_t indexOf(int x, int y) const;
    bool releaseRect(const _intarr* area, CGLRect* out) const;

    std::vector<CGLRect> freeList;
    // The chain of the merge plan being tried, kept to spare an allocation
    // per tried rectangle.
    std::vector<size_t> planScratch;
    std::vector<PendingUpload> pendingUploads;
    uint8_t smooth;
};

// ---------------------------------------------------------------- wrappers

// Numbers the areas of one page (not owned) and keeps, per area, its texel
// rectangle and texture coordinates (u left, v bottom, u right, v top).
class CGLTextureWrapper : public BaseObject {
public:
    CGLTextureWrapper(CGLTexture* texture, int capacity);
    ~CGLTextureWrapper() override;

    // Appends an area and returns its index (-1 when the arrays cannot grow).
    int defineArea(int x, int y, int w, int h);
    // Writes the texture coordinates of one quad's four vertices for a sprite
    // transform 0..7, in the vertex order of CGLVertexBuffer::getRectVertex;
    // a transform or an area out of range writes nothing.
    void getAreaParam(int area, int transform, _VERTEX* quad) const;
    void clear() { areaCount = 0; }

    CGLTexture* getTexture() const { return texture; }
    int getAreaCount() const { return areaCount; }
    int getAreaX(int area) const;
    int getAreaY(int area) const;
    int getAreaWidth(int area) const;
    int getAreaHeight(int area) const;

    CGLTexture* texture;
    float* coordinates = nullptr;
    int16_t* rectangles = nullptr;
    int areaCount = 0;
    int capacity = 0;
};

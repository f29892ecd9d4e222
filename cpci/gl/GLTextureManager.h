// The process-wide registry of GPU textures: named texture pools in which
// image sets register their frames onto shared atlas pages (or compressed
// images onto pages of their own), the glyph pages by font size, retired
// atlas pages kept for reuse, and textures whose deletion waits for the end
// of the frame. Registration may run on the tick and loader threads; it only
// places bitmaps and queues them. Every GL call (creation, upload, deletion)
// happens on the GL thread in update, onFrameOver and destroy.
#pragma once

#include <cstdint>
#include <vector>

#include "cpci/gl/GLCompressedTexture.h"
#include "cpci/gl/GLTextures.h"

class CGLFontTexture;

struct _hashtable;
struct _vector;
struct _wstring;

// One named pool. Operations that change its pages or maps hold the monitor
// keyed by the pool; the atlas pages guard their own pending uploads inside it.
class CGLDynamicTexturePool {
public:
    // Takes a copy of the name; default page size, format and smoothing.
    explicit CGLDynamicTexturePool(_wstring* name);
    // Deletes the compressed textures and the pages (GL thread).
    ~CGLDynamicTexturePool();
    CGLDynamicTexturePool(const CGLDynamicTexturePool&) = delete;
    CGLDynamicTexturePool& operator=(const CGLDynamicTexturePool&) = delete;

    // Places the bitmaps of one image (areas->length of them) on a page of
    // the pool and returns that page, which then owns the bitmaps. An earlier
    // registration of the name is dropped first. A set that does not fit even
    // an empty page is refused: null, a log line, the bitmaps stay the
    // caller's.
    CGLTexture* registerImage(_wstring* image, CGLBitmapData** bitmaps, _objectarr* areas);
    // A page of its own for a compressed image; null (and a log line) for an
    // unknown kind or data of the wrong length, leaving any earlier
    // registration of the name in place.
    CGLCompressedTexture* registerCompressedTexture(_wstring* image, _wstring* kind, int width, int height,
                                                    _bytearr* data);
    // Releases the image's areas; an atlas page left empty is retired, a
    // compressed page goes too. Both are deleted after the frame.
    void unregisterImage(_wstring* image);
    bool isRegistered(_wstring* image);
    // Drops every registration. Pages are deleted after the frame (release
    // 1) or emptied and kept for reuse (release 0); compressed pages are
    // deleted after the frame.
    void clear(uint8_t release);
    // A new array of the atlas pages (release it with Memory_Free) and their
    // count.
    CGLMutableTexture** getTextures(int& count);
    // Binds every compressed page, then every atlas page, so that queued
    // uploads reach the GPU (GL thread).
    void applyAll();
    void setTextureSize(int width, int height);
    void setTextureFormat(unsigned format);
    void setTextureSmoothScale(uint8_t smooth);
    // Told that the GL context changed: the pool itself holds no GL object
    // (its pages do, and are made again through their reload), so it keeps
    // its pages, maps and settings as they are.
    void onContextChanged() {}

    _wstring* name;
    std::vector<CGLMutableTexture*> pages;
    int currentPage = -1;
    std::vector<CGLCompressedTexture*> compressed;
    _hashtable* textures;  // image name -> page or compressed texture (boxed pointer, not counted)
    _hashtable* areas;     // image name -> _objectarr of the areas the page returned
    int pageWidth;
    int pageHeight;
    unsigned format;
    uint8_t smooth = 1;

private:
    CGLTexture* textureOf(_wstring* image);
    void unregisterLocked(_wstring* image);
};

// Makes the glyph page of one font size; the glyph texture module installs it.
typedef CGLTexture* (*FontTextureMaker)(unsigned format, int size, int width, int height, float scale);

class CGLTextureManager {
public:
    static CGLTexture* registerDynamicImage(_wstring* pool, _wstring* image, CGLBitmapData** bitmaps,
                                            _objectarr* areas);
    static CGLCompressedTexture* registerCompressedTexture(_wstring* pool, _wstring* image, _wstring* kind,
                                                           int width, int height, _bytearr* data);
    static void unregisterDynamicImage(_wstring* pool, _wstring* image);
    static bool isRegistered(_wstring* pool, _wstring* image);
    // Null (count 0) for an unknown pool.
    static CGLMutableTexture** getTextures(_wstring* pool, int& count);
    static void clearDynamicPool(_wstring* pool);
    static void setTextureSize(_wstring* pool, int width, int height);
    static void setTextureFormat(_wstring* pool, unsigned format);
    static void setTextureSmoothScale(_wstring* pool, uint8_t smooth);
    // The pool of a name, created when create is set; null otherwise.
    static CGLDynamicTexturePool* getPool(_wstring* pool, bool create);

    // A retired page of the same format, size and smoothing, else a new one.
    static CGLMutableTexture* createMutableTexture(unsigned format, int width, int height, uint8_t smooth);
    // The glyph page of a font size, made through the installed maker on
    // first use (512 x 512 up to size 16, else 1024 x 1024); null without one.
    static CGLTexture* registerFont(int size);
    // registerFont's page as a glyph page (null when the maker made another
    // kind); pages of the usual sizes keep that answer from when they were made.
    static CGLFontTexture* fontPage(int size);
    static void setFontTextureMaker(FontTextureMaker maker);

    // GL thread: binds every page of every pool at the start of a frame's
    // draw step; deletes what was released once the frame is presented;
    // tears everything down when the game main object goes.
    static void update();
    // Appends the name of every image registered in any pool to the vector.
    static void getAllRegisteredImages(_vector* names);
    static void onFrameOver();
    static void destroy();
    // The pools as they are now; they live until destroy.
    static std::vector<CGLDynamicTexturePool*> poolList();
    // Queues a texture for deletion at the end of the frame.
    static void releaseTexture(CGLTexture* texture);

    static _hashtable* dynamicPool;       // pool name -> pool (boxed pointer)
    static _hashtable* fontTextureCache;  // boxed font size -> glyph page (boxed pointer)
    static std::vector<CGLMutableTexture*> recycledTexture;
    static std::vector<CGLTexture*> freeTexture;

    static const int IMAGE_TEXTURE_WIDTH = 1024;
    static const int IMAGE_TEXTURE_HEIGHT = 1024;
    static const int FONT_TEXTURE_WIDTH = 1024;
    static const int FONT_TEXTURE_HEIGHT = 1024;
    static const unsigned fontTextureFormat = 6406;  // GL_ALPHA
    static float fontScale;
    static int fontSettingSize;
    static FontTextureMaker fontTextureMaker;
};

// Texture pools, the glyph page cache, page recycling and deletion at the end
// of the frame.
//
// Sections: boxed pointers; pools; the manager's registry; frames and teardown.
//
// Locks: a pool's monitor is taken before the monitors of an atlas page's
// pending uploads, of the recycled pages and of the release list; the pool
// map and the glyph cache have their own monitors, never held while a pool's
// is taken.
#include "cpci/gl/GLTextureManager.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "cpci/gl/GLFontTexture.h"
#include "cpci/threads/monitor.h"
#include "lib/hashtable.h"
#include "lib/log.h"
#include "lib/reason.h"
#include "lib/string.h"
#include "lib/vector.h"

// Keeps the textures of named image pools and of font sizes, from registration to deletion. A
// registration finds or makes its pool by name, and the pool puts the image on a shared atlas page
// or gives a compressed image a texture of its own; update then binds the textures of the pools,
// which uploads what is waiting. Textures given up are queued and deleted by onFrameOver, while
// atlas pages kept for reuse are handed out again by createMutableTexture. The maps hold plain
// addresses in boxes, so they do not keep a texture or pool alive. Binding, onFrameOver and
// destroy need the GL thread.
_hashtable* CGLTextureManager::dynamicPool = nullptr;
_hashtable* CGLTextureManager::fontTextureCache = nullptr;
// Atlas pages that belong to no pool at the moment. A page here must not be in a pool's list as
// well, or two owners would draw on it and delete it.
std::vector<CGLMutableTexture*> CGLTextureManager::recycledTexture;
// Textures waiting for onFrameOver. A texture may be queued once and must already be gone from its
// pool's lists, since it is deleted for each entry.
std::vector<CGLTexture*> CGLTextureManager::freeTexture;
float CGLTextureManager::fontScale = 1.0f;
// Holds the size most recently passed to the glyph page maker; a size found in the cache leaves it
// unchanged.
int CGLTextureManager::fontSettingSize = 30;
FontTextureMaker CGLTextureManager::fontTextureMaker = nullptr;

namespace {


// ---------------------------------------------------------------- boxed pointers

// Maps hold engine objects that are not runtime values; their addresses go
// into pointer-width boxes.
void* lookup_pointer(_hashtable* table, _object* key) {
    // The search hands back a reference to the box, which is released here once the address has
    // been read out. A null result means the key has no entry.
    _object* box = hashtable_search(table, key);
    void* pointer = box ? longger_to_pointer(reinterpret_cast<_longger*>(box)) : nullptr;
    object_free(box);
    return pointer;
}

// False when the box or the entry could not be allocated: nothing is then
// stored, since a null box would read back as a null pointer.
bool store_pointer(_hashtable* table, _object* key, const void* pointer) {
    // A null key counts as a failure, so store_named_pointer can pass on its string copy without
    // checking it first.
    _longger* box = key ? longger_from_pointer(pointer) : nullptr;
    const bool stored = box && hashtable_insert(table, key, reinterpret_cast<_object*>(box)) != 0;
    object_free(reinterpret_cast<_object*>(box));
    return stored;
}

// Keys are copies, so that a caller changing its string in place cannot
// move an entry to another bucket.
bool insert_named(_hashtable* table, _wstring* name, _object* value) {
    // The value goes into the table as the object itself, with no box. This suits the area arrays,
    // which are runtime objects, unlike textures and pools.
    _wstring* key = string_create1(name);
    const bool stored = key && hashtable_insert(table, reinterpret_cast<_object*>(key), value) != 0;
    object_free(reinterpret_cast<_object*>(key));
    return stored;
}

bool store_named_pointer(_hashtable* table, _wstring* name, const void* pointer) {
    _wstring* key = string_create1(name);
    const bool stored = store_pointer(table, reinterpret_cast<_object*>(key), pointer);
    object_free(reinterpret_cast<_object*>(key));
    return stored;
}

// The text belongs to the caller, who releases it with Memory_Free.
char* text_of(_wstring* s) { return s ? string_to_char(s) : nullptr; }

}  // namespace

// ---------------------------------------------------------------- pools

CGLDynamicTexturePool::CGLDynamicTexturePool(_wstring* poolName)
    : name(string_create1(poolName)),
      textures(hashtable_create(10)),
      areas(hashtable_create(10)),
      pageWidth(CGLTextureManager::IMAGE_TEXTURE_WIDTH),
      pageHeight(CGLTextureManager::IMAGE_TEXTURE_HEIGHT),
      format(GL_UNSIGNED_BYTE) {}

// Deletes directly whatever is still listed, which would need the GL thread. The manager either
// calls clear beforehand or deletes a pool that has not yet registered anything, so the lists are
// empty by then.
CGLDynamicTexturePool::~CGLDynamicTexturePool() {
    object_free(reinterpret_cast<_object*>(name));
    for (CGLCompressedTexture* t : compressed)
        delete t;
    for (CGLMutableTexture* page : pages)
        delete page;
    object_free(reinterpret_cast<_object*>(textures));
    object_free(reinterpret_cast<_object*>(areas));
}

// Takes no monitor itself; unregisterLocked calls it with the pool's monitor held.
CGLTexture* CGLDynamicTexturePool::textureOf(_wstring* image) {
    return static_cast<CGLTexture*>(lookup_pointer(textures, reinterpret_cast<_object*>(image)));
}

bool CGLDynamicTexturePool::isRegistered(_wstring* image) {
    if (!image)
        return false;
    KAVRO_SYNCHRONIZED(this);
    bool known = hashtable_containkey(textures, reinterpret_cast<_object*>(image)) != 0;
    return known;
}

// Places the frames of one image on a single atlas page and records the page and the areas under
// the image's name. An earlier image of that name is removed before the search for room, so a
// registration that fails afterwards leaves the name with no image. The returned page still
// belongs to the pool.
CGLTexture* CGLDynamicTexturePool::registerImage(_wstring* image, CGLBitmapData** bitmaps, _objectarr* imageAreas) {
    if (!image || !bitmaps || !imageAreas)
        return nullptr;
    CGLMutableTexture* chosen = nullptr;
    {
        KAVRO_SYNCHRONIZED(this);
        unregisterLocked(image);
        // A value of -1 means that no page is chosen, as after a page was removed and the
        // positions of the others may have shifted. The search then starts again at page 0, which
        // is made first if the pool has none.
        if (currentPage == -1) {
            if (pages.empty()) {
                CGLMutableTexture* page =
                    CGLTextureManager::createMutableTexture(format, pageWidth, pageHeight, smooth);
                if (page)
                    pages.push_back(page);
            }
            if (!pages.empty())
                currentPage = 0;
        }
        const int count = static_cast<int>(pages.size());
        // Round-robin from the current page, which keeps filling the page used last.
        for (int k = 0; k < count && !chosen; ++k) {
            // With three pages and page 2 current, the order is 2, 0, 1. A pool without pages
            // skips the loop, so there is no division by zero.
            const int index = (currentPage + k) % count;
            if (pages[index]->addImages(bitmaps, imageAreas)) {
                chosen = pages[index];
                currentPage = index;
            }
        }
        if (!chosen) {
            // Made with the pool's present format, size and smoothing, and added to the list once
            // the images have found room on it.
            CGLMutableTexture* page = CGLTextureManager::createMutableTexture(format, pageWidth, pageHeight, smooth);
            if (page && page->addImages(bitmaps, imageAreas)) {
                pages.push_back(page);
                currentPage = static_cast<int>(pages.size()) - 1;
                chosen = page;
            } else if (page) {
                // Server data can name an image set larger than a page: it is
                // refused, and the empty page goes back for reuse.
                KAVRO_SYNCHRONIZED(&CGLTextureManager::recycledTexture);
                CGLTextureManager::recycledTexture.push_back(page);
            }
        }
        // Both tables must know the image: textures leads to the page, and areas holds what
        // unregisterLocked needs to give the space back. The page entry is written first, and the
        // areas are not tried if it fails.
        if (chosen && !(store_named_pointer(textures, image, chosen) &&
                        insert_named(areas, image, reinterpret_cast<_object*>(imageAreas)))) {
            // No memory for the entries: the areas go back, so that a page
            // never holds an image its tables do not know.
            hashtable_remove(textures, reinterpret_cast<_object*>(image));
            hashtable_remove(areas, reinterpret_cast<_object*>(image));
            chosen->withdrawImages(bitmaps, imageAreas);
            // A page left with no image would only take up memory, so it is dropped from the list
            // and queued for deletion, as in unregisterLocked.
            if (chosen->isEmpty()) {
                pages.erase(std::remove(pages.begin(), pages.end(), chosen), pages.end());
                CGLTextureManager::releaseTexture(chosen);
                currentPage = -1;
            }
            KAVRO_LOGE("image not registered: out of memory");
            return nullptr;
        }
    }
    // Strings are converted and logged after the pool's monitor has been released, so other
    // threads do not wait for the log.
    if (!chosen) {
        char* text = text_of(image);
        char* pool = text_of(name);
        KAVRO_LOGE("image %s (%d frames) does not fit a %dx%d page of pool %s",
                   text ? text : "?", imageAreas->length, pageWidth, pageHeight, pool ? pool : "?");
        Memory_Free(text);
        Memory_Free(pool);
    }
    return chosen;
}

CGLCompressedTexture* CGLDynamicTexturePool::registerCompressedTexture(_wstring* image, _wstring* kind, int width,
                                                                       int height, _bytearr* data) {
    if (!image)
        return nullptr;
    Refusal why;
    // The check comes before anything changes, so a refused image leaves an earlier one of the
    // same name registered. This differs from registerImage, where a failure comes after the
    // removal.
    if (!CGLCompressedTexture::isAcceptable(kind, width, height, data, &why)) {
        char* text = text_of(image);
        KAVRO_LOGE("compressed image %s (%dx%d, %d bytes) refused: %s",
                   text ? text : "?", width, height, data ? data->length : 0, why.why);
        Memory_Free(text);
        return nullptr;
    }
    auto* texture = new CGLCompressedTexture(kind, width, height, data, smooth);
    KAVRO_SYNCHRONIZED(this);
    unregisterLocked(image);
    if (!store_named_pointer(textures, image, texture)) {
        KAVRO_LOGE("compressed image not registered: out of memory");
        // The texture goes through the release list instead of being deleted here, because its
        // destructor makes GL calls and this may not be the GL thread.
        CGLTextureManager::releaseTexture(texture);
        return nullptr;
    }
    // The pool owns the texture from here on; the caller's pointer lasts until the image is
    // unregistered or replaced or the pool is cleared, and then until the end of that frame.
    compressed.push_back(texture);
    return texture;
}

void CGLDynamicTexturePool::unregisterImage(_wstring* image) {
    if (!image)
        return;
    KAVRO_SYNCHRONIZED(this);
    unregisterLocked(image);
}

// The caller must hold the pool's monitor. Unknown names are ignored, which lets both registration
// methods call it without asking first.
void CGLDynamicTexturePool::unregisterLocked(_wstring* image) {
    CGLTexture* texture = textureOf(image);
    if (!texture)
        return;
    _object* key = reinterpret_cast<_object*>(image);
    // The class name decides the cast: a compressed image owns its whole texture, while any other
    // entry is an atlas page that may carry further images.
    if (std::strcmp(texture->getClass(), "CGLCompressedTexture") == 0) {
        hashtable_remove(textures, key);
        hashtable_remove(areas, key);
        // The texture must leave the list before it is queued, or a later clear would queue it
        // again and it would be deleted twice.
        compressed.erase(std::remove(compressed.begin(), compressed.end(), texture), compressed.end());
        CGLTextureManager::releaseTexture(texture);
        return;
    }
    auto* page = static_cast<CGLMutableTexture*>(texture);
    // The areas are fetched before the entries are removed, and this reference keeps the array
    // alive until the page has taken the space back.
    _object* placed = hashtable_search(areas, key);
    hashtable_remove(textures, key);
    hashtable_remove(areas, key);
    page->releaseAreas(reinterpret_cast<_objectarr*>(placed));
    object_free(placed);
    // Other images may still live on the page, so it goes only when the last one has left.
    // currentPage is reset because the erase moves later pages down by one.
    if (page->isEmpty()) {
        pages.erase(std::remove(pages.begin(), pages.end(), page), pages.end());
        CGLTextureManager::releaseTexture(page);
        currentPage = -1;
    }
}

// Empties the pool but keeps its name and page settings, so it can be filled again. A nonzero
// release queues the atlas pages for deletion, and zero keeps them for reuse by any pool that
// needs the same kind. Compressed textures are queued either way, since their contents belong to
// one image.
void CGLDynamicTexturePool::clear(uint8_t release) {
    KAVRO_SYNCHRONIZED(this);
    // Compressed pages may still be drawn in the frame being recorded, and
    // their deletion is a GL call: both wait for the end of the frame.
    for (CGLCompressedTexture* t : compressed)
        CGLTextureManager::releaseTexture(t);
    if (release) {
        for (CGLMutableTexture* page : pages)
            CGLTextureManager::releaseTexture(page);
    } else {
        KAVRO_SYNCHRONIZED(&CGLTextureManager::recycledTexture);
        for (CGLMutableTexture* page : pages) {
            // Reset before it is shared, so that the next pool does not get a page with this
            // pool's images on it.
            page->reinit();
            CGLTextureManager::recycledTexture.push_back(page);
        }
    }
    compressed.clear();
    pages.clear();
    // The tables go together with the lists; an entry left behind would lead textureOf to a page
    // that is deleted or in use elsewhere.
    hashtable_clear(textures);
    hashtable_clear(areas);
    currentPage = -1;
}

// Gives the caller a separate array of page pointers, so later changes to the pool's list do not
// affect it. The pages still belong to the pool, and compressed textures are not included. If the
// array cannot be allocated, count is 0.
CGLMutableTexture** CGLDynamicTexturePool::getTextures(int& count) {
    KAVRO_SYNCHRONIZED(this);
    count = static_cast<int>(pages.size());
    auto** list = static_cast<CGLMutableTexture**>(Memory_Calloc(count, static_cast<int>(sizeof(CGLMutableTexture*))));
    if (list)
        std::copy(pages.begin(), pages.end(), list);
    else
        count = 0;
    return list;
}

void CGLDynamicTexturePool::applyAll() {
    KAVRO_SYNCHRONIZED(this);
    // Binding is what uploads waiting image data, so this has to run on the GL thread.
    for (CGLCompressedTexture* t : compressed)
        t->bind();
    for (CGLMutableTexture* page : pages)
        page->bind();
}

void CGLDynamicTexturePool::setTextureSize(int width, int height) {
    KAVRO_SYNCHRONIZED(this);
    // Applies to pages made from now on. Pages already in the pool keep their size and still take
    // new images; the same goes for the format and smoothing set below.
    pageWidth = width;
    pageHeight = height;
}

void CGLDynamicTexturePool::setTextureFormat(unsigned pageFormat) {
    KAVRO_SYNCHRONIZED(this);
    format = pageFormat;
}

void CGLDynamicTexturePool::setTextureSmoothScale(uint8_t smoothScale) {
    KAVRO_SYNCHRONIZED(this);
    smooth = smoothScale;
}

// ---------------------------------------------------------------- the manager's registry

CGLDynamicTexturePool* CGLTextureManager::getPool(_wstring* poolName, bool create) {
    if (!poolName)
        return nullptr;
    // Lookup and creation happen under one hold of the monitor, so two threads asking for a new
    // name get the same pool.
    KAVRO_SYNCHRONIZED(&dynamicPool);
    if (!dynamicPool)
        dynamicPool = hashtable_create(4);
    auto* pool = static_cast<CGLDynamicTexturePool*>(lookup_pointer(dynamicPool, reinterpret_cast<_object*>(poolName)));
    if (!pool && create && dynamicPool) {
        pool = new CGLDynamicTexturePool(poolName);
        // A pool without its tables, or one the registry cannot hold, would
        // be lost (and leak) or fail on its first use.
        if (!pool->name || !pool->textures || !pool->areas ||
            !store_named_pointer(dynamicPool, poolName, pool)) {
            KAVRO_LOGE("texture pool not made: out of memory");
            delete pool;
            pool = nullptr;
        }
    }
    return pool;
}

CGLTexture* CGLTextureManager::registerDynamicImage(_wstring* pool, _wstring* image, CGLBitmapData** bitmaps,
                                                    _objectarr* imageAreas) {
    // Registering and changing settings create a missing pool, so settings can be made before the
    // first image arrives. Queries, removal and clearing do not, so asking about an unknown name
    // leaves no empty pool behind.
    CGLDynamicTexturePool* p = getPool(pool, true);
    return p ? p->registerImage(image, bitmaps, imageAreas) : nullptr;
}

CGLCompressedTexture* CGLTextureManager::registerCompressedTexture(_wstring* pool, _wstring* image, _wstring* kind,
                                                                   int width, int height, _bytearr* data) {
    CGLDynamicTexturePool* p = getPool(pool, true);
    return p ? p->registerCompressedTexture(image, kind, width, height, data) : nullptr;
}

void CGLTextureManager::unregisterDynamicImage(_wstring* pool, _wstring* image) {
    if (CGLDynamicTexturePool* p = getPool(pool, false))
        p->unregisterImage(image);
}

bool CGLTextureManager::isRegistered(_wstring* pool, _wstring* image) {
    CGLDynamicTexturePool* p = getPool(pool, false);
    return p && p->isRegistered(image);
}

CGLMutableTexture** CGLTextureManager::getTextures(_wstring* pool, int& count) {
    // Set first so that a null result for an unknown pool comes with a count of 0.
    count = 0;
    CGLDynamicTexturePool* p = getPool(pool, false);
    return p ? p->getTextures(count) : nullptr;
}

void CGLTextureManager::clearDynamicPool(_wstring* pool) {
    if (CGLDynamicTexturePool* p = getPool(pool, false))
        p->clear(1);
}

void CGLTextureManager::setTextureSize(_wstring* pool, int width, int height) {
    if (CGLDynamicTexturePool* p = getPool(pool, true))
        p->setTextureSize(width, height);
}

void CGLTextureManager::setTextureFormat(_wstring* pool, unsigned format) {
    if (CGLDynamicTexturePool* p = getPool(pool, true))
        p->setTextureFormat(format);
}

void CGLTextureManager::setTextureSmoothScale(_wstring* pool, uint8_t smooth) {
    if (CGLDynamicTexturePool* p = getPool(pool, true))
        p->setTextureSmoothScale(smooth);
}

// Prefers a recycled page whose format, size and smoothing all match, because a page keeps these
// properties for life. The returned page belongs to the caller.
CGLMutableTexture* CGLTextureManager::createMutableTexture(unsigned format, int width, int height, uint8_t smooth) {
    {
        KAVRO_SYNCHRONIZED(&recycledTexture);
        for (auto it = recycledTexture.begin(); it != recycledTexture.end(); ++it) {
            CGLMutableTexture* page = *it;
            if (page->getTextureFormat() == format && page->getWidth() == width && page->getHeight() == height &&
                page->isSmoothScale() == smooth) {
                // Taken off the list before it is returned, so no other pool can receive the same
                // page. The erase makes the iterator invalid, so the loop must not go on.
                recycledTexture.erase(it);
                return page;
            }
        }
    }
    return new CGLMutableTexture(format, width, height, smooth);
}

void CGLTextureManager::setFontTextureMaker(FontTextureMaker maker) { fontTextureMaker = maker; }

namespace {

// The glyph pages of the usual sizes by size, beside the table: every text
// draw and measure asks for its page, and the table's lookup wants a boxed
// key and the monitor. Filled when a page is made, emptied with the table.
constexpr int kFontsBySize = 256;
// Published with release and read with acquire, so a thread that finds a pointer here also sees
// the finished page behind it without taking the monitor.
std::atomic<CGLTexture*> g_fontsBySize[kFontsBySize];
// Keeps the result of the cast to CGLFontTexture, so fontPage does not repeat it for each piece of
// text. An entry stays null when the maker produced another class.
std::atomic<CGLFontTexture*> g_glyphPagesBySize[kFontsBySize];

}  // namespace

// Returns the glyph page of a size, making it on first use. Sizes 0 to 255 are answered from the
// array once their page exists; a size such as 300 goes through the table on each call. The result
// is null when no maker is installed or the page could not be made or kept.
CGLTexture* CGLTextureManager::registerFont(int size) {
    if (size >= 0 && size < kFontsBySize)
        if (CGLTexture* known = g_fontsBySize[size].load(std::memory_order_acquire))
            return known;
    KAVRO_SYNCHRONIZED(&fontTextureCache);
    if (!fontTextureCache)
        fontTextureCache = hashtable_create(4);
    _integer* key = integer_create(size);
    // Another thread may have made the page between the check above and taking the monitor, so the
    // table is asked again before a new one is made.
    auto* texture = static_cast<CGLTexture*>(lookup_pointer(fontTextureCache, reinterpret_cast<_object*>(key)));
    if (!texture && fontTextureMaker) {
        fontSettingSize = size;
        // Sizes up to 16 get a page of half the width and half the height, a quarter of the area;
        // size 17 already gets the full page.
        const int w = size > 16 ? FONT_TEXTURE_WIDTH : FONT_TEXTURE_WIDTH / 2;
        const int h = size > 16 ? FONT_TEXTURE_HEIGHT : FONT_TEXTURE_HEIGHT / 2;
        texture = fontTextureMaker(fontTextureFormat, size, w, h, fontScale);
        if (texture && !store_pointer(fontTextureCache, reinterpret_cast<_object*>(key), texture)) {
            KAVRO_LOGE("glyph page of size %d not kept: out of memory", size);
            // A page missing from the table would be made anew on the next request and would be
            // missed by destroy, so it is given up at once.
            releaseTexture(texture);
            texture = nullptr;
        }
    }
    object_free(reinterpret_cast<_object*>(key));
    if (texture && size >= 0 && size < kFontsBySize) {
        // Still under the cache's monitor, which destroy also holds while it empties both arrays,
        // so an old page cannot be put back after they were cleared.
        g_glyphPagesBySize[size].store(dynamic_cast<CGLFontTexture*>(texture), std::memory_order_release);
        g_fontsBySize[size].store(texture, std::memory_order_release);
    }
    return texture;
}

CGLFontTexture* CGLTextureManager::fontPage(int size) {
    if (size >= 0 && size < kFontsBySize)
        if (CGLFontTexture* known = g_glyphPagesBySize[size].load(std::memory_order_acquire))
            return known;
    // Reached for a first request, a size outside the arrays or a page of another class; the last
    // of these gives null.
    return dynamic_cast<CGLFontTexture*>(registerFont(size));
}

// ---------------------------------------------------------------- frames and teardown

void CGLTextureManager::releaseTexture(CGLTexture* texture) {
    if (!texture)
        return;
    // Callable from threads other than the GL thread, since it just queues the texture; the
    // deletion with its GL calls follows in onFrameOver.
    KAVRO_SYNCHRONIZED(&freeTexture);
    freeTexture.push_back(texture);
}

std::vector<CGLDynamicTexturePool*> CGLTextureManager::poolList() {
    std::vector<CGLDynamicTexturePool*> pools;
    {
        // Copies the pool pointers under the map's monitor and lets it go on return, so callers
        // can take the pools' own monitors afterwards.
        KAVRO_SYNCHRONIZED(&dynamicPool);
        for (int i = 0, n = dynamicPool ? hashtable_count(dynamicPool) : 0; i < n; ++i) {
            _object* box = hashtable_search_by_index(dynamicPool, i);
            pools.push_back(static_cast<CGLDynamicTexturePool*>(longger_to_pointer(reinterpret_cast<_longger*>(box))));
            object_free(box);
        }
    }
    return pools;
}

void CGLTextureManager::update() {
    // The pools are never deleted before destroy, so the list may be walked
    // without the map's monitor while each pool binds under its own.
    std::vector<CGLDynamicTexturePool*> pools = poolList();
    for (CGLDynamicTexturePool* pool : pools)
        pool->applyAll();
}

void CGLTextureManager::getAllRegisteredImages(_vector* names) {
    if (!names)
        return;
    std::vector<CGLDynamicTexturePool*> pools = poolList();
    for (CGLDynamicTexturePool* pool : pools) {
        // Held while the keys are read, so that no image is added or removed halfway. Names are
        // appended without comparison, and one registered in two pools is listed twice.
        KAVRO_SYNCHRONIZED(pool);
        _vector* keys = hashtable_enumKeys(pool->textures);
        for (int i = 0; i < vector_size(keys); ++i)
            vector_add(names, vector_get_noref(keys, i));
        if (keys)
            object_free(&keys->head);
    }
}

// Deletes what was released up to now, once the frame's drawing can no longer refer to it. The
// list is swapped out first, so other threads can queue textures while the deletions run, and
// those wait for the next call.
void CGLTextureManager::onFrameOver() {
    std::vector<CGLTexture*> done;
    {
        KAVRO_SYNCHRONIZED(&freeTexture);
        done.swap(freeTexture);
    }
    for (CGLTexture* texture : done)
        delete texture;
}

// Takes down pools, glyph pages and recycled pages, then the release list. Each map is detached
// under its monitor and emptied outside it, and a later request would start a fresh map. No other
// thread may still be using a pool or page.
void CGLTextureManager::destroy() {
    _hashtable* pools;
    {
        KAVRO_SYNCHRONIZED(&dynamicPool);
        pools = dynamicPool;
        dynamicPool = nullptr;
    }
    for (int i = 0, n = pools ? hashtable_count(pools) : 0; i < n; ++i) {
        _object* box = hashtable_search_by_index(pools, i);
        auto* pool = static_cast<CGLDynamicTexturePool*>(longger_to_pointer(reinterpret_cast<_longger*>(box)));
        object_free(box);
        // Moves the pool's textures to the release list and empties its own lists, so the
        // destructor on the next line does not delete them a second time.
        pool->clear(1);
        delete pool;
    }
    object_free(reinterpret_cast<_object*>(pools));

    _hashtable* fonts;
    {
        KAVRO_SYNCHRONIZED(&fontTextureCache);
        fonts = fontTextureCache;
        fontTextureCache = nullptr;
        // The arrays are emptied before the pages are deleted below, since registerFont and
        // fontPage return these pointers without asking the table.
        for (std::atomic<CGLTexture*>& known : g_fontsBySize)
            known.store(nullptr, std::memory_order_release);
        for (std::atomic<CGLFontTexture*>& known : g_glyphPagesBySize)
            known.store(nullptr, std::memory_order_release);
    }
    for (int i = 0, n = fonts ? hashtable_count(fonts) : 0; i < n; ++i) {
        _object* box = hashtable_search_by_index(fonts, i);
        delete static_cast<CGLTexture*>(longger_to_pointer(reinterpret_cast<_longger*>(box)));
        object_free(box);
    }
    object_free(reinterpret_cast<_object*>(fonts));

    std::vector<CGLMutableTexture*> recycled;
    {
        KAVRO_SYNCHRONIZED(&recycledTexture);
        recycled.swap(recycledTexture);
    }
    for (CGLMutableTexture* page : recycled)
        delete page;
    // Has to come last, because clearing the pools above queued their textures and no further
    // frame may follow to delete them.
    onFrameOver();
}

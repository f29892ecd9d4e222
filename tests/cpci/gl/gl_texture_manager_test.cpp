// Texture pools: page choice, re-registration, retiring and recycling pages,
// deletion deferred to the end of the frame, glyph pages by size, refused
// image sets and compressed data, and unknown pools.
// test-labels: gl
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cpci/gl/GLCompressedTexture.h"
#include "cpci/gl/GLTextureManager.h"
#include "lib/hashtable.h"
#include "lib/memory.h"
#include "lib/object.h"
#include "lib/string.h"
#include "lib/vector.h"
#include "tests/support/gl_harness.h"
#include "tests/support/refusal.h"

namespace {

// The format a pool gives its pages when setTextureFormat was not called for it.
constexpr unsigned kRgba8888 = 5121;

// Owns one string for a scope. A temporary such as Name("x") lives until the end of the full
// expression, so it can be passed straight into a call.
struct Name {
    _wstring* s;
    explicit Name(const char* text) : s(string_create4(text)) {}
    ~Name() { object_free(reinterpret_cast<_object*>(s)); }
    operator _wstring*() const { return s; }
};

// One image set: bitmaps and an areas array of the same count. The pool
// owns the bitmaps once a registration succeeds.
struct ImageSet {
    std::vector<CGLBitmapData*> bitmaps;
    _objectarr* areas;
    explicit ImageSet(std::initializer_list<std::pair<int, int>> sizes) {
        for (auto [w, h] : sizes) {
            _intarr* pixels = intarr_create(w * h);
            bitmaps.push_back(new CGLBitmapData(pixels, w, h));
            // The bitmap keeps the pixels it needs; the set drops its own reference.
            object_free(reinterpret_cast<_object*>(pixels));
        }
        // One slot per bitmap, empty at first. A successful registration fills them with the
        // places of the bitmaps, and a refused one leaves them null.
        areas = objectarr_create(static_cast<int>(bitmaps.size()));
    }
    // The bitmaps are left alone, as the pool owns them after a success. Only a refused set has to
    // call deleteBitmaps.
    ~ImageSet() { object_free(reinterpret_cast<_object*>(areas)); }
    void deleteBitmaps() {
        for (CGLBitmapData* b : bitmaps)
            delete b;
        bitmaps.clear();
    }
};

// Copies the pool's page list and frees the list; the pages stay with the pool.
std::vector<CGLMutableTexture*> pages_of(_wstring* pool) {
    int count = -1;
    CGLMutableTexture** list = CGLTextureManager::getTextures(pool, count);
    std::vector<CGLMutableTexture*> pages;
    // An unknown pool gives a null list, which becomes an empty vector here, the same as a pool
    // without pages.
    if (list)
        pages.assign(list, list + count);
    Memory_Free(list);
    return pages;
}

// A small page size makes full pages easy to reach.
class TexturePool : public kavro_test::GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        // Setting the size also makes the pool, so thePool finds it even before the first image is
        // added.
        CGLTextureManager::setTextureSize(pool, 64, 64);
    }
    void TearDown() override {
        // Pages go while the GL context still exists. The font maker is static too and would
        // otherwise carry over into the next test.
        CGLTextureManager::destroy();
        CGLTextureManager::setFontTextureMaker(nullptr);
        GlTest::TearDown();
    }
    // Returns the page that took the set, or null when the set was refused.
    CGLTexture* add(const char* image, ImageSet& set) {
        Name name(image);
        return CGLTextureManager::registerDynamicImage(pool, name, set.bitmaps.data(), set.areas);
    }
    // The false asks for a lookup only, so a missing pool gives null and is not created.
    CGLDynamicTexturePool* thePool() { return CGLTextureManager::getPool(pool, false); }
    Name pool{"role"};
};

TEST_F(TexturePool, RegisteringANameAgainReleasesTheFirstPlacement) {
    // On a 64x64 page 16 + 48 rows fill it completely, leaving no room for a second 48-row image
    // beside the first.
    ImageSet keep({{64, 16}}), first({{64, 48}}), second({{64, 48}});
    CGLTexture* page = add("keep", keep);
    ASSERT_EQ(add("hero", first), page);
    // The page is full; only releasing the first registration makes room.
    EXPECT_EQ(add("hero", second), page);
    EXPECT_EQ(pages_of(pool).size(), 1u);
    // The name has to stay registered: dropping the old placement must not take the new one with
    // it.
    EXPECT_TRUE(CGLTextureManager::isRegistered(pool, Name("hero")));

    // The only image of its page: the page is retired on the way and the new
    // bitmaps go to a fresh one.
    ImageSet alone({{8, 8}}), again({{8, 8}});
    Name other("ui");
    CGLTexture* before = CGLTextureManager::registerDynamicImage(other, Name("x"), alone.bitmaps.data(), alone.areas);
    CGLTexture* after = CGLTextureManager::registerDynamicImage(other, Name("x"), again.bitmaps.data(), again.areas);
    // The old placement is released before the new bitmaps are placed. That empties the page,
    // which moves to the release list, so the new set cannot land on it.
    EXPECT_NE(after, before);
    EXPECT_EQ(CGLTextureManager::freeTexture, std::vector<CGLTexture*>{before});
}

TEST_F(TexturePool, PagesAreTriedRoundRobinFromTheCurrentOne) {
    // Sizes chosen to fill pages exactly: a leaves 32 free rows on the first page, b needs a whole
    // page, c fits just those 32 rows, and d again needs a whole page.
    ImageSet a({{64, 32}}), b({{64, 64}}), c({{64, 32}}), d({{64, 64}});
    CGLTexture* p0 = add("a", a);
    CGLTexture* p1 = add("b", b);
    ASSERT_NE(p1, p0);
    // The image did not fit on page 0, so page 1 was made and became the current one.
    EXPECT_EQ(thePool()->currentPage, 1);
    // The current page is full: the other one takes it and becomes current.
    EXPECT_EQ(add("c", c), p0);
    EXPECT_EQ(thePool()->currentPage, 0);
    // Both full: a third page.
    CGLTexture* p2 = add("d", d);
    EXPECT_NE(p2, p0);
    EXPECT_NE(p2, p1);
    // A page made because all others were full becomes current at once.
    EXPECT_EQ(thePool()->currentPage, 2);
    EXPECT_EQ(pages_of(pool).size(), 3u);
}

// The page leaves the pool at once but its GL texture lives until the frame
// that may still draw from it is over.
TEST_F(TexturePool, UnregisteringTheLastImageRetiresThePageAfterTheFrame) {
    // Two bitmaps under one name: both must leave the page with a single unregister call.
    ImageSet a({{20, 20}, {10, 30}});
    auto* page = static_cast<CGLMutableTexture*>(add("a", a));
    // The upload gives the page a GL texture, without which there would be no name to watch.
    CGLTextureManager::update();
    EXPECT_EQ(page->pendingCount(), 0);
    const GLuint id = page->getTextureId();
    ASSERT_TRUE(glIsTexture(id));

    Name name("a");
    CGLTextureManager::unregisterDynamicImage(pool, name);
    EXPECT_FALSE(CGLTextureManager::isRegistered(pool, name));
    EXPECT_TRUE(pages_of(pool).empty());
    // Minus one marks a pool without pages.
    EXPECT_EQ(thePool()->currentPage, -1);
    // An update is not the end of a frame and must leave the retired texture alone; only
    // onFrameOver deletes it.
    CGLTextureManager::update();
    EXPECT_TRUE(glIsTexture(id));
    CGLTextureManager::onFrameOver();
    EXPECT_FALSE(glIsTexture(id));
    EXPECT_TRUE(CGLTextureManager::freeTexture.empty());

    // Unregistering it again, or a name never registered, changes nothing.
    CGLTextureManager::unregisterDynamicImage(pool, name);
    Name other("never");
    CGLTextureManager::unregisterDynamicImage(pool, other);
    EXPECT_TRUE(CGLTextureManager::freeTexture.empty());
}

TEST_F(TexturePool, UnregisteringOneOfSeveralKeepsThePage) {
    ImageSet a({{20, 20}}), b({{20, 20}});
    CGLTexture* page = add("a", a);
    // Both images have to share a page, or removing one would say nothing about keeping it.
    ASSERT_EQ(add("b", b), page);
    Name name("a");
    CGLTextureManager::unregisterDynamicImage(pool, name);
    // The page still holds b, so it stays in the pool and does not reach the release list.
    EXPECT_EQ(pages_of(pool), std::vector<CGLMutableTexture*>{static_cast<CGLMutableTexture*>(page)});
    EXPECT_TRUE(CGLTextureManager::freeTexture.empty());
}

TEST_F(TexturePool, ClearWithoutReleaseRecyclesPagesForAnyPool) {
    ImageSet a({{64, 64}}), b({{30, 30}});
    CGLTexture* page = add("a", a);
    // Zero means the pages are emptied and put on the recycled list, not on the release list.
    thePool()->clear(0);
    EXPECT_TRUE(pages_of(pool).empty());
    ASSERT_EQ(CGLTextureManager::recycledTexture.size(), 1u);
    EXPECT_TRUE(static_cast<CGLMutableTexture*>(page)->isEmpty());

    Name other("ui");
    // The second pool gets the same page size, as a recycled page is only taken when its size
    // matches.
    CGLTextureManager::setTextureSize(other, 64, 64);
    CGLTexture* reused = CGLTextureManager::registerDynamicImage(other, Name("b"), b.bitmaps.data(), b.areas);
    // The pointer is the same, so the page itself moved from one pool to the other.
    EXPECT_EQ(reused, page);
    EXPECT_TRUE(CGLTextureManager::recycledTexture.empty());

    // A page of another size is not taken from the recycled list.
    CGLTextureManager::getPool(other, false)->clear(0);
    CGLMutableTexture* fresh = CGLTextureManager::createMutableTexture(kRgba8888, 128, 64, 1);
    EXPECT_NE(fresh, page);
    EXPECT_EQ(CGLTextureManager::recycledTexture.size(), 1u);
    // No pool has taken this page, so the test deletes it.
    delete fresh;
}

TEST_F(TexturePool, ClearWithReleaseDeletesEverythingAfterTheFrame) {
    ImageSet a({{30, 30}});
    add("a", a);
    CGLTextureManager::update();
    // Read before the clear, as the pool lists no pages afterwards.
    const GLuint id = pages_of(pool)[0]->getTextureId();
    // Unlike clear(0), this sends the pages to the release list, so their GL textures go with the
    // end of the frame.
    CGLTextureManager::clearDynamicPool(pool);
    EXPECT_TRUE(pages_of(pool).empty());
    EXPECT_FALSE(CGLTextureManager::isRegistered(pool, Name("a")));
    EXPECT_TRUE(glIsTexture(id));
    CGLTextureManager::onFrameOver();
    EXPECT_FALSE(glIsTexture(id));
}

// Server data can name an image set larger than a page: it is refused, the
// pool is left as it was, and the bitmaps stay with the caller.
TEST_F(TexturePool, RefusesAnImageSetThatFitsNoEmptyPage) {
    // One accepted image first, so there is a page and a registration that the refusals must leave
    // as they are.
    ImageSet small({{16, 16}});
    CGLTexture* page = add("small", small);
    struct Case {
        const char* name;
        ImageSet set;
    };
    // With 64x64 pages, 65 is one column too wide and 100 rows are too tall. Two full-width images
    // of 40 rows need 80 rows together, although each would fit alone.
    Case cases[] = {
        {"too wide", ImageSet({{65, 8}})},
        {"too tall", ImageSet({{8, 100}})},
        {"each fits, not together", ImageSet({{64, 40}, {64, 40}})},
    };
    // Three refusals leave only one spare page behind, because the later attempts take the
    // recycled page of the first and give it back.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(add(c.name, c.set), nullptr);
        EXPECT_FALSE(CGLTextureManager::isRegistered(pool, Name(c.name)));
        // The page made for the attempt must not show up in the pool.
        EXPECT_EQ(pages_of(pool), std::vector<CGLMutableTexture*>{static_cast<CGLMutableTexture*>(page)});
        for (int i = 0; i < c.set.areas->length; ++i)
            EXPECT_EQ(c.set.areas->data[i], nullptr);
        // After a refusal the bitmaps were never handed over, so the test deletes them.
        c.set.deleteBitmaps();
    }
    // The page made for the attempt waits for reuse.
    EXPECT_EQ(CGLTextureManager::recycledTexture.size(), 1u);
    EXPECT_TRUE(CGLTextureManager::isRegistered(pool, Name("small")));
}

TEST_F(TexturePool, UnknownPoolsAnswerNothingAndAreNotCreated) {
    Name unknown("nowhere"), image("x");
    // A value other than zero shows that the call writes the count itself, even when it returns
    // null.
    int count = 7;
    EXPECT_EQ(CGLTextureManager::getTextures(unknown, count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(CGLTextureManager::isRegistered(unknown, image));
    CGLTextureManager::unregisterDynamicImage(unknown, image);
    CGLTextureManager::clearDynamicPool(unknown);
    // Checked after the calls above, so it also shows that none of them created the pool.
    EXPECT_EQ(CGLTextureManager::getPool(unknown, false), nullptr);
    EXPECT_EQ(CGLTextureManager::getTextures(nullptr, count), nullptr);
    EXPECT_EQ(CGLTextureManager::registerDynamicImage(nullptr, image, nullptr, nullptr), nullptr);
}

TEST_F(TexturePool, UpdateUploadsEveryQueuedBitmap) {
    // The second set fills a page by itself, so the uploads are spread over two pages and update
    // has to visit both.
    ImageSet a({{10, 10}, {20, 5}}), b({{64, 64}});
    auto* p0 = static_cast<CGLMutableTexture*>(add("a", a));
    auto* p1 = static_cast<CGLMutableTexture*>(add("b", b));
    // Pending bitmaps are counted one by one, not per image name.
    EXPECT_EQ(p0->pendingCount(), 2);
    // Placing an image does not touch GL; the texture appears with the update.
    EXPECT_FALSE(p1->isCreated());
    CGLTextureManager::update();
    EXPECT_EQ(p0->pendingCount(), 0);
    EXPECT_EQ(p1->pendingCount(), 0);
    EXPECT_TRUE(p0->isCreated());
    EXPECT_TRUE(p1->isCreated());
}

// Turns the listed names into sorted text, so the order in which the manager lists them does not
// matter.
std::vector<std::string> text_of(_vector* names) {
    std::vector<std::string> out;
    for (int i = 0; i < vector_size(names); ++i) {
        // The vector keeps its reference to the name, while the converted text is a copy that has
        // to be freed.
        char* c = string_to_char(reinterpret_cast<_wstring*>(vector_get_noref(names, i)));
        out.push_back(c);
        Memory_Free(c);
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(TexturePool, EveryRegisteredImageOfEveryPoolIsListed) {
    ImageSet a({{8, 8}}), b({{8, 8}}), c({{4, 4}});
    add("a", a);
    add("b", b);
    Name ui("ui"), imageC("c");
    // The third image sits in another pool, so the listing has to go through more than the
    // fixture's pool.
    ASSERT_NE(CGLTextureManager::registerDynamicImage(ui, imageC, c.bitmaps.data(), c.areas), nullptr);
    _vector* names = vector_create();
    CGLTextureManager::getAllRegisteredImages(names);
    EXPECT_EQ(text_of(names), (std::vector<std::string>{"a", "b", "c"}));
    Name imageA("a");
    CGLTextureManager::unregisterDynamicImage(pool, imageA);
    // Emptied first, so the second listing shows only what is registered now and not names left
    // over from the first.
    vector_removeall(names);
    CGLTextureManager::getAllRegisteredImages(names);
    EXPECT_EQ(text_of(names), (std::vector<std::string>{"b", "c"}));
    object_free(&names->head);
    // Passes when the call simply returns; a null list must be tolerated.
    CGLTextureManager::getAllRegisteredImages(nullptr);
}

TEST_F(TexturePool, APoolsFormatAndSmoothingChooseItsPages) {
    const unsigned k4444 = 32819;  // GL_UNSIGNED_SHORT_4_4_4_4
    Name hud("hud");
    // Setting makes the pool, before any image is registered in it.
    CGLTextureManager::setTextureFormat(hud, k4444);
    CGLTextureManager::setTextureSmoothScale(hud, 0);
    CGLTextureManager::setTextureSize(hud, 32, 32);
    CGLDynamicTexturePool* p = CGLTextureManager::getPool(hud, false);
    // Found by a lookup that creates nothing, so the setters alone must have made the pool.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->format, k4444);
    EXPECT_EQ(p->smooth, 0);

    ImageSet a({{8, 8}});
    auto* page = static_cast<CGLMutableTexture*>(
        CGLTextureManager::registerDynamicImage(hud, Name("a"), a.bitmaps.data(), a.areas));
    ASSERT_NE(page, nullptr);
    // The page takes format, smoothing and size from its pool, not from the manager's defaults.
    EXPECT_EQ(page->getTextureFormat(), k4444);
    EXPECT_EQ(page->isSmoothScale(), 0);
    EXPECT_EQ(page->getWidth(), 32);

    // Another pool keeps the defaults.
    ImageSet b({{8, 8}});
    // This pool had only its size set, so its page shows the default format and smoothing.
    auto* plain = static_cast<CGLMutableTexture*>(add("b", b));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getTextureFormat(), kRgba8888);
    EXPECT_EQ(plain->isSmoothScale(), 1);
}

TEST_F(TexturePool, AContextChangeLeavesThePoolAsItWas) {
    ImageSet a({{64, 32}}), b({{64, 64}});
    CGLTexture* p0 = add("a", a);
    CGLTexture* p1 = add("b", b);
    // Uploads the pages, so there is a texture name that could get lost.
    CGLTextureManager::update();
    auto* page = static_cast<CGLMutableTexture*>(p1);
    ASSERT_TRUE(page->isCreated());
    const unsigned id = page->getTextureId();
    CGLDynamicTexturePool* p = thePool();
    // This is 1, as the 64x64 image did not fit beside the first one; a reset to 0 or -1 would be
    // noticed.
    const int current = p->currentPage;

    p->onContextChanged();

    EXPECT_EQ(pages_of(pool), (std::vector<CGLMutableTexture*>{static_cast<CGLMutableTexture*>(p0), page}));
    EXPECT_EQ(p->currentPage, current);
    EXPECT_TRUE(CGLTextureManager::isRegistered(pool, Name("a")));
    EXPECT_TRUE(CGLTextureManager::isRegistered(pool, Name("b")));
    // One entry per image name, whatever number of bitmaps it has.
    EXPECT_EQ(hashtable_count(p->areas), 2);
    EXPECT_EQ(p->pageWidth, 64);
    EXPECT_TRUE(page->isCreated());
    // The pool does not reset its pages here. Dropping a texture is up to the page's own reload,
    // shown in the next test.
    EXPECT_EQ(page->getTextureId(), id);
    EXPECT_TRUE(CGLTextureManager::freeTexture.empty());
}

TEST_F(TexturePool, AReloadedPageIsMadeAgainWithItsImagesQueuedAtTheirPlaces) {
    ImageSet a({{10, 10}, {20, 5}});
    auto* page = static_cast<CGLMutableTexture*>(add("a", a));
    CGLTextureManager::update();
    ASSERT_TRUE(page->isCreated());
    // Kept because the page forgets this name on reload and the test has to delete it at the end.
    const unsigned first = page->getTextureId();

    // The context went: the page forgets its texture and gets its pictures again.
    page->reload();
    EXPECT_FALSE(page->isCreated());
    // One bitmap more than there are places, to show what happens to a picture whose slot is null.
    ImageSet again({{10, 10}, {20, 5}, {3, 3}});
    // The first two slots get the places from the original registration, so the images return to
    // the same spots. Each needs a reference of its own, since freeing the array releases them.
    // The third slot stays null.
    _objectarr* places = objectarr_create(3);
    for (int i = 0; i < 2; ++i)
        places->data[i] = object_addref(a.areas->data[i]);
    // Queues each bitmap that has a place and sets its entry to null, which marks that the page
    // owns it now.
    page->reloadImages(again.bitmaps.data(), places);
    EXPECT_EQ(page->pendingCount(), 2);
    EXPECT_EQ(again.bitmaps[0], nullptr) << "queued bitmaps belong to the page";
    EXPECT_NE(again.bitmaps[2], nullptr) << "a bitmap without a place stays the caller's";
    delete again.bitmaps[2];
    // Only null entries and the pointer just deleted are left, so the vector is emptied without
    // deleting.
    again.bitmaps.clear();
    object_free(&places->head);

    CGLTextureManager::update();
    // The update both makes a new texture and uploads the two queued images, as it does for a new
    // page.
    EXPECT_TRUE(page->isCreated());
    EXPECT_EQ(page->pendingCount(), 0);
    EXPECT_NE(page->getTextureId(), 0u);
    // The forgotten name was never deleted; the context keeps it until it goes.
    glDeleteTextures(1, &first);
}

// Records the arguments the manager passes to the maker, so the tests can read back the size and
// scale it chose.
struct FontPage : CGLTexture {
    FontPage(unsigned format, int s, int w, int h, float sc) : CGLTexture(format), size(s), scale(sc) {
        width = w;
        height = h;
    }
    int size;
    float scale;
};

CGLTexture* make_font_page(unsigned format, int size, int width, int height, float scale) {
    return new FontPage(format, size, width, height, scale);
}

TEST_F(TexturePool, GlyphPagesAreMadeOncePerSizeAndSizedBySize) {
    EXPECT_EQ(CGLTextureManager::registerFont(20), nullptr);  // no maker installed
    CGLTextureManager::setFontTextureMaker(make_font_page);
    // Static, so it is set back to 1 at the end, or later tests would get half-scale pages.
    CGLTextureManager::fontScale = 0.5f;
    // Sizes 16 and 17 lie on either side of the step: up to 16 gets a 512x512 page, 17 already one
    // of 1024x1024.
    auto* small = static_cast<FontPage*>(CGLTextureManager::registerFont(16));
    auto* large = static_cast<FontPage*>(CGLTextureManager::registerFont(17));
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(small->getWidth(), 512);
    EXPECT_EQ(small->getHeight(), 512);
    EXPECT_EQ(large->getWidth(), 1024);
    EXPECT_EQ(large->getHeight(), 1024);
    EXPECT_EQ(large->getTextureFormat(), static_cast<unsigned>(GL_ALPHA));
    EXPECT_EQ(large->scale, 0.5f);
    // Follows the page made last. Asking for 16 again below only finds the old page, so the value
    // stays 17.
    EXPECT_EQ(CGLTextureManager::fontSettingSize, 17);
    EXPECT_EQ(CGLTextureManager::registerFont(16), small);
    EXPECT_EQ(CGLTextureManager::fontSettingSize, 17);
    CGLTextureManager::fontScale = 1.0f;
}

// Pages found again by size, small or large or negative, go with the
// manager: afterwards, with no maker, no size finds one. A page of another
// kind is never taken for a glyph page.
TEST_F(TexturePool, GlyphPagesAreForgottenWithTheManagerAtEverySize) {
    // Small sizes, both sides of 255, a larger one and a negative one, so a lookup that treats
    // some of them differently is covered as well.
    for (int size : {16, 255, 256, 300, -2}) {
        CGLTextureManager::setFontTextureMaker(make_font_page);
        auto* first = static_cast<FontPage*>(CGLTextureManager::registerFont(size));
        ASSERT_NE(first, nullptr) << size;
        EXPECT_EQ(first->size, size);
        EXPECT_EQ(CGLTextureManager::registerFont(size), first) << size;
        // The page made here derives straight from CGLTexture. registerFont finds it by size, but
        // fontPage answers only with real glyph pages.
        EXPECT_EQ(CGLTextureManager::fontPage(size), nullptr) << "not a glyph page: " << size;
        // With the pages destroyed and the maker gone, a non-null answer below could only come
        // from an entry left over in the lookup.
        CGLTextureManager::destroy();
        CGLTextureManager::setFontTextureMaker(nullptr);
        EXPECT_EQ(CGLTextureManager::registerFont(size), nullptr) << size;
    }
}

// 8 x 4 ETC1: two blocks of 8 bytes after the 16-byte header.
_bytearr* bytes_of(int n) { return bytearr_create(n); }

TEST_F(TexturePool, RefusesCompressedDataOfTheWrongLengthOrKind) {
    struct Case {
        const char* kind;
        int width, height, length;
        const char* reason;  // null: accepted
    };
    // The texts must match the refusal reasons exactly, as they are compared and also searched for
    // in the log.
    const char* const kLength = "data length does not match the page size";
    const char* const kSize = "page size out of range";
    // An 8x4 ETC1 image is two blocks, so 16 + 16 = 32 bytes. A 6x5 one rounds up to 2 x 2 blocks,
    // or 16 + 32 bytes. The etc2 kind needs two whole containers, 64 bytes for 8x4. The pvrtc4
    // kind is accepted at any length tried here, since it is never uploaded.
    const Case cases[] = {
        {"etc1", 8, 4, 16 + 16, nullptr},
        {"etc1", 8, 4, 10, kLength},
        {"etc1", 8, 4, 16 + 15, kLength},
        {"etc1", 8, 4, 16 + 24, kLength},
        {"etc1", 6, 5, 16 + 32, nullptr},
        {"etc2", 8, 4, 2 * (16 + 16), nullptr},
        {"etc2", 8, 4, 16 + 16, kLength},
        {"etc2", 8, 4, 10, kLength},
        {"pvrtc4", 8, 8, 10, nullptr},
        {"dxt5", 8, 4, 32, "unknown kind"},
        {"etc1", 0, 4, 16, kSize},
        {"etc1", 9000, 4, 16, kSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.width << "x" << c.height << " " << c.length);
        Name kind(c.kind), image("pic");
        _bytearr* data = bytes_of(c.length);
        const bool accepted = c.reason == nullptr;
        Refusal why;
        // The check is called directly first and then through the registration, and both must
        // agree. An accepted case leaves the reason null, which matches the null in the table.
        EXPECT_EQ(CGLCompressedTexture::isAcceptable(kind, c.width, c.height, data, &why), accepted);
        EXPECT_STREQ(why.why, c.reason);
        CGLCompressedTexture* t = nullptr;
        // Registration gives no reason to its caller, so the test reads it from what is printed to
        // stderr.
        const std::string log = kavro_test::stderr_of(
            [&] { t = CGLTextureManager::registerCompressedTexture(pool, image, kind, c.width, c.height, data); });
        EXPECT_EQ(t != nullptr, accepted);
        EXPECT_EQ(CGLTextureManager::isRegistered(pool, image), accepted);
        if (c.reason) {
            EXPECT_NE(log.find(std::string("refused: ") + c.reason), std::string::npos) << log;
        }
        // All cases share one image name, so an accepted one must go before the next, or a refused
        // case would still look registered.
        CGLTextureManager::unregisterDynamicImage(pool, image);
        object_free(reinterpret_cast<_object*>(data));
    }
    // Missing kind and data are refused as well, without a pool change or a crash.
    EXPECT_EQ(CGLTextureManager::registerCompressedTexture(pool, Name("pic"), nullptr, 8, 4, nullptr), nullptr);
    Refusal why;
    EXPECT_FALSE(CGLCompressedTexture::isAcceptable(Name("etc1"), 8, 4, nullptr, &why));
    EXPECT_STREQ(why.why, "no data");
}

TEST_F(TexturePool, CompressedPagesLeaveThroughTheReleaseList) {
    Name kind("etc1"), image("pic");
    // The exact length for 8x4: a 16-byte header and two blocks of 8.
    _bytearr* data = bytes_of(32);
    CGLCompressedTexture* t = CGLTextureManager::registerCompressedTexture(pool, image, kind, 8, 4, data);
    ASSERT_NE(t, nullptr);
    // Compressed pages are kept in a list of their own, apart from the pages that images are
    // packed into.
    EXPECT_EQ(thePool()->compressed.size(), 1u);
    // A refused re-registration leaves the first in place.
    _bytearr* bad = bytes_of(10);
    // The data is checked before the old page is released; in the other order a bad update would
    // lose a picture that still works.
    EXPECT_EQ(CGLTextureManager::registerCompressedTexture(pool, image, kind, 8, 4, bad), nullptr);
    EXPECT_TRUE(CGLTextureManager::isRegistered(pool, image));
    // A good one replaces it; the first waits for the end of the frame.
    CGLCompressedTexture* t2 = CGLTextureManager::registerCompressedTexture(pool, image, kind, 8, 4, data);
    ASSERT_NE(t2, nullptr);
    EXPECT_EQ(thePool()->compressed, std::vector<CGLCompressedTexture*>{t2});
    // The replaced page is not deleted at once, because the running frame may still draw from it.
    EXPECT_EQ(CGLTextureManager::freeTexture, std::vector<CGLTexture*>{t});
    CGLTextureManager::update();
    EXPECT_TRUE(t2->isCreated());
    // The second page follows the first onto the release list, which then holds both until the
    // frame is over.
    CGLTextureManager::unregisterDynamicImage(pool, image);
    EXPECT_TRUE(thePool()->compressed.empty());
    EXPECT_EQ(CGLTextureManager::freeTexture.size(), 2u);
    // Deletes both pages, so neither t nor t2 may be used after this.
    CGLTextureManager::onFrameOver();
    // The same bytes served two registrations, so the test keeps its reference until here.
    object_free(reinterpret_cast<_object*>(data));
    object_free(reinterpret_cast<_object*>(bad));
}

}  // namespace

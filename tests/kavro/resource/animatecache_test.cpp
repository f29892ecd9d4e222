// The animation cache: one request for many owners, delivery on the next
// tick, animation sets announced once complete, refused images, the keep
// set and the release rules.
#include "kavro/resource/animatecache.h"

#include <gtest/gtest.h>

#include "image/RukAnimateSet.h"
#include "image/imageset.h"
#include "kavro/resource/resourcemanager.h"
#include "lib/hashtable.h"
#include "tests/kavro/resource/res_env.h"
#include "tools/pngfixture.h"

namespace {

using restest::Bytes;
using restest::W;

// Drives the animation cache through its public calls, with the fakes of restest::Env around it.
// Owners are monitor objects whose resReady slot is record_ready, so an announcement lands in
// g_ready, while requests the cache sends land in env.sent. A case requests a name for an owner,
// hands the data in by a recv call and then runs animatecache_process_animate_ready_queue, because
// nothing is recorded before that run. The two globals outlive a single test, so the fixture
// clears them first.
struct Ready {
    _object* owner;
    std::string name;
    _object* resource;
};
std::vector<Ready> g_ready;
// What an owner does when told: nothing, or request another name.
std::string g_requestOnReady;

// The wanted name is taken out and cleared before the request, so it is asked for once even if
// further deliveries follow. The resource is stored without taking a reference: read through it
// only while something else holds the object.
void record_ready(_object* owner, _wstring* name, _object* resource) {
    g_ready.push_back({owner, restest::str(name), resource});
    if (!g_requestOnReady.empty()) {
        std::string next = g_requestOnReady;
        g_requestOnReady.clear();
        animatecache_request_animate(owner, W(next.c_str()));
    }
}

// An owner laid out like a prefetch monitor, with a recording slot.
_object* make_owner() {
    auto* m = reinterpret_cast<_resMonitor*>(object_create(TAG_RESMONITOR, sizeof(_resMonitor)));
    m->resReady = record_ready;
    return &m->head;
}

Bytes png_bytes() {
    fixtures::PngDesc d;
    d.width = 2;
    d.height = 2;
    // Four samples for each of the 2 x 2 pixels make 16.
    d.samples.assign(16, 0x80);
    return fixtures::png_write(d);
}

// The caller owns the returned set and has to free it; the byte array is let go as soon as the set
// is built.
_imageset* picture() {
    _bytearr* b = restest::array_of(png_bytes());
    _imageset* s = imageset_create3(b);
    object_free(&b->head);
    return s;
}

// Frames and animates are the same for each call. Only the image names vary, so the caller decides
// which pictures the set has to wait for.
Bytes ctn_with_images(const std::vector<std::string>& images) {
    fixtures::CtnDesc d;
    d.frames = {{{0, 0, 0, 0, 0}}};
    d.animates = {{{0, 0, 0, 1}}};
    d.imageNames = images;
    return fixtures::ctn_write(d);
}

class AnimateCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_ready.clear();
        g_requestOnReady.clear();
        manager.reset(new ResourceManager());
    }
    // Owners go while the manager and the cache still exist; the cache belongs to env, a member,
    // which is destroyed only after TearDown.
    void TearDown() override {
        for (_object* o : owners)
            object_free(o);
        manager.reset();
    }
    // The fixture keeps the reference, so a test must not free what it gets here.
    _object* owner() {
        owners.push_back(make_owner());
        return owners.back();
    }
    // Rebuilds the whole request, type 100, then "hd" as the uiModel fake answers, then the name,
    // and compares it byte for byte with each sent segment. A change in the field order would
    // therefore show as a count of 0.
    size_t requestsFor(const std::string& name) {
        fixtures::BeWriter w;
        w.u16(100).utf("hd").utf(name);
        Bytes expected = w.take();
        size_t n = 0;
        for (const Bytes& s : env.sent)
            n += s == expected;
        return n;
    }
    // The lookup hands out a reference that has to be given back; after that the pointer is only
    // compared with null.
    bool cached(const char* name) {
        _object* o = animatecache_get_cached_animate(W(name));
        if (o)
            object_free(o);
        return o != nullptr;
    }

    restest::Env env;
    std::unique_ptr<ResourceManager> manager;
    std::vector<_object*> owners;
};

TEST_F(AnimateCacheTest, TwoOwnersOfAMissingNameCauseOneRequestAndOneMessageEachOnTheNextTick) {
    _object* a = owner();
    _object* b = owner();
    animatecache_request_animate(a, W("p.png"));
    animatecache_request_animate(b, W("p.png"));
    EXPECT_EQ(requestsFor("p.png"), 1u);

    _imageset* set = picture();
    animatecache_recv_image(W("p.png"), set);
    EXPECT_TRUE(g_ready.empty());
    animatecache_process_animate_ready_queue();
    ASSERT_EQ(g_ready.size(), 2u);
    EXPECT_EQ(g_ready[0].owner, a);
    EXPECT_EQ(g_ready[1].owner, b);
    EXPECT_EQ(g_ready[0].resource, &set->head);
    // A second run adds nothing, which shows that the first one used up both messages.
    animatecache_process_animate_ready_queue();
    EXPECT_EQ(g_ready.size(), 2u);
    object_free(&set->head);
}

TEST_F(AnimateCacheTest, ASetIsAnnouncedOnlyAfterItsLastImageArrives) {
    _imageset* first = picture();
    // With i1.png cached beforehand, i2.png is the one picture the set still lacks.
    animatecache_add_animate_to_cache(W("i1.png"), &first->head);
    _object* a = owner();
    animatecache_request_animate(a, W("s.ctn"));
    _bytearr* file = restest::array_of(ctn_with_images({"i1.png", "i2.png"}));
    animatecache_recv_animate(W("s.ctn"), file);
    object_free(&file->head);
    EXPECT_EQ(requestsFor("i2.png"), 1u);
    animatecache_process_animate_ready_queue();
    EXPECT_TRUE(g_ready.empty());

    _imageset* second = picture();
    animatecache_recv_image(W("i2.png"), second);
    animatecache_process_animate_ready_queue();
    ASSERT_EQ(g_ready.size(), 1u);
    EXPECT_EQ(g_ready[0].name, "s.ctn");
    auto* set = reinterpret_cast<_RukAnimateSet*>(g_ready[0].resource);
    ASSERT_TRUE(object_has_tag(&set->head, TAG_RUKANIMATESET));
    EXPECT_TRUE(RukAnimateSet_ready(set));
    object_free(&first->head);
    object_free(&second->head);
}

TEST_F(AnimateCacheTest, OnlyAnImageSetMayFillASetsImage) {
    _object* a = owner();
    animatecache_request_animate(a, W("s.ctn"));
    _bytearr* file = restest::array_of(ctn_with_images({"i.png"}));
    // The same CTN bytes then arrive as i.png, so a resource does exist under the name the set
    // waits for, but of the wrong kind. The set has to stay unready and its owner untold.
    animatecache_recv_animate(W("s.ctn"), file);
    // Something else arrives under the image's name.
    animatecache_recv_animate(W("i.png"), file);
    object_free(&file->head);
    animatecache_process_animate_ready_queue();
    EXPECT_TRUE(g_ready.empty());
    _object* set = animatecache_get_cached_animate(W("s.ctn"));
    ASSERT_NE(set, nullptr);
    EXPECT_FALSE(RukAnimateSet_ready(reinterpret_cast<_RukAnimateSet*>(set)));
    object_free(set);
}

TEST_F(AnimateCacheTest, AMessagePostedDuringDeliveryWaitsForTheNextTick) {
    _imageset* x = picture();
    _imageset* y = picture();
    animatecache_add_animate_to_cache(W("x.png"), &x->head);
    animatecache_add_animate_to_cache(W("y.png"), &y->head);
    _object* a = owner();
    // Both pictures are cached, so each request can be answered without a delivery from outside.
    // The first run reports x.png, record_ready then asks for y.png, and that answer is left for
    // the second run.
    g_requestOnReady = "y.png";
    animatecache_request_animate(a, W("x.png"));
    animatecache_process_animate_ready_queue();
    ASSERT_EQ(g_ready.size(), 1u);
    EXPECT_EQ(g_ready[0].name, "x.png");
    animatecache_process_animate_ready_queue();
    ASSERT_EQ(g_ready.size(), 2u);
    EXPECT_EQ(g_ready[1].name, "y.png");
    object_free(&x->head);
    object_free(&y->head);
}

TEST_F(AnimateCacheTest, ReleasesWaitForTheMapLoadUnlessForcedOrInModeTwoAndSpareKeptNames) {
    struct Case {
        const char* what;
        int mode;
        int force;
        bool keep;
        bool cachedAfterRelease;
    };
    // The last row combines mode 2 with force, either of which drops the name in the rows above,
    // to show that keeping wins over both.
    const Case cases[] = {
        {"put off", 0, 0, false, true},
        {"forced", 0, 1, false, false},
        {"mode 2", 2, 0, false, false},
        {"kept", 2, 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one fixture and one name, so what the previous row left in the cache has
        // to go first.
        animatecache_clear();
        env.cacheMode = c.mode;
        _object* a = owner();
        animatecache_request_animate(a, W("r.png"));
        _imageset* set = picture();
        animatecache_recv_image(W("r.png"), set);
        object_free(&set->head);
        if (c.keep)
            animatecache_register_keep_resource(W("r.png"));
        animatecache_release_animate(a, W("r.png"), c.force);
        EXPECT_EQ(cached("r.png"), c.cachedAfterRelease);
        // The map load empties the put-off set; kept names stay for ever.
        animatecache_clear_pending_release_animate();
        // In the "put off" row the name is still cached after the release and gone here; in the
        // "kept" row it survives both steps.
        EXPECT_EQ(cached("r.png"), c.keep);
    }
}

TEST_F(AnimateCacheTest, AnOwnerTakingANameAgainCancelsItsPutOffRelease) {
    _object* a = owner();
    animatecache_request_animate(a, W("t.png"));
    _imageset* set = picture();
    animatecache_recv_image(W("t.png"), set);
    object_free(&set->head);
    animatecache_release_animate(a, W("t.png"), 0);
    // Without this second request the clearing below would drop t.png, since the unforced release
    // in mode 0 was only put off.
    animatecache_request_animate(a, W("t.png"));
    animatecache_clear_pending_release_animate();
    EXPECT_TRUE(cached("t.png"));
}

TEST_F(AnimateCacheTest, ASynchronousLoadKeepsItsResourceAndReadsASetsImages) {
    restest::write_file(env.writable + "/k.png", png_bytes());
    restest::write_file(env.writable + "/k.ctn", ctn_with_images({"k.png"}));
    _object* set = animatecache_load_animate(W("k.ctn"), 1);
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(RukAnimateSet_ready(reinterpret_cast<_RukAnimateSet*>(set)));
    EXPECT_TRUE(cached("k.ctn"));
    EXPECT_TRUE(cached("k.png"));
    // The second load returns the same object with a reference of its own, hence the two frees
    // below.
    _object* again = animatecache_load_animate(W("k.ctn"), 1);
    EXPECT_EQ(again, set);
    object_free(again);
    object_free(set);
    EXPECT_EQ(animatecache_load_animate(W("missing.png"), 1), nullptr);

    _object* loose = animatecache_load_animate_with_group(W("k.ctn"), W("ui"));
    ASSERT_NE(loose, nullptr);
    // Comparing addresses means something only while the cache still holds the first set; once
    // freed, its address could be used again.
    EXPECT_NE(loose, set);
    object_free(loose);
}

}  // namespace

// The client, download and world calls through assembled scripts: numbers,
// stored game data (a stored segment reads from its start each time), the
// world's map words, refused URLs, download calls on the wrong kind of
// handle, and calls into other loaded programs by name and by id.
#include <algorithm>

#include "kavro/resource/animatecache.h"
#include "kavro/ua/downloadpackage.h"
#include "kavro/ua/uasegment.h"
#include "kavro/programs/gtl.h"
#include "kavro/programs/gtlmanager.h"
#include "syscalls/syscall_calls.h"
#include "kavro/world/GameWorld.h"
#include "tests/syscalls/syscall_fixture.h"
#include "tools/gzipwriter.h"

namespace {

class ClientCalls : public SyscallTest {
protected:
    void SetUp() override {
        SyscallTest::SetUp();
        syscall_calls_install();
    }
    void TearDown() override {
        DownloadPackage_cycle();
        if (manager_)
            GTLM_free(manager_);
        syscall_calls_reset();
        SyscallTest::TearDown();
    }
    _GTLManager* manager_ = nullptr;
};

TEST_F(ClientCalls, Numbers) {
    const struct {
        int number, in, out;
    } cases[] = {{0x0059, -17, 4}, {0x0059, 0, 0}, {0x0059, 16, 4}, {0x0059, INT32_MIN, 46340},
                 {0x0059, INT32_MAX, 46340}, {0x0060, -5, 5}, {0x0060, 7, 7}, {0x0060, INT32_MIN, INT32_MIN}};
    for (auto c : cases)
        EXPECT_EQ(sys(c.number, {c.in}), c.out) << std::hex << c.number << " " << std::dec << c.in;
}

TEST_F(ClientCalls, GameDataAndWorldWords) {
    EXPECT_EQ(sys(0x0061), 0) << "no world";
    EXPECT_EQ(sys(0x0071), 0);
    TestGame* game = make_game();
    game->world = GameWorld_create();
    game->world->targetMapKey = 0x35;
    game->world->targetMapInstance = 9;
    EXPECT_EQ(obj(sys(0x0061)), reinterpret_cast<_object*>(game->world));
    EXPECT_EQ(sys(0x0071), -1);
    EXPECT_EQ(sys(0x0072), 0x35);
    EXPECT_EQ(sys(0x0073), 9);
    for (auto c : {std::pair<int, int>{1, 1}, {2, 0}, {1, 1}, {0, 0}, {-1, 0}}) {
        sys(0x0B01, {c.first});
        EXPECT_EQ(game->world->discardLoads, c.second) << "save switch " << c.first;
    }

    _UASegment* seg = UASegment_create1(77);
    UASegment_writeInt(seg, 1234);
    UASegment_writeInt(seg, 5678);
    int name = str("bag");
    sys(0x0066, {name, keep(seg)});
    for (int read = 0; read < 2; ++read) {
        auto* got = as<_UASegment>(sys(0x0065, {name}));
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(UASegment_readInt(got), 1234) << "read " << read << " starts at the first field";
        EXPECT_EQ(UASegment_readInt(got), 5678);
    }
    sys(0x0066, {str("none"), 0});
    EXPECT_EQ(sys(0x0065, {str("none")}), 0) << "a value is required";
    sys(0x0067, {name});
    EXPECT_EQ(sys(0x0065, {name}), 0);
}

TEST_F(ClientCalls, InflatingTheSerialAndTheAnimationCache) {
    const fixtures::Bytes plain = {'k', 'a', 'v', 'r', 'o', 0, 1, 2, 3, 0xFF};
    const fixtures::Bytes packed = fixtures::gzip_compress(plain);
    _bytearr* in = bytearr_create(static_cast<int>(packed.size()));
    std::copy(packed.begin(), packed.end(), in->data);
    auto* out = as<_bytearr>(sys(0x0058, {keep(in)}));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(fixtures::Bytes(out->data, out->data + out->length), plain);
    _bytearr* junk = bytearr_create(4);
    EXPECT_EQ(sys(0x0058, {keep(junk)}), 0) << "not a gzip member";
    EXPECT_EQ(sys(0x0058, {str("text")}), 0) << "the bytes are required";

    EXPECT_EQ(sys(0x007B), 0) << "no serial yet";
    _wstring* key = string_create4("varSerial");
    _wstring* serial = string_create4("S-1");
    GLOBAL->setObject(key, &serial->head);
    EXPECT_EQ(text(sys(0x007B)), "S-1");
    object_free(&key->head);
    object_free(&serial->head);

    _animatecache* cache = animatecache_create();
    auto held = [&](const char* name) {
        _wstring* n = string_create4(name);
        bool in_cache = hashtable_containkey(cache->cache, &n->head);
        object_free(&n->head);
        return in_cache;
    };
    for (const char* name : {"a.ep", "b.ep", "c.ep"}) {
        _wstring* n = string_create4(name);
        animatecache_recv_equip(n, &n->head);  // any resource object will do
        object_free(&n->head);
    }
    ASSERT_TRUE(held("a.ep") && held("b.ep") && held("c.ep"));
    sys(0x007A, {str("b.ep")});
    EXPECT_FALSE(held("b.ep"));
    EXPECT_TRUE(held("a.ep")) << "only the named resource goes";
    sys(0x007A, {str("nothing.ep")});
    sys(0x0078);
    EXPECT_EQ(hashtable_count(cache->cache), 0) << "the whole cache emptied";
    object_free(&cache->head);
}

TEST_F(ClientCalls, RefusedUrlsAndDownloadsOfTheWrongKind) {
    for (const char* url : {"http://127.0.0.1:1/a\r\nX-Evil: 1", "http://127.0.0.1:1/a\nb", "ftp://host/file"}) {
        int dl = sys(0x0050, {str(url), 0, 0, 0});
        ASSERT_NE(dl, 0) << url;
        EXPECT_EQ(sys(0x0051, {dl}), 0) << "failed at once: " << url;
        EXPECT_EQ(sys(0x005A, {dl}), 0);
        EXPECT_EQ(sys(0x005B, {dl}), 0);
        EXPECT_EQ(sys(0x0049, {dl}), 0);
        EXPECT_EQ(sys(0x0048, {dl}), 0);
    }
    int notDownload = str("x");
    for (int number : {0x0048, 0x0049, 0x0051, 0x005A, 0x005B})
        EXPECT_EQ(sys(number, {notDownload}), 0) << std::hex << number;
    EXPECT_EQ(sys(0x0047, {0, 0, 0, 0}), 0) << "the URL is required";
    EXPECT_EQ(sys(0x0044, {str("123"), 0}), 0) << "nothing is sent without a text";
}

TEST_F(ClientCalls, CallsIntoOtherPrograms) {
    manager_ = GTLM_create();
    _wstring* name = string_create4("other");
    _bytearr* img = vm_bytes(etf_assemble_image(
        "module \"o\" stack 64\nexport \"twice\" @twice\nfunc init args 0 locals 0\nRETURN\nend\n"
        "func twice args 1 locals 0\nPUSH_LOCAL 0\nPUSH_LOCAL 0\nADD\nRETURN_VALUE\nend\n"));
    ASSERT_NE(GTLM_addUI(manager_, name, img, kGtlUI), 0);
    object_free(as_object(img));
    object_free(as_object(name));
    int args = keep(vm_ints({21}));
    EXPECT_EQ(sys(0x0B02, {args, str("other"), str("twice")}), 42);
    EXPECT_EQ(sys(0x0B02, {args, str("nobody"), str("twice")}), 0);
    EXPECT_EQ(sys(0x0B02, {args, str("other"), str("missing")}), 0);
    // An argument that is no int array goes as none: the call still runs.
    sys(0x0B02, {str("not ints"), str("other"), str("twice")});
    EXPECT_EQ(sys(0x0B04, {str("other"), 1, args}), 42);
    EXPECT_EQ(sys(0x0B04, {str("other"), 0, args}), 0) << "id 0 calls nothing";
    EXPECT_EQ(sys(0x0B03, {str("other")}), 1);
    EXPECT_EQ(sys(0x0B03, {str("nobody")}), 0);
}

}  // namespace

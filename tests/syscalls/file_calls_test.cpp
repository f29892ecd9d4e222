// The file calls through assembled scripts: a data file saved, read back
// and deleted with the shipped copy behind it, names that leave the folder,
// and the configuration's player tables before and after they are filled.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <algorithm>
#include <vector>

#include "kavro/resource/animatecache.h"
#include "kavro/resource/resourcemanager.h"
#include "kavro/resource/resservices.h"
#include "kavro/ua/uasegment.h"
#include "lib/hashtable.h"
#include "kavro/sprite/animateplayer.h"
#include "syscalls/syscall_calls.h"
#include "tests/syscalls/datafolder_fixture.h"
#include "tools/ctnwriter.h"

namespace {

// Runs the file calls by number and checks their answers against the files on disk, the resource
// manager's table, the animation cache and the tables in GAME_CONFIG. The calls are installed once
// the folders and the manager exist, and reset before those go away. Bundles and server answers
// are put together byte by byte with BeWriter, and outgoing requests are caught in g_requests in
// place of a connection. Within a test the steps build on each other: what one call saves, makes
// known or fills is what the next one reads, so their order matters.
class FileCalls : public DataFolderTest {
protected:
    FileCalls() : DataFolderTest("filecalls") {}
    void SetUp() override {
        DataFolderTest::SetUp();
        syscall_calls_install();
    }
    void TearDown() override {
        syscall_calls_reset();
        DataFolderTest::TearDown();
    }
};

TEST_F(FileCalls, ADataFileSavedReadBackAndDeleted) {
    _bytearr* data = bytearr_create(4);
    // The bytes 0xF0 to 0xF3 are negative as int8_t, so the round trip also shows that values
    // above 0x7F survive.
    for (int i = 0; i < 4; ++i)
        data->data[i] = static_cast<int8_t>(0xF0 + i);
    int d = keep(data);
    EXPECT_EQ(sys(0x3402, {str("save1"), d}), 1);
    EXPECT_EQ(read_file(writable_ + "save1.dat"), "\xF0\xF1\xF2\xF3");
    auto* back = as<_bytearr>(sys(0x3401, {str("save1")}));
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->length, 4);
    EXPECT_EQ(static_cast<uint8_t>(back->data[3]), 0xF3);
    sys(0x3403, {str("save1")});
    EXPECT_EQ(sys(0x3401, {str("save1")}), 0);
    // Written only after the load above answered 0. Had it been there earlier, that load would
    // have found the shipped copy and the deletion would not have shown.
    write_file(shipped_ + "save1.dat", "shipped");
    back = as<_bytearr>(sys(0x3401, {str("save1")}));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back->data), back->length), "shipped");

    for (const char* bad : {"../save2", "a/b", "..", ".hidden"}) {
        EXPECT_EQ(sys(0x3402, {str(bad), d}), 0) << bad;
        EXPECT_EQ(sys(0x3401, {str(bad)}), 0) << bad;
        // Deleting gives no answer to check; it runs to show that a refused name does no harm here
        // either.
        sys(0x3403, {str(bad)});
    }
    struct stat st;
    // From the writable folder, ../save2 with .dat added leads to exactly this path.
    EXPECT_NE(stat((root_ + "/save2.dat").c_str(), &st), 0) << "nothing written outside the folder";
    EXPECT_EQ(sys(0x3402, {str("x"), 0}), 0) << "the data is required";
}

TEST_F(FileCalls, ABundleFromAScriptKeepsItsNamesInTheFolder) {
    fixtures::BeWriter w;
    // A bundle is its mark and a 16-bit count, then for each entry a name, a 32-bit version, a
    // 32-bit length and that many bytes. The entry a.png has version 2 and two bytes, 1 and 2. The
    // count has to match the entries that follow.
    w.utf("bundle").u16(4);
    w.utf("a.png").u32(2).u32(2).bytes({1, 2});
    w.utf("../x.png").u32(2).u32(1).bytes({1});
    w.utf("client.data").u32(2).u32(1).bytes({9});
    w.utf("c.png").u32(2).u32(1).bytes({3});
    fixtures::Bytes b = w.take();
    _bytearr* bundle = bytearr_create(static_cast<int>(b.size()));
    std::copy(b.begin(), b.end(), bundle->data);
    EXPECT_EQ(sys(0x341C, {keep(bundle)}), 0);
    // The good entry is written although others in the same bundle are refused.
    EXPECT_EQ(read_file(writable_ + "a.png"), "\x01\x02");
    struct stat st;
    EXPECT_NE(stat((root_ + "/x.png").c_str(), &st), 0) << "a name leaving the folder is refused";
    EXPECT_NE(read_file(writable_ + "client.data"), "\x09") << "the engine's own files are no resource names";
    EXPECT_EQ(sys(0x341C, {str("not bytes")}), 0);
}

// Filled by the sendRequest callback, which captures nothing and so needs a global. The test
// clears it first, because its checks go by position.
std::vector<std::vector<uint8_t>> g_requests;

// The request calls as segments the resource manager hands on; the sync's
// answer, the second lookup and clearing everything, on a package's files.
TEST_F(FileCalls, RequestsSyncAndClearingWhatIsKnown) {
    g_requests.clear();
    RES_SERVICES.sendRequest = [](_UASegment* segment) {
        // The bytes are copied out inside the callback, so the test does not depend on how long
        // the segment lives.
        _bytearr* b = UASegment_ToByteArray(segment);
        g_requests.emplace_back(b->data, b->data + b->length);
        object_free(&b->head);
    };
    // The type is in the first two bytes, high byte first: 0x07 and 0xD0 give 7 * 256 + 208 =
    // 2000. Anything shorter gives -1, which matches no type expected below.
    auto type_of = [](const std::vector<uint8_t>& b) { return b.size() >= 2 ? b[0] << 8 | b[1] : -1; };
    // Searches for the raw characters anywhere in the segment, so the check does not depend on
    // where the name lies.
    auto names = [](const std::vector<uint8_t>& b, const std::string& what) {
        return std::search(b.begin(), b.end(), what.begin(), what.end()) != b.end();
    };
    sys(0x3415, {str("x.png")});
    sys(0x341B, {str("y.png"), 3});
    // An ASSERT, since the lines after it index the list and would run past its end if a request
    // were lacking.
    ASSERT_EQ(g_requests.size(), 2u);
    EXPECT_EQ(type_of(g_requests[0]), 100);
    EXPECT_TRUE(names(g_requests[0], "x.png"));
    EXPECT_EQ(type_of(g_requests[1]), 98) << "a part request";
    // Guards the step back of four bytes further down. The part number 3 is expected there as 0,
    // 0, 0, 3, high byte first.
    ASSERT_GE(g_requests[1].size(), 4u);
    EXPECT_TRUE(names(g_requests[1], "y.png"));
    EXPECT_EQ(std::vector<uint8_t>(g_requests[1].end() - 4, g_requests[1].end()), (std::vector<uint8_t>{0, 0, 0, 3}))
        << "the part number last";

    // A package's file becomes known and readable by the second lookup.
    fixtures::BeWriter w;
    // The versions given here, 2 for a.png and 4 for b.png, are what the server's answer is
    // compared with later.
    w.utf("bundle").u16(2);
    w.utf("a.png").u32(2).u32(2).bytes({1, 2});
    w.utf("b.png").u32(4).u32(1).bytes({7});
    fixtures::Bytes b = w.take();
    _bytearr* bundle = bytearr_create(static_cast<int>(b.size()));
    std::copy(b.begin(), b.end(), bundle->data);
    sys(0x341C, {keep(bundle)});
    // bytes_text frees what it is given, so a reference is added first and the call's own result
    // stays intact.
    EXPECT_EQ(bytes_text(reinterpret_cast<_bytearr*>(object_addref(obj(sys(0x3414, {str("a.png")}))))),
              "\x01\x02");
    EXPECT_EQ(sys(0x3414, {str("none.png")}), 0);
    sys(0x3411, {0});
    ASSERT_EQ(g_requests.size(), 3u);
    EXPECT_EQ(type_of(g_requests[2]), 2000) << "the version sync";
    EXPECT_TRUE(names(g_requests[2], "a.png") && names(g_requests[2], "b.png")) << "every known resource is listed";

    // The server's answer: b.png is of another version now, a.png is not.
    fixtures::BeWriter answer;
    // Begins with the same type as the sync request and lists two names with their versions. a.png
    // at 2 matches the bundle, while b.png at 5 differs from the 4 it came with and so counts as
    // stale.
    answer.u16(2000).u8(1).u16(2).utf("a.png").u32(2).utf("b.png").u32(5);
    fixtures::Bytes a = answer.take();
    _UASegment* seg = UASegment_create_received(a.data(), static_cast<int>(a.size()));
    auto* result = as<_intarr>(sys(0x341A, {keep(seg)}));
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->length, 5);
    EXPECT_EQ(result->data[0], 0);
    EXPECT_EQ(sys(0x3414, {str("b.png")}), 0) << "the stale file is forgotten";
    EXPECT_FALSE(std::ifstream(writable_ + "b.png").good()) << "and removed";
    // The file whose version matched has to survive the same answer.
    EXPECT_NE(sys(0x3414, {str("a.png")}), 0);
    EXPECT_EQ(sys(0x341A, {str("no segment")}), 0);

    sys(0x3413);
    EXPECT_EQ(hashtable_count(rm_->knownTable), 0) << "nothing is known after clearing";
}

// Prefetching: one waiting entry per name, ready once the animation cache
// delivers; cleaning empties the table and the cache.
TEST_F(FileCalls, PrefetchEntriesWaitForTheCache) {
    // The delivery functions below take no cache argument, so one has to exist before they are
    // called.
    _animatecache* cache = animatecache_create();
    _objectarr* wanted = objectarr_create(2);
    for (int i = 0; i < 2; ++i) {
        _wstring* n = string_create4(i ? "b.ep" : "a.ep");
        objectarr_set(wanted, i, &n->head);
        // The array holds a reference of its own, so the local one is dropped right after the set.
        object_free(&n->head);
    }
    sys(0x3433, {keep(wanted)});
    EXPECT_EQ(sys(0x3431, {str("a.ep")}), 0) << "waiting";
    EXPECT_EQ(sys(0x3432, {str("a.ep")}), 0);
    _wstring* name = string_create4("a.ep");
    // A string will do as the resource: the lookup hands back the very object delivered, and the
    // check compares addresses.
    _wstring* resource = string_create4("the resource");
    // Delivery is a hand-over to the cache followed by a run of its ready queue, and a.ep is
    // checked after both. Nothing is delivered for b.ep, which therefore goes on waiting.
    animatecache_recv_equip(name, &resource->head);
    animatecache_process_animate_ready_queue();
    EXPECT_EQ(sys(0x3431, {str("a.ep")}), 1);
    EXPECT_EQ(obj(sys(0x3432, {str("a.ep")})), &resource->head);
    EXPECT_EQ(sys(0x3431, {str("b.ep")}), 0) << "still waiting";
    // A name that was never prefetched answers 0 just as a waiting one does, so this call cannot
    // tell the two apart.
    EXPECT_EQ(sys(0x3431, {str("c.ep")}), 0) << "no entry";
    sys(0x3434);
    EXPECT_EQ(sys(0x3431, {str("a.ep")}), 0) << "the table emptied";
    EXPECT_FALSE(hashtable_containkey(cache->cache, &name->head)) << "and the cache";
    object_free(&name->head);
    object_free(&resource->head);
    object_free(&cache->head);
}

TEST_F(FileCalls, PlayerTablesBeforeAndAfterTheyAreFilled) {
    EXPECT_EQ(sys(0x3421, {0, 0, 0, -1, 0}), 0) << "no template table yet";
    // The count makes a table with slots 0 to 3, empty at first.
    EXPECT_EQ(sys(0x3419, {4}), 0);
    ASSERT_NE(GAME_CONFIG->scriptPlayers, nullptr);
    EXPECT_EQ(GAME_CONFIG->scriptPlayers->length, 4);
    EXPECT_EQ(sys(0x3421, {2, 0, 0, -1, 0}), 0) << "an empty slot";
    int player = keep(animateplayer_create(nullptr));
    // The indexes next to either end of 0 to 3 and one far off; the call has to ignore them, as a
    // write there would land outside the table.
    for (int index : {-1, 4, 100})
        sys(0x3420, {index, player});
    sys(0x3420, {2, player});
    EXPECT_EQ(GAME_CONFIG->scriptPlayers->data[2], obj(player));
    // Slot 2 is filled now, so the same call that answered 0 for it above gives a player.
    int copy = sys(0x3421, {2, 0, 0, -1, 0});
    ASSERT_NE(copy, 0);
    EXPECT_NE(obj(copy), obj(player)) << "a copy";
    EXPECT_EQ(sys(0x3419, {-1}), 0);
    EXPECT_EQ(GAME_CONFIG->scriptPlayers->length, 4) << "a negative count changes nothing";

    EXPECT_EQ(sys(0x3418, {20}), 0);
    _objectarr* players = objectarr_create(2);
    // Written straight into the slot, so the reference has to be added by hand. Slot 0 stays
    // empty, which lets call 0x3418 show both its answers: 0 for index 0 and an object for index
    // 1.
    players->data[1] = object_addref(obj(player));
    sys(0x3417, {keep(players)});
    ASSERT_EQ(GAME_CONFIG->tickPlayers->length, 2);
    EXPECT_EQ(GAME_CONFIG->tickPlayers->data[1], obj(player));
    EXPECT_EQ(sys(0x3418, {0}), 0);
    EXPECT_NE(sys(0x3418, {1}), 0);
    sys(0x3422, {1});
    EXPECT_EQ(GAME_CONFIG->spareFlag, 1);

    auto* looped = as<_animateplayer>(player);
    // The fields are set to values the call has to change: 3, 5 and not shown become 0, -1 and 1.
    // With the values of a fresh player the checks might pass even if the call did nothing.
    looped->playType = 3;
    looped->callbackId = 5;
    animateplayer_set_shown(looped, 0);
    sys(0x3416, {player, 0});
    EXPECT_EQ(looped->playType, 0) << "played in a loop";
    EXPECT_EQ(looped->callbackId, -1) << "with no end callback";
    EXPECT_EQ(looped->shown, 1);
}

}  // namespace

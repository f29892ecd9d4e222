// The resource manager: kinds and local names, refused names, the local
// index (seeded, loaded, rewritten, cut short), lookups, requests and their
// answers whole and in parts, dropped copies, the version sync request and
// its replies, bundles and the prefetch event.
#include "kavro/resource/resourcemanager.h"

#include <gtest/gtest.h>

#include "tests/kavro/resource/res_env.h"
#include "kavro/resource/resourceasyncloader.h"
#include "lib/hashtable.h"
#include "lib/reason.h"
#include "image/imageset.h"
#include "lib/lzw.h"
#include "tools/pngfixture.h"

namespace {

using restest::Bytes;
using restest::W;
using restest::str;

// The tests lay out files in a writable and a shipped folder, then let the manager start and read
// them. What the manager sends, delivers and raises is collected in env and compared there.
class ResourceManagerTest : public ::testing::Test {
protected:
    std::string wpath(const std::string& name) const { return env.writable + "/" + name; }
    std::string ppath(const std::string& name) const { return env.shipped + "/" + name; }

    // Gives the index record for a name, or null if there is none. The caller gets a reference and
    // must free it.
    _fileinfo* known(const char* name) {
        W n(name);
        return reinterpret_cast<_fileinfo*>(hashtable_search(rm().knownTable, &n.s->head));
    }
    // The manager is built on the first call, not in a set-up step, because its constructor reads
    // the index. Files a test wants it to find at start must be written before the first rm().
    ResourceManager& rm() {
        if (!manager)
            manager.reset(new ResourceManager());
        return *manager;
    }

    // Fields of a 101 answer.
    static Bytes whole(const std::string& name, int version, const Bytes& data) {
        // The data length stands in front of the bytes, so a test can cut the end off and make the
        // two disagree.
        fixtures::BeWriter w;
        w.utf(name).u32(version).u32(static_cast<uint32_t>(data.size())).bytes(data);
        return w.take();
    }
    // Fields of a 99 answer.
    static Bytes part(const std::string& name, int version, int count, int number, const Bytes& data) {
        // After the version come the number of parts and the number of this part, counted from 1;
        // then length and bytes as in a whole answer.
        fixtures::BeWriter w;
        w.utf(name).u32(version).u32(static_cast<uint32_t>(count)).u32(static_cast<uint32_t>(number));
        w.u32(static_cast<uint32_t>(data.size())).bytes(data);
        return w.take();
    }
    // Hands the answer to the manager; *why gets what it names.
    void answer(int type, const Bytes& fields, Refusal* why = nullptr) {
        _UASegment* s = restest::segment(type, fields);
        if (type == UASEG_RESOURCE_WHOLE)
            rm().receiveResource(s, why);
        else
            rm().receiveSegResource(s, why);
        // A segment counts as handled whether its content was taken or refused, so the tests for
        // refused answers pass through here too.
        EXPECT_EQ(s->handled, 1);
        object_free(&s->head);
    }

    // Declared before the manager and so destroyed after it: the folders and services outlive
    // their user.
    restest::Env env;
    std::unique_ptr<ResourceManager> manager;
};

// The last two cases, an unlisted ending and no ending at all, both give -1.
TEST_F(ResourceManagerTest, KindsFollowTheEndingsInTheirTestOrder) {
    const std::pair<const char*, int> cases[] = {
        {"a.pkg", 0}, {"a.ctn", 1}, {"a.ruk", 2},  {"a.etf", 3}, {"a.png", 4}, {"a.etd", 6},  {"a.mid", 5},
        {"a.mp3", 7}, {"a.ak", 9},  {"a.ep", 10},  {"a.pec", 11}, {"a.wav", 8}, {"a.jpg", -1}, {"a", -1},
    };
    for (const auto& c : cases) {
        W n(c.first);
        EXPECT_EQ(ResourceManager::resourceType(n), c.second) << c.first;
    }
}

// Only the etf name changes, from foo.etf to foo_hd.etf.gz; the png name is stored as it is.
TEST_F(ResourceManagerTest, ScriptImagesAreStoredUnderTheirUiModelName) {
    W etf("foo.etf"), png("foo.png");
    W localEtf(rm().getLocalName(etf)), localPng(rm().getLocalName(png));
    EXPECT_EQ(str(localEtf), "foo_hd.etf.gz");
    EXPECT_EQ(str(localPng), "foo.png");
    W abs(rm().GetAbsoluteName(1, etf));
    EXPECT_EQ(str(abs), env.writable + "/foo_hd.etf.gz");
    // These two bytes are no gzip data, yet they come back unchanged: findResource hands out the
    // stored bytes and leaves unpacking to others.
    restest::write_file(wpath("foo_hd.etf.gz"), {7, 8});
    _bytearr* found = rm().findResource(etf);
    EXPECT_EQ(restest::bytes_of(found), (Bytes{7, 8}));
    object_free(&found->head);
}

TEST_F(ResourceManagerTest, NamesThatAreNotOnePlainComponentAreRefusedEverywhere) {
    // A file beside the writable folder that a climbing name would reach.
    restest::write_file(env.writable + "/../x", {1});
    // The string is made with an explicit length of 3, since a terminated one would end at the
    // zero and become the harmless name "a".
    const uint16_t withNul[] = {'a', 0, 'b'};
    // The last three are plain components and would pass a check for separators and dots alone.
    // They are reserved; client.data, for one, is the index itself, which a received file must not
    // overwrite.
    std::vector<_wstring*> names = {
        string_create4("../x"), string_create4("/abs"), string_create4("a/b"),       string_create4("a\\b"),
        string_create4(""),     string_create4("."),    string_create4(".."),        string_create2(withNul, 3),
        string_create4("client.data"), string_create4("ficon.ruk"), string_create4("dumpFile.dat"),
    };
    for (_wstring* n : names) {
        SCOPED_TRACE(str(n));
        EXPECT_FALSE(ResourceManager::isAcceptableName(n));
        EXPECT_EQ(rm().getLocalName(n), nullptr);
        EXPECT_EQ(rm().GetAbsoluteName(1, n), nullptr);
        EXPECT_EQ(rm().findResource(n), nullptr);
        // Both forms of request are tried, with and without a number, because they send different
        // messages. Neither may send anything for these names, which the check of env.sent after
        // the loop confirms.
        rm().requestResource(n);
        rm().requestResource(n, 3);
        rm().receiveWhole(n, 1, nullptr);
        object_free(&n->head);
    }
    EXPECT_TRUE(env.sent.empty());
    EXPECT_TRUE(env.log.empty());
    unlink((env.writable + "/../x").c_str());
}

TEST_F(ResourceManagerTest, WithoutAnyIndexASyncIsNeededAndTheIndexIsNotLoaded) {
    rm();
    EXPECT_EQ(rm().indexLoaded, 0);
    EXPECT_EQ(env.globals["needSyncVersion"], 1);
}

TEST_F(ResourceManagerTest, TheShippedIndexSeedsTheWritableOneAndIsCheckedAgainstThePackage) {
    // a.png is shipped as listed; b.png is listed but not in the package;
    // c.png has a newer shipped version than the writable index says.
    restest::write_file(ppath("client.data"), restest::index_file({{"a.png", 3, 10}, {"b.png", 4, 20}}));
    env.inPackage = {"a.png"};
    rm();
    Bytes seeded;
    ASSERT_TRUE(restest::read_file(wpath("client.data"), &seeded));
    EXPECT_EQ(rm().indexLoaded, 1);
    _fileinfo* a = known("a.png");
    _fileinfo* b = known("b.png");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->version, 3);
    // A listed file that is not there keeps its record, but with version and size set to 0, so it
    // no longer claims to be version 4. That one record is enough to ask for a sync.
    EXPECT_EQ(b->version, 0);
    EXPECT_EQ(b->size, 0);
    EXPECT_EQ(a->valid, 1);
    EXPECT_EQ(env.globals["needSyncVersion"], 1);
    object_free(&a->head);
    object_free(&b->head);
}

int g_throughHost = 0;
std::vector<int> g_hostFlagDuringLookups;

TEST_F(ResourceManagerTest, AnIndexMatchingItsFilesNeedsNoSync) {
    // The sizes agree with what is there: a.png has two bytes on disk, and s.pkg is known to the
    // package under the same version in both indexes.
    restest::write_file(wpath("client.data"), restest::index_file({{"a.png", 3, 2}, {"s.pkg", 5, 1}}));
    restest::write_file(wpath("a.png"), {1, 2});
    restest::write_file(ppath("client.data"), restest::index_file({{"s.pkg", 5, 1}}));
    env.inPackage = {"s.pkg"};
    // Package lookups of the records go through the host, and the flag is
    // given back afterwards.
    g_throughHost = 0;
    g_hostFlagDuringLookups.clear();
    // The stub returns the old value as it sets the new one, which is what lets the manager put
    // the flag back after its lookups.
    RES_SERVICES.setFilesThroughHost = [](int value) {
        int old = g_throughHost;
        g_throughHost = value;
        return old;
    };
    RES_SERVICES.existInPackage = [](_wstring* name) {
        g_hostFlagDuringLookups.push_back(g_throughHost);
        return restest::Env::current()->inPackage.count(str(name)) ? 1 : 0;
    };
    rm();
    // One entry means one lookup: a.png was found in the writable folder and only s.pkg had to be
    // asked of the package. Its value 1 shows the flag was already set at that moment.
    EXPECT_EQ(g_hostFlagDuringLookups, (std::vector<int>{1}));
    EXPECT_EQ(g_throughHost, 0);
    EXPECT_EQ(env.globals["needSyncVersion"], 0);
    EXPECT_TRUE(rm().isManagerResource(W("a.png")));
}

TEST_F(ResourceManagerTest, AnIndexCutShortKeepsTheRecordsBeforeTheCut) {
    Bytes file = restest::index_file({{"a.png", 1, 1}, {"b.png", 2, 1}, {"c.png", 3, 1}});
    // Five bytes less end the file inside the record of c.png, while those of a.png and b.png stay
    // complete.
    file.resize(file.size() - 5);
    restest::write_file(wpath("client.data"), file);
    // Both surviving records get a file of the listed size, one byte, so nothing but the cut is
    // tested.
    for (const char* n : {"a.png", "b.png"})
        restest::write_file(wpath(n), {1});
    rm();
    EXPECT_EQ(rm().indexLoaded, 1);
    EXPECT_EQ(hashtable_count(rm().knownTable), 2);
    _bytearr* b = rm().findResource(W("b.png"));
    EXPECT_NE(b, nullptr);
    object_free(&b->head);
}

TEST_F(ResourceManagerTest, ARequestedFileIsNotFoundUntilItArrivesThenSavedByTheSaveAll) {
    restest::write_file(wpath("old.png"), {9});
    W name("old.png");
    rm().requestResource(name);
    ASSERT_EQ(env.sent.size(), 0u) << "a local copy is delivered at once";
    ASSERT_EQ(env.of("revc").size(), 1u);
    // The file was on disk but not in the index, so there is no version to report and -1 stands
    // for it.
    EXPECT_EQ(env.of("revc")[0].version, -1);

    // Once the index marks it requested, the old copy is not the file.
    W fresh("new.png");
    rm().requestResource(fresh);
    rm().requestResource(fresh);  // every call for a missing file asks again
    ASSERT_EQ(env.sent.size(), 2u);
    // A file that appears on disk while its name is still on request does not count. Only an
    // answer may fill the gap, or a stale copy could pass for the new version.
    restest::write_file(wpath("new.png"), {5});
    EXPECT_EQ(rm().findResource(fresh), nullptr);
    unlink(wpath("new.png").c_str());

    answer(UASEG_RESOURCE_WHOLE, whole("new.png", 7, {1, 2, 3}));
    _bytearr* inMemory = rm().findResource(fresh);
    EXPECT_EQ(restest::bytes_of(inMemory), (Bytes{1, 2, 3}));
    object_free(&inMemory->head);
    // The answer is held in memory at first. Reads are served from there, and the disk is
    // untouched until SaveAllFile.
    EXPECT_FALSE(restest::exists(wpath("new.png")));

    rm().SaveAllFile();
    Bytes onDisk, index;
    ASSERT_TRUE(restest::read_file(wpath("new.png"), &onDisk));
    EXPECT_EQ(onDisk, (Bytes{1, 2, 3}));
    ASSERT_TRUE(restest::read_file(wpath("client.data"), &index));
    // Only new.png is listed: delivering old.png from disk made no record for it. The record
    // carries version 7 from the answer and size 3 from its bytes.
    EXPECT_EQ(index, restest::index_file({{"new.png", 7, 3}}));
    // Once written, the files leave the table of received ones, and later reads come from disk.
    EXPECT_EQ(hashtable_count(rm().receivedTable), 0);
}

// A copy found damaged, whether in the writable folder, arrived in memory
// or shipped in the package folder, is not served again: the next request
// goes to the server and its answer is the file.
TEST_F(ResourceManagerTest, ADroppedCopyIsAskedForAgain) {
    restest::write_file(wpath("w.png"), {1});
    restest::write_file(ppath("p.png"), {2});
    W arrived("m.png");
    rm().requestResource(arrived);
    answer(UASEG_RESOURCE_WHOLE, whole("m.png", 3, {3}));
    // The request for m.png is forgotten here, so that each round of the loop can expect exactly
    // one message.
    env.sent.clear();
    for (const char* n : {"w.png", "p.png", "m.png"}) {
        SCOPED_TRACE(n);
        W name(n);
        _bytearr* before = rm().findResource(name);
        ASSERT_NE(before, nullptr);
        object_free(&before->head);
        rm().dropStoredCopy(name);
        // For p.png the file still lies in the package folder, so the manager has to remember the
        // drop and not rely on the file being gone.
        EXPECT_EQ(rm().findResource(name), nullptr);
        rm().requestResource(name);
        ASSERT_EQ(env.sent.size(), 1u) << "asked of the server, not served from the old copy";
        env.sent.clear();
        answer(UASEG_RESOURCE_WHOLE, whole(n, 5, {7, 7}));
        _bytearr* after = rm().findResource(name);
        EXPECT_EQ(restest::bytes_of(after), (Bytes{7, 7}));
        if (after)
            object_free(&after->head);
    }
    EXPECT_FALSE(restest::exists(wpath("w.png"))) << "the damaged file is gone from the writable folder";
    EXPECT_TRUE(restest::exists(ppath("p.png"))) << "the package folder is never written";
    // A refused name may be passed in as well; the call must simply return.
    rm().dropStoredCopy(W("../w.png"));
}

TEST_F(ResourceManagerTest, WholeRequestAndAnswerReachTheConsumerAndRevcFileOnce) {
    W name("s.etf");
    rm().requestResource(name);
    ASSERT_EQ(env.sent.size(), 1u);
    fixtures::BeWriter expected;
    // A request without a number is message 100: the fixed string, then the name as the caller
    // gave it. The local name with its suffix is not sent.
    expected.u16(100).utf("hd").utf("s.etf");
    EXPECT_EQ(env.sent[0], expected.take());

    answer(UASEG_RESOURCE_WHOLE, whole("s.etf", 4, {0xAA, 0xBB}));
    // One answer makes two deliveries, one to the consumer for the kind of file and one to revc,
    // which also learns the version.
    ASSERT_EQ(env.of("etf").size(), 1u);
    EXPECT_EQ(env.of("etf")[0].bytes, (Bytes{0xAA, 0xBB}));
    ASSERT_EQ(env.of("revc").size(), 1u);
    EXPECT_EQ(env.of("revc")[0].name, "s.etf");
    EXPECT_EQ(env.of("revc")[0].version, 4);
}

TEST_F(ResourceManagerTest, AnAnswerNobodyAskedForOrWithoutItsBytesIsDropped) {
    Refusal why;
    // x.pec was not requested, and that alone is enough for the refusal: the fields themselves are
    // well formed. The same holds for the part that follows.
    answer(UASEG_RESOURCE_WHOLE, whole("x.pec", 1, {1}), &why);
    EXPECT_STREQ(why.why, "nobody asked for the file");
    answer(UASEG_RESOURCE_PART, part("x.pec", 1, 1, 1, {1}), &why);
    EXPECT_STREQ(why.why, "nobody asked for the file");
    rm().requestResource(W("y.pec"));
    Bytes cut = whole("y.pec", 1, {1, 2, 3, 4});
    // The length field still says 4 while only two bytes follow.
    cut.resize(cut.size() - 2);
    answer(UASEG_RESOURCE_WHOLE, cut, &why);
    EXPECT_STREQ(why.why, "bytes cut short");
    answer(UASEG_RESOURCE_WHOLE, {}, &why);
    EXPECT_STREQ(why.why, "name cut short");
    // The version takes four bytes and only two are given. Fields are read in order, so the first
    // one missing is the one named.
    answer(UASEG_RESOURCE_WHOLE, fixtures::BeWriter().utf("y.pec").u16(1).take(), &why);
    EXPECT_STREQ(why.why, "version cut short");
    answer(UASEG_RESOURCE_PART, fixtures::BeWriter().utf("y.pec").u32(1).u32(2).take(), &why);
    EXPECT_STREQ(why.why, "part number cut short");
    // This name was not requested either, yet the reason given is the name: it is judged before
    // the list of requests is looked at.
    answer(UASEG_RESOURCE_WHOLE, whole("../y.pec", 1, {1}), &why);
    EXPECT_STREQ(why.why, "name is not one plain component");
    EXPECT_TRUE(env.log.empty());
}

// The ending .jpg has kind -1, so no consumer is chosen, and the single log entry is the one for
// revc.
TEST_F(ResourceManagerTest, JpgNamesHaveNoConsumerButReachRevcFile) {
    rm().requestResource(W("p.jpg"));
    answer(UASEG_RESOURCE_WHOLE, whole("p.jpg", 2, {1}));
    ASSERT_EQ(env.log.size(), 1u);
    EXPECT_EQ(env.log[0].what, "revc");
}

TEST_F(ResourceManagerTest, ThreePartsAreJoinedInOrderAndDeliveredOnce) {
    rm().requestResource(W("m.pec"), 42);
    ASSERT_EQ(env.sent.size(), 1u);
    fixtures::BeWriter expected;
    // A request with a number is message 98 and carries that number, here 42, after the name.
    // Without one it would be message 100.
    expected.u16(98).utf("hd").utf("m.pec").u32(42);
    EXPECT_EQ(env.sent[0], expected.take());

    answer(UASEG_RESOURCE_PART, part("m.pec", 3, 3, 1, {1, 2}));
    answer(UASEG_RESOURCE_PART, part("m.pec", 3, 3, 2, {3}));
    // Two of three parts have come, and nothing may be handed out yet.
    EXPECT_TRUE(env.of("pec").empty());
    answer(UASEG_RESOURCE_PART, part("m.pec", 3, 3, 3, {4, 5}));
    ASSERT_EQ(env.of("pec").size(), 1u);
    EXPECT_EQ(env.of("pec")[0].bytes, (Bytes{1, 2, 3, 4, 5}));
    // Revc too hears of the file once, not once for each part.
    EXPECT_EQ(env.of("revc").size(), 1u);
}

TEST_F(ResourceManagerTest, MalformedPartTransfersDeliverNothing) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> parts;  // {count, number}
        // Compared with the first refusal in the sequence, as later parts may fail for other
        // reasons that follow from it.
        const char* reason;  // what the first refused part names; null: none refused, one is missing
    };
    // In "a later part first" part 2 comes before any transfer has begun and is refused; part 1
    // then opens one, and part 3 cannot complete it. In "the count changes" a transfer of two is
    // open when a part of three arrives, which does not belong to it.
    const Case cases[] = {
        {"part 0", {{2, 0}, {2, 1}}, "part number or count out of range"},
        {"part beyond the count", {{2, 1}, {2, 3}}, "part number or count out of range"},
        {"negative count", {{-1, 1}, {-1, -1}}, "part number or count out of range"},
        {"huge count", {{1000000000, 1}, {1000000000, 1000000000}}, "part number or count out of range"},
        {"a part missing", {{3, 1}, {3, 3}}, nullptr},
        {"a later part first", {{3, 2}, {3, 1}, {3, 3}}, "part without a started transfer"},
        {"the count changes", {{2, 1}, {3, 2}, {3, 3}}, "part without a started transfer"},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh name for each case, so that a transfer left open by one case cannot take parts
        // from the next.
        const std::string name = "q" + std::to_string(serial++) + ".pec";
        rm().requestResource(W(name.c_str()));
        const char* first = nullptr;
        for (const auto& p : c.parts) {
            Refusal why;
            answer(UASEG_RESOURCE_PART, part(name, 1, p.first, p.second, {static_cast<uint8_t>(p.second)}), &why);
            if (!first)
                first = why.why;
        }
        // In the case of the missing part both sides are null, which this comparison accepts as
        // equal: parts 1 and 3 of 3 are taken without complaint, and the file is just not
        // complete.
        EXPECT_STREQ(first, c.reason);
        EXPECT_TRUE(env.log.empty());
    }
}

TEST_F(ResourceManagerTest, PartOneRestartsATransfer) {
    rm().requestResource(W("r.pec"));
    answer(UASEG_RESOURCE_PART, part("r.pec", 1, 2, 1, {1}));
    // The second part 1 throws away the byte 1 collected so far. Were it added or ignored, the
    // result would be 1, 9, 8 or 1, 8 and not 9, 8.
    answer(UASEG_RESOURCE_PART, part("r.pec", 1, 2, 1, {9}));
    answer(UASEG_RESOURCE_PART, part("r.pec", 1, 2, 2, {8}));
    ASSERT_EQ(env.of("pec").size(), 1u);
    EXPECT_EQ(env.of("pec")[0].bytes, (Bytes{9, 8}));
}

TEST_F(ResourceManagerTest, TheSyncRequestListsEveryKnownFilePlainOrCompressed) {
    restest::write_file(wpath("client.data"), restest::index_file({{"a.png", 3, 1}}));
    restest::write_file(wpath("a.png"), {1});
    // The second argument chooses the compressed list. The first, when set, sends an empty list in
    // place of the known files.
    rm().requstSyncVersion(0, 0);
    rm().requstSyncVersion(0, 1);
    rm().requstSyncVersion(1, 0);
    ASSERT_EQ(env.sent.size(), 3u);
    fixtures::BeWriter list;
    // The list is a count followed by name and version for each file; sizes are not sent.
    list.u16(1).utf("a.png").u32(3);
    const Bytes plain = list.take();
    auto header = [](bool compressed) {
        fixtures::BeWriter w;
        w.u16(2000).utf("ch").utf("hd").utf("1.0").utf("m1").u8(compressed ? 1 : 0);
        return w.take();
    };
    Bytes first = header(false);
    fixtures::BeWriter body;
    // The list goes out behind its own length in bytes, outside the header.
    body.u32(static_cast<uint32_t>(plain.size())).bytes(plain);
    Bytes b = body.take();
    first.insert(first.end(), b.begin(), b.end());
    EXPECT_EQ(env.sent[0], first);

    Bytes h = header(true);
    ASSERT_GT(env.sent[1].size(), h.size() + 4);
    EXPECT_TRUE(std::equal(h.begin(), h.end(), env.sent[1].begin()));
    // The packed list begins after the header and a length of four bytes. It is expanded and
    // compared with the plain one, so the test does not depend on the exact packed bytes.
    _bytearr* packed = restest::array_of(Bytes(env.sent[1].begin() + h.size() + 4, env.sent[1].end()));
    _bytearr* expanded = lzw_expand(packed);
    EXPECT_EQ(restest::bytes_of(expanded), plain);
    object_free(&packed->head);
    if (expanded)
        object_free(&expanded->head);

    Bytes empty = header(false);
    fixtures::BeWriter e;
    // An empty list is still a list: two bytes long, holding a count of 0.
    e.u32(2).u16(0);
    Bytes eb = e.take();
    empty.insert(empty.end(), eb.begin(), eb.end());
    EXPECT_EQ(env.sent[2], empty);
}

TEST_F(ResourceManagerTest, SyncReplyModeZeroSavesOneFileOrJoinsItsPartsAndReturnsTheStatus) {
    auto reply = [&](const std::string& name, int version, int count, int number, const Bytes& data) {
        fixtures::BeWriter w;
        w.u8(0).utf(name).u32(version).u32(count).u32(number).u32(static_cast<uint32_t>(data.size())).bytes(data);
        // The status follows the file in the same segment and is five numbers of mixed width.
        // 65535 must come back as it is, so the short fields are read unsigned, while the last,
        // -4, keeps its sign.
        w.u8(200).u16(65535).u16(2).u32(3).u32(static_cast<uint32_t>(-4));
        _UASegment* s = restest::segment(UASEG_VERSION_SYNC, w.take());
        _intarr* r = rm().receiveSyncVersion(s);
        object_free(&s->head);
        // Copied out before the array is freed.
        std::vector<int> out(r->data, r->data + r->length);
        object_free(&r->head);
        return out;
    };
    // No request was made for one.png: a file in a sync reply is taken unasked, unlike the answers
    // to single requests. With one part of one it is complete and written to disk at once.
    EXPECT_EQ(reply("one.png", 5, 1, 1, {1, 2}), (std::vector<int>{200, 65535, 2, 3, -4}));
    Bytes saved;
    ASSERT_TRUE(restest::read_file(wpath("one.png"), &saved));
    EXPECT_EQ(saved, (Bytes{1, 2}));

    reply("two.png", 6, 2, 1, {3});
    // The first of two parts leaves no file behind, not even a partial one.
    EXPECT_FALSE(restest::exists(wpath("two.png")));
    reply("two.png", 6, 2, 2, {4});
    ASSERT_TRUE(restest::read_file(wpath("two.png"), &saved));
    EXPECT_EQ(saved, (Bytes{3, 4}));
    Bytes index;
    ASSERT_TRUE(restest::read_file(wpath("client.data"), &index));
    _fileinfo* two = known("two.png");
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->version, 6);
    EXPECT_EQ(two->valid, 1);
    object_free(&two->head);
    EXPECT_EQ(rm().lastSyncMode, 0);

    // A refused name stores nothing.
    reply("../evil", 1, 1, 1, {1});
    EXPECT_FALSE(restest::exists(env.writable + "/../evil"));
    Refusal why;
    _UASegment* s = restest::segment(UASEG_VERSION_SYNC, fixtures::BeWriter().u8(0).utf("../evil").take());
    object_free(reinterpret_cast<_object*>(rm().receiveSyncVersion(s, &why)));
    object_free(&s->head);
    // The segment ends after the name, and the missing version is what gets reported, although the
    // name is unacceptable too.
    EXPECT_STREQ(why.why, "version cut short");
}

TEST_F(ResourceManagerTest, SyncReplyModeOneRemovesStaleFilesModeTwoSavesEverything) {
    restest::write_file(wpath("client.data"), restest::index_file({{"a.png", 3, 1}, {"b.png", 4, 1}}));
    restest::write_file(wpath("a.png"), {1});
    restest::write_file(wpath("b.png"), {1});
    fixtures::BeWriter w;
    // Mode 1 carries a count and then names with the server's versions, no data. For a.png 9
    // differs from the local 3, so the copy goes; b.png is at 4 on both sides and stays; the third
    // name is refused and must not reach a file outside the folder.
    w.u8(1).u16(3).utf("a.png").u32(9).utf("b.png").u32(4).utf("../b.png").u32(1);
    _UASegment* s = restest::segment(UASEG_VERSION_SYNC, w.take());
    _intarr* r = rm().receiveSyncVersion(s);
    EXPECT_EQ(r->data[0], 0);
    object_free(&r->head);
    object_free(&s->head);
    EXPECT_FALSE(restest::exists(wpath("a.png")));
    EXPECT_TRUE(restest::exists(wpath("b.png")));
    EXPECT_FALSE(rm().isManagerResource(W("a.png")));
    Bytes index;
    ASSERT_TRUE(restest::read_file(wpath("client.data"), &index));
    Bytes expected = restest::index_file({{"a.png", 0, 1}, {"b.png", 4, 1}});
    // Only the lengths are compared. They show that a.png keeps a record in the index after its
    // file was removed.
    EXPECT_EQ(index.size(), expected.size());
    EXPECT_EQ(rm().findResource(W("a.png")), nullptr);

    const struct {
        int first, second;
        const char* reason;
    } modes[] = {{2, -1, nullptr}, {7, -1, "unknown sync mode"}};
    for (const auto& m : modes) {
        fixtures::BeWriter x;
        x.u8(m.first);
        _UASegment* seg = restest::segment(UASEG_VERSION_SYNC, x.take());
        // The text put in beforehand shows that the call resets the reason: after mode 2, which
        // refuses nothing, it must be null.
        Refusal why{"left over"};
        _intarr* res = rm().receiveSyncVersion(seg, &why);
        EXPECT_STREQ(why.why, m.reason);
        EXPECT_EQ(res->data[0], m.second);
        // The mode is stored even when it is unknown, as 7 is.
        EXPECT_EQ(rm().lastSyncMode, m.first);
        object_free(&res->head);
        object_free(&seg->head);
    }
    EXPECT_EQ(rm().indexLoaded, 1);
}

TEST_F(ResourceManagerTest, ABundleIsInstalledUpToItsFirstUnreadableFile) {
    fixtures::BeWriter w;
    // The count promises three files, of which only the first can be installed.
    w.utf("bundle").u16(3);
    w.utf("a.png").u32(2).u32(2).bytes({1, 2});
    w.utf("../x.png").u32(2).u32(1).bytes({1});
    w.utf("b.png").u32(5).u32(100).bytes({3, 4});  // size beyond the data
    _bytearr* bundle = restest::array_of(w.take());
    rm().receiveDownloadPackage(bundle);
    object_free(&bundle->head);
    Bytes a;
    ASSERT_TRUE(restest::read_file(wpath("a.png"), &a));
    EXPECT_EQ(a, (Bytes{1, 2}));
    EXPECT_FALSE(restest::exists(wpath("b.png")));
    EXPECT_FALSE(restest::exists(env.writable + "/../x.png"));
    Bytes index;
    ASSERT_TRUE(restest::read_file(wpath("client.data"), &index));
    // Neither the refused name nor the file cut short leaves a record; a.png has its version 2 and
    // size 2 from the bundle.
    EXPECT_EQ(index, restest::index_file({{"a.png", 2, 2}}));
}

TEST_F(ResourceManagerTest, AWriteNeverFollowsALinkPlantedInTheWritableFolder) {
    // Beside the writable folder, not in it, so it can only be reached through the link.
    std::string outside = env.writable + "_outside";
    restest::write_file(outside, {0});
    ASSERT_EQ(symlink(outside.c_str(), wpath("l.png").c_str()), 0);
    // Reading is refused as well: the link leads to an existing file, and its content is still not
    // served.
    EXPECT_EQ(rm().findResource(W("l.png")), nullptr);
    fixtures::BeWriter w;
    w.utf("bundle").u16(1).utf("l.png").u32(1).u32(1).bytes({7});
    _bytearr* bundle = restest::array_of(w.take());
    rm().receiveDownloadPackage(bundle);
    object_free(&bundle->head);
    Bytes o;
    ASSERT_TRUE(restest::read_file(outside, &o));
    // The byte 7 from the bundle must not have replaced the 0 through the link.
    EXPECT_EQ(o, (Bytes{0}));
    unlink(outside.c_str());
}

TEST_F(ResourceManagerTest, PrefetchOfNothingRaisesTheEventAtOnce) {
    _objectarr* none = objectarr_create(0);
    rm().requestResourceAsynSend(none);
    object_free(&none->head);
    // Sending an empty list raises nothing by itself; the event comes from the check for
    // completion, which finds nothing outstanding.
    EXPECT_TRUE(env.events.empty());
    rm().requestResourceAsynCheckFinished();
    EXPECT_EQ(env.events, (std::vector<int>{2015}));
    EXPECT_FALSE(rm().requestResourceAsynCheck(W("a.png")));
    EXPECT_EQ(rm().requestResourceAsynGet(W("a.png")), nullptr);
}

TEST_F(ResourceManagerTest, PrefetchOfAMapPackageWaitsForItsPictures) {
    // Names the pictures a map package needs. The array holds its own reference to the string, so
    // the local one can be dropped before returning.
    RES_SERVICES.pveNpcImages = []() -> _objectarr* {
        _objectarr* names = objectarr_create(1);
        _wstring* n = string_create4("npc.png");
        objectarr_set(names, 0, &n->head);
        object_free(&n->head);
        return names;
    };
    _objectarr* names = objectarr_create(1);
    _wstring* pkg = string_create4("m.pkg");
    objectarr_set(names, 0, &pkg->head);
    object_free(&pkg->head);
    rm().requestResourceAsynSend(names);
    object_free(&names->head);
    ASSERT_EQ(env.sent.size(), 1u);

    answer(UASEG_RESOURCE_WHOLE, whole("m.pkg", 1, {9}));
    ASSERT_EQ(env.of("map").size(), 1u);
    // The arrival of the package is what triggers this second request, so the prefetch grows while
    // it runs and cannot be finished yet.
    ASSERT_EQ(env.sent.size(), 2u) << "the package's picture is asked for";
    EXPECT_TRUE(env.events.empty());

    fixtures::PngDesc d;
    d.width = 2;
    d.height = 2;
    d.samples.assign(16, 0x10);
    _bytearr* png = restest::array_of(fixtures::png_write(d));
    _imageset* picture = imageset_create3(png);
    object_free(&png->head);
    // The picture is put into the cache directly, standing in for an answer that was received and
    // decoded.
    animatecache_recv_image(W("npc.png"), picture);
    EXPECT_TRUE(env.events.empty()) << "the owner hears of it on the next tick";
    // Works off the queue of pictures that became ready. The prefetch learns of npc.png here,
    // finds nothing left to wait for and raises the event.
    animatecache_process_animate_ready_queue();
    EXPECT_EQ(env.events, (std::vector<int>{2015}));
    EXPECT_TRUE(rm().requestResourceAsynCheck(W("npc.png")));
    _object* got = rm().requestResourceAsynGet(W("npc.png"));
    // The very same object is handed out, not a copy, and with a reference of its own: got and
    // picture are each freed once.
    EXPECT_EQ(got, &picture->head);
    object_free(got);
    object_free(&picture->head);
    // The prefetch forgets its results, and a later check for the same name answers no.
    rm().requestResourceAsynClean();
    EXPECT_FALSE(rm().requestResourceAsynCheck(W("npc.png")));
}

TEST_F(ResourceManagerTest, ClearingEverythingRemovesTheIndex) {
    restest::write_file(wpath("client.data"), restest::index_file({{"a.png", 3, 1}}));
    // The manager is built by this same call, so it has read the index with its one record before
    // it has to give up both the file and the table.
    rm().ClearWholeData();
    EXPECT_FALSE(restest::exists(wpath("client.data")));
    EXPECT_EQ(hashtable_count(rm().knownTable), 0);
}

}  // namespace

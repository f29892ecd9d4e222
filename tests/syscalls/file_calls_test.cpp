// The file calls through assembled scripts: a data file saved, read back
// and deleted with the shipped copy behind it, names that leave the folder,
// and the configuration's player tables before and after they are filled.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "kavro/resource/resourcemanager.h"
#include "kavro/sprite/animateplayer.h"
#include "syscalls/syscall_calls.h"
#include "tests/syscalls/datafolder_fixture.h"
#include "tools/ctnwriter.h"

namespace {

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
    write_file(shipped_ + "save1.dat", "shipped");
    back = as<_bytearr>(sys(0x3401, {str("save1")}));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back->data), back->length), "shipped");

    for (const char* bad : {"../save2", "a/b", "..", ".hidden"}) {
        EXPECT_EQ(sys(0x3402, {str(bad), d}), 0) << bad;
        EXPECT_EQ(sys(0x3401, {str(bad)}), 0) << bad;
        sys(0x3403, {str(bad)});
    }
    struct stat st;
    EXPECT_NE(stat((root_ + "/save2.dat").c_str(), &st), 0) << "nothing written outside the folder";
    EXPECT_EQ(sys(0x3402, {str("x"), 0}), 0) << "the data is required";
}

TEST_F(FileCalls, ABundleFromAScriptKeepsItsNamesInTheFolder) {
    fixtures::BeWriter w;
    w.utf("bundle").u16(4);
    w.utf("a.png").u32(2).u32(2).bytes({1, 2});
    w.utf("../x.png").u32(2).u32(1).bytes({1});
    w.utf("client.data").u32(2).u32(1).bytes({9});
    w.utf("c.png").u32(2).u32(1).bytes({3});
    fixtures::Bytes b = w.take();
    _bytearr* bundle = bytearr_create(static_cast<int>(b.size()));
    std::copy(b.begin(), b.end(), bundle->data);
    EXPECT_EQ(sys(0x341C, {keep(bundle)}), 0);
    EXPECT_EQ(read_file(writable_ + "a.png"), "\x01\x02");
    struct stat st;
    EXPECT_NE(stat((root_ + "/x.png").c_str(), &st), 0) << "a name leaving the folder is refused";
    EXPECT_NE(read_file(writable_ + "client.data"), "\x09") << "the engine's own files are no resource names";
    EXPECT_EQ(sys(0x341C, {str("not bytes")}), 0);
}

TEST_F(FileCalls, PlayerTablesBeforeAndAfterTheyAreFilled) {
    EXPECT_EQ(sys(0x3421, {0, 0, 0, -1, 0}), 0) << "no template table yet";
    EXPECT_EQ(sys(0x3419, {4}), 0);
    ASSERT_NE(GAME_CONFIG->scriptPlayers, nullptr);
    EXPECT_EQ(GAME_CONFIG->scriptPlayers->length, 4);
    EXPECT_EQ(sys(0x3421, {2, 0, 0, -1, 0}), 0) << "an empty slot";
    int player = keep(animateplayer_create(nullptr));
    for (int index : {-1, 4, 100})
        sys(0x3420, {index, player});
    sys(0x3420, {2, player});
    EXPECT_EQ(GAME_CONFIG->scriptPlayers->data[2], obj(player));
    int copy = sys(0x3421, {2, 0, 0, -1, 0});
    ASSERT_NE(copy, 0);
    EXPECT_NE(obj(copy), obj(player)) << "a copy";
    EXPECT_EQ(sys(0x3419, {-1}), 0);
    EXPECT_EQ(GAME_CONFIG->scriptPlayers->length, 4) << "a negative count changes nothing";

    EXPECT_EQ(sys(0x3418, {20}), 0);
    _objectarr* players = objectarr_create(2);
    players->data[1] = object_addref(obj(player));
    sys(0x3417, {keep(players)});
    ASSERT_EQ(GAME_CONFIG->tickPlayers->length, 2);
    EXPECT_EQ(GAME_CONFIG->tickPlayers->data[1], obj(player));
    EXPECT_EQ(sys(0x3418, {0}), 0);
    EXPECT_NE(sys(0x3418, {1}), 0);
    sys(0x3422, {1});
    EXPECT_EQ(GAME_CONFIG->spareFlag, 1);
}

}  // namespace

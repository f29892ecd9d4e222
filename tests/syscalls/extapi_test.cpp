// The native service layer: private data files saved, loaded and deleted
// with the shipped-folder fallback, refused names, an unwritable folder,
// the random span, and the calls that need a game main object.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/services_env.h"
#include "kavro/resource/resourcemanager.h"
#include "kavro/ua/uasegment.h"
#include "syscalls/extapi.h"
#include "lib/file.h"
#include "lib/services.h"
#include "tests/syscalls/datafolder_fixture.h"

namespace {

// Calls the extapi functions directly, without a script, and compares their answers with what lies
// in the fixture's two folders. A load looks in the writable folder, then in the shipped one, then
// asks the package reader, while a save or delete leaves the shipped copy alone. The functions do
// not take over the strings and byte arrays passed to them, so the tests free these after the
// call. The last test leaves files aside and runs the remaining calls first without a game and
// then with one.
class Extapi : public DataFolderTest {
protected:
    Extapi() : DataFolderTest("extapi") {}
};

// Owns its string for one scope, so a failed ASSERT that leaves the test early still releases it.
// It must not be copied, as both copies would free the same string.
struct Text {
    explicit Text(const char* t) : s(string_create4(t)) {}
    ~Text() { object_free(&s->head); }
    _wstring* s;
};

// The array is exactly as long as the string, with no terminator added, and the caller has to free
// it.
_bytearr* bytes(const std::string& s) {
    _bytearr* b = bytearr_create(static_cast<int>(s.size()));
    std::copy(s.begin(), s.end(), reinterpret_cast<char*>(b->data));
    return b;
}

TEST_F(Extapi, SavedLoadedAndDeletedWithTheShippedFallback) {
    Text slot("slot");
    _bytearr* data = bytes("saved bytes");
    EXPECT_EQ(extapi_SaveFile(slot.s, data), 1);
    object_free(&data->head);
    EXPECT_EQ(read_file(writable_ + "slot.dat"), "saved bytes") << "the file is slot.dat in the writable folder";
    EXPECT_EQ(bytes_text(extapi_LoadFile(slot.s)), "saved bytes");

    write_file(shipped_ + "save1.dat", "shipped");
    Text save1("save1");
    EXPECT_EQ(bytes_text(extapi_LoadFile(save1.s)), "shipped") << "only in the shipped folder";
    _bytearr* mine = bytes("mine");
    EXPECT_EQ(extapi_SaveFile(save1.s, mine), 1);
    object_free(&mine->head);
    EXPECT_EQ(bytes_text(extapi_LoadFile(save1.s)), "mine") << "the saved bytes win";
    // Takes away the saved copy only, which lets the shipped bytes show through again. slot has no
    // shipped copy, so after its deletion nothing is left to load.
    extapi_DeleteFile(save1.s);
    EXPECT_EQ(bytes_text(extapi_LoadFile(save1.s)), "shipped");
    extapi_DeleteFile(slot.s);
    EXPECT_EQ(bytes_text(extapi_LoadFile(slot.s)), "<null>");

    Text path("slot");
    // The path functions add no .dat, unlike save and load. Neither folder holds a file called
    // slot at this point, and the path to read then points into the shipped folder.
    _wstring* r = extapi_GetAbsolutePathToRead(path.s);
    _wstring* w = extapi_GetAbsolutePathToWrite(path.s);
    EXPECT_EQ(text_of(r), shipped_ + "slot");
    EXPECT_EQ(text_of(w), writable_ + "slot");
    object_free(reinterpret_cast<_object*>(r));
    object_free(reinterpret_cast<_object*>(w));
}

std::string g_packagePath;

// Notes the path it was asked for and knows a single entry. The length is tested first because
// size() - 9 would wrap around for a shorter path and make substr throw; 9 is the length of
// /pack.dat.
_bytearr* package_file(_wstring* path) {
    g_packagePath = text_of(path);
    return g_packagePath.size() >= 9 && g_packagePath.substr(g_packagePath.size() - 9) == "/pack.dat" ? bytes("packed")
                                                                                                     : nullptr;
}

TEST_F(Extapi, AFileInNeitherFolderIsReadFromThePackage) {
    SERVICES_ENV_CHANGE(lib, [](LibServices& s) { s.readPackageFile = package_file; });
    Text name("pack");
    EXPECT_EQ(bytes_text(extapi_LoadFile(name.s)), "packed");
    EXPECT_EQ(g_packagePath, shipped_ + "pack.dat") << "the shipped folder's path, inside the package";
    Text other("none");
    EXPECT_EQ(bytes_text(extapi_LoadFile(other.s)), "<null>");
}

TEST_F(Extapi, NamesThatLeaveTheFolderAreRefused) {
    // Two decoys. From the writable folder ../x leads to this first file, and a load that merely
    // cut the name down to x would find the second, so either mistake shows up as text where null
    // is expected.
    write_file(root_ + "/x.dat", "outside");
    write_file(shipped_ + "x.dat", "inside");
    for (const char* bad : {"../x", "a/b", "..", ".hidden", "a\\b", ""}) {
        Text name(bad);
        _bytearr* data = bytes("evil");
        EXPECT_EQ(extapi_SaveFile(name.s, data), 0) << bad;
        object_free(&data->head);
        EXPECT_EQ(bytes_text(extapi_LoadFile(name.s)), "<null>") << bad;
        extapi_DeleteFile(name.s);
    }
    EXPECT_EQ(read_file(root_ + "/x.dat"), "outside") << "nothing outside was written or deleted";
    _bytearr* data = bytes("d");
    EXPECT_EQ(extapi_SaveFile(nullptr, data), 0);
    object_free(&data->head);
}

TEST_F(Extapi, AnUnwritableFolderMakesSaveAnswerZero) {
    Text name("slot");
    _bytearr* old = bytes("old");
    ASSERT_EQ(extapi_SaveFile(name.s, old), 1);
    object_free(&old->head);
    _bytearr* data = bytes("new");
    // Root is not bound by folder permissions, so this part would prove nothing there and is left
    // out.
    if (geteuid() != 0) {
        // Mode 0500 forbids new entries in the folder but not writing to a file already in it. A
        // save that rewrote slot.dat in place would therefore succeed; the 0 expected here relies
        // on the save needing a new entry.
        chmod((root_ + "/private").c_str(), 0500);
        EXPECT_EQ(extapi_SaveFile(name.s, data), 0);
        EXPECT_EQ(bytes_text(extapi_LoadFile(name.s)), "old") << "the old contents stay whole";
        chmod((root_ + "/private").c_str(), 0700);
    }
    // A folder that cannot hold files, whoever runs the test: a plain file.
    write_file(root_ + "/plainfile", "x");
    object_free(reinterpret_cast<_object*>(rm_->writableFolder));
    // A path that runs through a plain file cannot be opened by any user, root included.
    rm_->writableFolder = string_create4((root_ + "/plainfile/").c_str());
    EXPECT_EQ(extapi_SaveFile(name.s, data), 0);
    object_free(&data->head);
    EXPECT_EQ(read_file(root_ + "/plainfile"), "x");
}

TEST_F(Extapi, RandomSpanAndTheGameMainObject) {
    // The upper end is left out, so the span from 5 to 6 holds only 5.
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(extapi_getNextRnd(5, 6), 5);
    // An empty span answers its lower end; a remainder taken by its width would divide by zero.
    EXPECT_EQ(extapi_getNextRnd(9, 9), 9);
    for (int i = 0; i < 200; ++i) {
        // The width is 4,000,000,000, more than the 2,147,483,647 an int can hold.
        int r = extapi_getNextRnd(-2000000000, 2000000000);
        EXPECT_GE(r, -2000000000) << "the span is taken in 64 bits";
        EXPECT_LT(r, 2000000000);
    }
    // These run before make_game and pin down the answers given without a game. NoKeyPressed is 0
    // here, but 1 once a game exists and no key is down.
    EXPECT_EQ(extapi_SendRequest(nullptr), -1);
    EXPECT_EQ(extapi_GetNextSegment(), nullptr);
    EXPECT_EQ(extapi_NoKeyPressed(), 0);
    EXPECT_EQ(extapi_IsIapConnected(), 1);
    EXPECT_EQ(extapi_multiKeyCheck(), 0);
    TestGame* game = make_game();
    game->frameCounter = 12;
    EXPECT_EQ(extapi_get_GameMain_tick(), 12);
    EXPECT_EQ(extapi_NoKeyPressed(), 1);
    extapi_ForceKeyPressed(4);
    // The forced key is copied from the live state into the snapshot by hand, as no frame runs
    // here to do it.
    game->keySnapshot[0] = game->keyState[0];
    EXPECT_EQ(extapi_KeyPressed(4, 1), 1);
    EXPECT_EQ(extapi_KeyPressed(4, 0), 0) << "consumed";
    _UASegment* seg = UASegment_create1(3);
    EXPECT_EQ(extapi_SendRequest(seg), -1) << "no connection stack: nothing sent";
    // The segment was not sent, so it is still the test's to free.
    object_free(reinterpret_cast<_object*>(seg));
}

}  // namespace

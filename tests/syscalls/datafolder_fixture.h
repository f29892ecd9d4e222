// A script-call test with a resource manager over two fresh folders of its
// own: the writable (private) one and the shipped one, removed afterwards.
// The file and native-service tests use it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "kavro/resource/resourcemanager.h"
#include "tests/syscalls/syscall_fixture.h"

// Gives a test its own folder, named after the prefix, the process id and the running test, and
// points a new ResourceManager at two subfolders of it. SetUp runs the base set-up first and
// TearDown runs the base one last, so a derived class that overrides either has to call it. The
// paths in writable_ and shipped_ end in a slash, so a file name can be appended directly.
class DataFolderTest : public SyscallTest {
protected:
    explicit DataFolderTest(const char* prefix) : prefix_(prefix) {}

    void SetUp() override {
        SyscallTest::SetUp();
        root_ = std::string(KAVRO_TEST_OUTPUT) + "/" + prefix_ + "_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // mkdir creates one level at a time, so the parent comes first; its error when the folder
        // already exists is ignored.
        mkdir(KAVRO_TEST_OUTPUT, 0700);
        make_dir(root_);
        writable_ = make_dir(root_ + "/private") + "/";
        shipped_ = make_dir(root_ + "/shipped") + "/";
        rm_ = new ResourceManager();
        // The manager already holds folder strings, which are released before the assignments
        // below overwrite the pointers.
        object_free(reinterpret_cast<_object*>(rm_->writableFolder));
        object_free(reinterpret_cast<_object*>(rm_->shippedFolder));
        rm_->writableFolder = string_create4(writable_.c_str());
        rm_->shippedFolder = string_create4(shipped_.c_str());
    }
    void TearDown() override {
        delete rm_;
        // A test may have left the folder at mode 0500, in which rm could not unlink files.
        chmod((root_ + "/private").c_str(), 0700);
        std::string cmd = "rm -rf '" + root_ + "'";
        (void)!system(cmd.c_str());
        SyscallTest::TearDown();
    }

    static std::string make_dir(const std::string& path) {
        mkdir(path.c_str(), 0700);
        return path;
    }
    static void write_file(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string read_file(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    // Uses up the reference it is given, so a load result can be passed straight in; null becomes
    // a marker text.
    static std::string bytes_text(_bytearr* b) {
        std::string s = b ? std::string(reinterpret_cast<char*>(b->data), b->length) : "<null>";
        object_free(reinterpret_cast<_object*>(b));
        return s;
    }

    const char* prefix_;
    std::string root_, writable_, shipped_;
    ResourceManager* rm_ = nullptr;
};

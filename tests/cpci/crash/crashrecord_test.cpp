// test-links: cpci/threads cpci/hostcall cpci/crash
// The crash record and the crash handler: the record's exact bytes, its
// bounds, and child processes that really crash (a fault, an abort) and
// leave a record beside a dump; a signal the previous handler takes is not
// a crash.
#include "cpci/crash/crashrecord.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cpci/crash/crashhandler.h"
#include "cpci/threads/thread.h"
#include "cpci/hostcall/hoststate.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}


// The record as its fields say it should be.
Bytes expected_record(const std::string& dumpName, const std::string& script, uint32_t eip, uint32_t vm,
                      const std::string& start) {
    Bytes b = {0, 0, 0, 2};
    auto u16 = [&](size_t v) {
        b.push_back(static_cast<uint8_t>(v >> 8));
        b.push_back(static_cast<uint8_t>(v));
    };
    auto u32 = [&](uint32_t v) {
        u16(v >> 16);
        u16(v & 0xFFFF);
    };
    auto text = [&](const std::string& s) {
        u16(s.size());
        b.insert(b.end(), s.begin(), s.end());
    };
    text(dumpName);
    text(script);
    u32(eip);
    u32(vm);
    u32(0);
    text(start);
    return b;
}

class CrashRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kavro-crash-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        std::memset(scriptName, 0, sizeof scriptName);
        scriptEip = scriptCurVm = scriptFuncID = 0;
        std::snprintf(datetimeRecord, sizeof datetimeRecord, "%s", "2024-01-02 03:04:05");
        ASSERT_TRUE(crash_record_set_folder(folder.c_str()));
    }
    void TearDown() override {
        if (DIR* d = opendir(folder.c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.')
                    unlink((folder + "/" + e->d_name).c_str());
            closedir(d);
        }
        rmdir(folder.c_str());
        crash_record_set_folder(nullptr);
    }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        if (DIR* d = opendir(folder.c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.')
                    names.push_back(e->d_name);
            closedir(d);
        }
        return names;
    }
    std::string record() const { return folder + "/dumpFile.dat"; }
    std::string folder;
};

TEST_F(CrashRecordTest, TheRecordOfAScriptCrash) {
    std::snprintf(scriptName, sizeof scriptName, "%s", "zelbar_world");
    scriptEip = 0x1234;
    scriptCurVm = 7;
    CrashDumpDescriptor descriptor(folder.c_str());
    ASSERT_TRUE(descriptor.SetFileName("abc.dmp"));
    EXPECT_TRUE(DumpCallback(descriptor, nullptr, true));
    const Bytes expected = {0, 0, 0, 2, 0, 3, 'a', 'b', 'c', 0, 0x0C, 'z', 'e', 'l', 'b', 'a', 'r', '_', 'w', 'o',
                            'r', 'l', 'd', 0, 0, 0x12, 0x34, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0x13, '2', '0', '2', '4',
                            '-', '0', '1', '-', '0', '2', ' ', '0', '3', ':', '0', '4', ':', '0', '5'};
    EXPECT_EQ(read_file(record()), expected);
    EXPECT_EQ(std::string(crash_record_path()), record());
}

TEST_F(CrashRecordTest, FieldBoundsAndTheSucceededFlag) {
    CrashDumpDescriptor descriptor(folder.c_str());
    ASSERT_TRUE(descriptor.SetFileName("x.dmp"));
    // Before any script ran the script name is empty; the flag comes back.
    EXPECT_FALSE(DumpCallback(descriptor, nullptr, false));
    EXPECT_EQ(read_file(record()), expected_record("x", "", 0, 0, "2024-01-02 03:04:05"));

    // A script name filling its whole buffer (no terminator) is measured
    // within the buffer; a dump name shorter than its extension gives 0.
    std::memset(scriptName, 'q', sizeof scriptName);
    std::memset(datetimeRecord, 0, sizeof datetimeRecord);
    ASSERT_TRUE(descriptor.SetFileName("ab"));
    EXPECT_TRUE(DumpCallback(descriptor, nullptr, true));
    EXPECT_EQ(read_file(record()), expected_record("", std::string(kScriptNameSize, 'q'), 0, 0, ""));
    std::memset(scriptName, 0, sizeof scriptName);
}

TEST_F(CrashRecordTest, AFolderTooLongForTheRecordWritesNothing) {
    std::string deep = folder + "/" + std::string(400, 'd');
    EXPECT_FALSE(crash_record_set_folder(deep.c_str()));
    EXPECT_STREQ(crash_record_path(), "");
    CrashDumpDescriptor descriptor(folder.c_str());
    ASSERT_TRUE(descriptor.SetFileName("x.dmp"));
    EXPECT_TRUE(DumpCallback(descriptor, nullptr, true));
    EXPECT_TRUE(files().empty());
    std::string exact(kDumpDataSize - 14, 'e');
    EXPECT_TRUE(crash_record_set_folder(exact.c_str())) << "386 bytes leave room for the name";
    EXPECT_FALSE(crash_record_set_folder((exact + "e").c_str()));
}

// Runs body in a child process with the handler installed over the default
// dispositions (the sanitizers' own handlers would otherwise take the
// signal first, as a Java VM's would); returns the wait status.
template <typename Body>
int run_crashing_child(const std::string& folder, Body body, const char* dumpName = nullptr) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        for (int s : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP})
            signal(s, SIG_DFL);
        crash_record_set_folder(folder.c_str());
        CrashDumpDescriptor descriptor(folder.c_str());
        if (dumpName)
            descriptor.UseFixedName(dumpName);
        CrashHandler handler(descriptor, nullptr, DumpCallback, nullptr, true, -1);
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// The dump's name and its header fields.
void check_dump(const std::vector<std::string>& names, const std::string& folder, int signal,
                std::string* dumpStem) {
    std::string dump;
    for (const std::string& n : names)
        if (n != "dumpFile.dat")
            dump = n;
    ASSERT_EQ(names.size(), 2u) << "the record and one dump";
    ASSERT_GT(dump.size(), 4u);
    EXPECT_EQ(dump.substr(dump.size() - 4), ".dmp");
    Bytes d = read_file(folder + "/" + dump);
    ASSERT_GE(d.size(), 36u);
    EXPECT_EQ(std::string(d.begin(), d.begin() + 4), "KDMP");
    EXPECT_EQ(d[11], signal);
    *dumpStem = dump.substr(0, dump.size() - 4);
}

// The record's example, from a process that really faults.
TEST_F(CrashRecordTest, AFaultingChildLeavesTheRecordBesideADump) {
    int status = run_crashing_child(
        folder,
        [] {
        std::snprintf(scriptName, sizeof scriptName, "%s", "zelbar_world");
        scriptEip = 0x1234;
        scriptCurVm = 7;
        // What a signal handler sees of the stores above is complete.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        volatile int* nowhere = nullptr;
        *nowhere = 1;
        },
        "abc.dmp");
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV) << "the process still dies of its fault";
    std::string stem;
    check_dump(files(), folder, SIGSEGV, &stem);
    EXPECT_EQ(stem, "abc");
    const Bytes example = {0, 0, 0, 2, 0, 3, 'a', 'b', 'c', 0, 0x0C, 'z', 'e', 'l', 'b', 'a', 'r', '_', 'w', 'o',
                           'r', 'l', 'd', 0, 0, 0x12, 0x34, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0x13, '2', '0', '2', '4',
                           '-', '0', '1', '-', '0', '2', ' ', '0', '3', ':', '0', '4', ':', '0', '5'};
    EXPECT_EQ(read_file(record()), example);
}

TEST_F(CrashRecordTest, DumpsAreNamedAfterTheProcessAndTheSignal) {
    int status = run_crashing_child(folder, [] { raise(SIGBUS); });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGBUS);
    std::string stem;
    check_dump(files(), folder, SIGBUS, &stem);
    EXPECT_EQ(stem.rfind("crash-", 0), 0u) << stem;
    const std::string suffix = "-" + std::to_string(SIGBUS);
    EXPECT_EQ(stem.substr(stem.size() - suffix.size()), suffix);
    EXPECT_EQ(read_file(record()), expected_record(stem, "", 0, 0, "2024-01-02 03:04:05"));
}

TEST_F(CrashRecordTest, AnAbortBeforeAnyScriptRan) {
    int status = run_crashing_child(folder, [] { abort(); });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    std::string stem;
    check_dump(files(), folder, SIGABRT, &stem);
    EXPECT_EQ(read_file(record()), expected_record(stem, "", 0, 0, "2024-01-02 03:04:05"));
}

// Recursion that the optimiser cannot turn into a loop: each frame keeps a
// buffer that the next call reads. It stops only at a depth no stack has.
volatile long g_depthLimit = 1L << 40;
int overflow_stack(volatile char* above, long depth = 0) {
    volatile char frame[512];
    frame[0] = above ? above[0] : 1;
    if (depth >= g_depthLimit)
        return frame[0];
    return overflow_stack(frame, depth + 1) + frame[1];
}

void* overflow_thread(void*) {
    overflow_stack(nullptr);
    return nullptr;
}

void* host_thread_overflow(void*) {
    // A thread the host made, as the bridge sees it first.
    thread_prepare_signal_stack();
    overflow_stack(nullptr);
    return nullptr;
}

// Each way a process can die in the engine: the record beside a dump, and
// death by the signal taken, even where returning from the handler would let
// the process run on (a trap returns after its int3).
TEST_F(CrashRecordTest, EveryCrashEndsTheProcessOfItsSignalAfterTheRecord) {
    struct Crash {
        const char* what;
        void (*body)();
        int signal;
    };
    const Crash crashes[] = {
        {"int3", [] { __asm__ volatile("int3"); }, SIGTRAP},
        {"a trap sent by another process", [] { kill(getpid(), SIGTRAP); }, SIGTRAP},
        {"abort", [] { abort(); }, SIGABRT},
        {"stack overflow on an engine thread",
         [] {
             CRuKThread thread(nullptr, overflow_thread, nullptr);
             thread.Resume();
             thread.Join();
         },
         SIGSEGV},
        {"stack overflow on a host thread",
         [] {
             pthread_t handle;
             pthread_create(&handle, nullptr, host_thread_overflow, nullptr);
             pthread_join(handle, nullptr);
         },
         SIGSEGV},
    };
    for (const Crash& c : crashes) {
        SCOPED_TRACE(c.what);
        int status = run_crashing_child(folder, c.body);
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);
        std::string stem;
        check_dump(files(), folder, c.signal, &stem);
        EXPECT_EQ(read_file(record()), expected_record(stem, "", 0, 0, "2024-01-02 03:04:05"));
        TearDown();
        SetUp();
    }
}

volatile sig_atomic_t g_previousTook = 0;
void previous_trap_handler(int) { g_previousTook = g_previousTook + 1; }

TEST_F(CrashRecordTest, ASignalThePreviousHandlerTakesIsNoCrash) {
    int status = 0;
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        struct sigaction previous {};
        previous.sa_handler = previous_trap_handler;
        sigemptyset(&previous.sa_mask);
        sigaction(SIGTRAP, &previous, nullptr);
        crash_record_set_folder(folder.c_str());
        {
            CrashHandler handler(CrashDumpDescriptor(folder.c_str()), nullptr, DumpCallback, nullptr, true, -1);
            raise(SIGTRAP);
            raise(SIGTRAP);
        }
        // With the handler gone the previous one is back in place.
        raise(SIGTRAP);
        _exit(g_previousTook == 3 ? 0 : 10 + g_previousTook);
    }
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(files().empty()) << "no dump, no record";
}

TEST_F(CrashRecordTest, ADumpOnRequestRunsTheCallback) {
    CrashHandler handler(CrashDumpDescriptor(folder.c_str()), nullptr, DumpCallback, nullptr, false, -1);
    EXPECT_EQ(CrashHandler::Installed(), nullptr) << "handlers not installed";
    EXPECT_TRUE(handler.WriteDumpNow());
    std::string stem;
    check_dump(files(), folder, 0, &stem);
}

}  // namespace

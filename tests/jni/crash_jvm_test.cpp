// test-labels: jvm
// Crashes inside a Java VM's process: each child starts a VM, installs the
// crash handler over the VM's own handlers as the bridge does, then dies by
// a trap, an abort or a stack overflow on an engine thread. Each leaves the
// record beside a dump and ends of the signal its dump names, instead of
// running on with the handlers gone.
#include <jni.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cpci/crash/crashhandler.h"
#include "cpci/crash/crashrecord.h"
#include "cpci/threads/thread.h"

namespace {

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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

bool start_java_vm(const std::string& errorFile) {
    std::string error = "-XX:ErrorFile=" + errorFile;
    JavaVMOption options[3];
    options[0].optionString = const_cast<char*>("-Djava.awt.headless=true");
    options[1].optionString = const_cast<char*>(error.c_str());
    options[2].optionString = const_cast<char*>("-XX:-UsePerfData");
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_6;
    args.nOptions = 3;
    args.options = options;
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    return JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&env), &args) == JNI_OK;
}

class CrashInJvmTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kavro-jvmcrash-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        errorFile = folder + ".hs_err";
    }
    void TearDown() override {
        for (const std::string& n : files())
            unlink((folder + "/" + n).c_str());
        rmdir(folder.c_str());
        unlink(errorFile.c_str());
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
    // The child's wait status; it exits 3 when the VM did not start.
    int run_child(void (*body)()) {
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            if (!start_java_vm(errorFile))
                _exit(3);
            crash_record_set_folder(folder.c_str());
            CrashHandler handler(CrashDumpDescriptor(folder.c_str()), nullptr, DumpCallback, nullptr, true, -1);
            body();
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    }
    std::string folder;
    std::string errorFile;
};

TEST_F(CrashInJvmTest, EachCrashLeavesTheRecordAndEndsOfItsSignal) {
    struct Crash {
        const char* what;
        void (*body)();
        int signal;  // 0: whatever signal the dump names
    };
    const Crash crashes[] = {
        {"int3", [] { __asm__ volatile("int3"); }, SIGTRAP},
        {"abort", [] { abort(); }, SIGABRT},
        // The VM sees the fault first and, finding it is not its own, ends
        // the process by an abort of its own: that is what the dump names.
        {"stack overflow on an engine thread",
         [] {
             CRuKThread thread(nullptr, overflow_thread, nullptr);
             thread.Resume();
             thread.Join();
         },
         0},
    };
    for (const Crash& c : crashes) {
        SCOPED_TRACE(c.what);
        int status = run_child(c.body);
        ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "no Java VM";
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        std::vector<std::string> names = files();
        std::string dump;
        bool record = false;
        for (const std::string& n : names) {
            if (n == "dumpFile.dat")
                record = true;
            else
                dump = n;
        }
        EXPECT_TRUE(record) << "the crash record";
        ASSERT_FALSE(dump.empty()) << "a dump";
        std::vector<uint8_t> d = read_file(folder + "/" + dump);
        ASSERT_GE(d.size(), 36u);
        EXPECT_EQ(std::string(d.begin(), d.begin() + 4), "KDMP");
        EXPECT_EQ(WTERMSIG(status), d[11]) << "the process ends of the signal its dump names";
        if (c.signal) {
            EXPECT_EQ(WTERMSIG(status), c.signal);
        }
        TearDown();
        SetUp();
    }
}

}  // namespace

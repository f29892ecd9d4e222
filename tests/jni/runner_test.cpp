// test-labels: jvm gl
// The desktop host's runner inside a checked Java VM: it loads the shared
// library itself (System.load), drives the lifecycle with loop steps on its
// GL thread and scripted input from another thread, and writes the chosen
// frame to a PNG of the surface's size.
#include <jni.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/jni/jvm_env.h"

namespace {

class RunnerEnvironment : public ::testing::Environment {
public:
    void SetUp() override { jvmtest::start_vm(jvmtest::host_classes()); }
};
const auto* g_environment = ::testing::AddGlobalTestEnvironment(new RunnerEnvironment());

class RunnerTest : public jvmtest::JvmTest {
protected:
    jobject file(const std::string& path) {
        jclass fileClass = cls("java/io/File");
        jmethodID make = e->GetMethodID(fileClass, "<init>", "(Ljava/lang/String;)V");
        jstring p = str(path.c_str());
        jobject f = e->NewObject(fileClass, make, p);
        check("new File");
        e->DeleteLocalRef(p);
        e->DeleteLocalRef(fileClass);
        return f;
    }
};

uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
           static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

TEST_F(RunnerTest, RunsTheLifecycleAndWritesTheChosenFrame) {
    const std::string out = std::string(KAVRO_TEST_OUTPUT) + "/runner";
    const std::string png = out + "/step3.png";
    std::remove(png.c_str());
    jclass runner = cls("com/ruk/host/Runner");
    jmethodID run = staticMethod(runner, "run", "(Ljava/io/File;Ljava/io/File;Ljava/io/File;DIILjava/io/File;J)I");
    jint status = e->CallStaticIntMethod(runner, run, file(std::string(KAVRO_BINARY_DIR) + "/libkavro_d.so"),
                                         file(std::string(KAVRO_BINARY_DIR) + "/host/libkavro_hostgl.so"), file(out),
                                         0.4, 320, 200, file(png), static_cast<jlong>(3));
    check("Runner.run");
    EXPECT_EQ(status, 0);

    std::ifstream in(png, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 24u) << png;
    EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG");
    EXPECT_EQ(be32(bytes, 16), 320u);
    EXPECT_EQ(be32(bytes, 20), 200u);

    // The start-up reports reached the host in order, and nothing failed to
    // arrive from the input thread.
    std::vector<std::string> reports = calls("PartnerCall.thirdPartyInvoke(SendUserReport,");
    ASSERT_EQ(reports.size(), 10u);
    EXPECT_EQ(reports.front(), "PartnerCall.thirdPartyInvoke(SendUserReport,-100)");
    EXPECT_EQ(reports.back(), "PartnerCall.thirdPartyInvoke(SendUserReport,-1)");
    EXPECT_TRUE(calls("HostThreads.failed").empty());
}

}  // namespace

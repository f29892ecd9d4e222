// The drawing tests' comparison helper: tolerance per channel, the images it
// writes on failure, PNG files and goldens.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/gl_harness.h"

namespace {

using kavro_test::RgbaImage;
using kavro_test::rgba;

std::string scratch() { return std::string(KAVRO_TEST_OUTPUT) + "/harness-scratch"; }

// Names the folder as suite.test, such as
// ImageCompare.AFailureWritesActualExpectedAndDifferenceImages, where the comparison leaves its
// images. Call it only from a running test: current_test_info() is null outside one.
std::string case_folder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return scratch() + "/" + info->test_suite_name() + "." + info->name();
}

TEST(ImageCompare, ToleranceAppliesToEachChannel) {
    RgbaImage expected(3, 2, rgba(100, 100, 100, 100));
    struct Case {
        uint32_t pixel;
        int tolerance;
        bool match;
    };
    // Every expected channel is 100. The second case is off by 2 in red and in green yet passes at
    // tolerance 2, so differences are not summed across channels. Being off by 3 fails, in alpha
    // as well as in red.
    const Case cases[] = {
        {rgba(100, 100, 100, 100), 0, true},  {rgba(102, 98, 100, 100), 2, true},
        {rgba(103, 100, 100, 100), 2, false}, {rgba(100, 100, 100, 97), 2, false},
        {rgba(100, 100, 255, 100), 254, true},
    };
    for (const Case& c : cases) {
        RgbaImage actual = expected;
        // (2, 1) is the last pixel of the 3x2 image, so a comparison that stopped early would miss
        // it.
        actual.set(2, 1, c.pixel);
        EXPECT_EQ(static_cast<bool>(kavro_test::ImagesMatchIn(scratch(), actual, expected, c.tolerance, "t")), c.match)
            << std::hex << c.pixel << " tolerance " << std::dec << c.tolerance;
    }
}

TEST(ImageCompare, AFailureWritesActualExpectedAndDifferenceImages) {
    // Clears images left by an earlier run, so the reads below can only find what this comparison
    // writes.
    std::filesystem::remove_all(case_folder());
    RgbaImage expected(4, 4, rgba(0, 0, 200));
    RgbaImage actual = expected;
    actual.set(1, 2, rgba(0, 0, 0));
    auto result = kavro_test::ImagesMatchIn(scratch(), actual, expected, 3, "scene");
    ASSERT_FALSE(result);
    EXPECT_NE(std::string(result.message()).find("1 pixels differ"), std::string::npos) << result.message();
    EXPECT_NE(std::string(result.message()).find("(1, 2)"), std::string::npos) << result.message();

    RgbaImage written, diff;
    ASSERT_TRUE(kavro_test::png_read(case_folder() + "/scene.actual.png", &written));
    EXPECT_EQ(written.bytes, actual.bytes);
    ASSERT_TRUE(kavro_test::png_read(case_folder() + "/scene.expected.png", &written));
    EXPECT_EQ(written.bytes, expected.bytes);
    ASSERT_TRUE(kavro_test::png_read(case_folder() + "/scene.diff.png", &diff));
    EXPECT_EQ(diff.at(1, 2), rgba(255, 0, 0));
    // A matching pixel appears in the difference image at a quarter of its brightness, blue 200
    // becoming 50, so the red mark stands out.
    EXPECT_EQ(diff.at(0, 0), rgba(0, 0, 50));
}

TEST(ImageCompare, DifferentSizesNeverMatch) {
    // Both images hold six pixels and tolerance 255 allows any channel difference, so only the
    // dimensions can make this fail.
    EXPECT_FALSE(kavro_test::ImagesMatchIn(scratch(), RgbaImage(2, 3), RgbaImage(3, 2), 255, "size"));
}

TEST(ImageCompare, GoldensAreReadFromTheSourceTree) {
    RgbaImage image(5, 3, rgba(1, 2, 3, 4));
    image.set(4, 2, rgba(250, 0, 7, 255));
    const std::string relative = "golden/probe.png";
    ASSERT_TRUE(kavro_test::png_write(scratch() + "/" + relative, image));
    // The scratch folder is passed for both roots, so the probe golden never has to exist in the
    // real source tree.
    EXPECT_TRUE(kavro_test::MatchesGoldenIn(scratch(), scratch(), image, relative, 0));
    RgbaImage other = image;
    other.set(0, 0, rgba(9, 9, 9, 9));
    EXPECT_FALSE(kavro_test::MatchesGoldenIn(scratch(), scratch(), other, relative, 0));
    EXPECT_FALSE(kavro_test::MatchesGoldenIn(scratch(), scratch(), image, "golden/missing.png", 0));
}

TEST(PngFiles, RoundTripKeepsEveryByteAndAMissingFileReadsNothing) {
    RgbaImage image(7, 5);
    // The largest i is 34, giving (238, 221, 102, 170), so no channel overflows a byte. Pixel 0
    // has alpha 0 but green 255, which catches colour lost under transparency.
    for (int i = 0; i < 35; ++i)
        image.set(i % 7, i / 7, rgba(i * 7, 255 - i, i * 3, i * 5));
    const std::string path = scratch() + "/roundtrip.png";
    ASSERT_TRUE(kavro_test::png_write(path, image));
    RgbaImage back;
    ASSERT_TRUE(kavro_test::png_read(path, &back));
    EXPECT_EQ(back.width, 7);
    EXPECT_EQ(back.height, 5);
    EXPECT_EQ(back.bytes, image.bytes);
    EXPECT_FALSE(kavro_test::png_read(scratch() + "/absent.png", &back));
    // The failed read must leave the earlier image in place.
    EXPECT_EQ(back.width, 7);
}

}  // namespace

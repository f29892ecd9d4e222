// test-links: cpci/host render render/graphic
// Host text bitmaps copied into the shared text context without a Java VM
// (the context is then the deterministic stand-in): every copy is cut to
// the bitmap, the delivered bytes and the announced size, and non-positive
// or overflowing sizes write nothing outside it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/graphic/graphic.h"
#include "cpci/host/hosttext.h"
#include "render/GLGraphics.h"

namespace {

class HostTextDeliverTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous = CGLGraphics::gc;
        CGLGraphics::gc = graphic_create_for(nullptr, 48, 48, 0, 0);
        gc = graphic_text_context(CGLGraphics::gc);
        ASSERT_NE(gc, nullptr);
    }
    void TearDown() override {
        graphic_destroy(CGLGraphics::gc);
        CGLGraphics::gc = previous;
    }
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(gc->GetBitmapDataAddress()); }

    _graphic* previous = nullptr;
    CTextRasteriser* gc = nullptr;
};

TEST_F(HostTextDeliverTest, CopiesAreCutToTheBitmapTheBytesAndTheSize) {
    constexpr int kBitmap = 48 * 48 * 4;
    struct Case {
        int width, height, delivered;
        int copied;   // bytes taken from the delivery
        int cleared;  // bytes cleared (copied ones included)
    } cases[] = {
        {48, 48, kBitmap, kBitmap, kBitmap},
        {100, 100, 100 * 100 * 4, kBitmap, kBitmap},
        {48, 48, 100, 100, kBitmap},
        {2, 3, 24, 24, 24},
        {2, 3, 1000, 24, 24},
        {65536, 65536, 64, 64, kBitmap},
        {0, 48, 64, 0, 0},
        {48, 0, 64, 0, 0},
        {-1, 48, 64, 0, 0},
        {48, -1, 64, 0, 0},
        {48, 48, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::memset(bytes(), 0xEE, kBitmap);
        std::vector<int8_t> delivery(static_cast<size_t>(c.delivered > 0 ? c.delivered : 1), 0x21);
        EXPECT_EQ(host_text_deliver(c.width, c.height, delivery.data(), c.delivered), c.copied)
            << c.width << "x" << c.height << " " << c.delivered;
        for (int i = 0; i < kBitmap; ++i) {
            const int expected = i < c.copied ? 0x21 : i < c.cleared ? 0 : 0xEE;
            ASSERT_EQ(bytes()[i], expected) << c.width << "x" << c.height << " " << c.delivered << " at " << i;
        }
    }
    EXPECT_EQ(host_text_deliver(48, 48, nullptr, 64), 0);
}

TEST(HostTextDeliver, WithoutASharedContextNothingIsWritten) {
    _graphic* previous = CGLGraphics::gc;
    CGLGraphics::gc = nullptr;
    int8_t b[16] = {};
    EXPECT_EQ(host_text_deliver(2, 2, b, 16), 0);
    CGLGraphics::gc = previous;
}

}  // namespace

/*
 * Checks that a control writer fills a block with rounded bytes on its first call, then marks
 * unchanged parameters with 255 and returns whether anything changed.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "lv2/control_bytes.h"

namespace {

using namespace morvane;

struct Controls {
    float values[params::kParameterCount] = {64, 0, 64, 64, 86, 120, 83, 64, 56, 99, 27};
    const float* pointers[params::kParameterCount];
    // The lambda takes each value by reference, so the pointers aim into this object's own array
    // and later writes to values are seen through them.
    Controls() { std::transform(std::begin(values), std::end(values), pointers, [](const float& v) { return &v; }); }
};

std::vector<int> bytesOf(const params::ParameterBlock& block) { return {std::begin(block.bytes), std::end(block.bytes)}; }

TEST(SentBytes, SendsEverythingFirstThenOnlyWhatChanged)
{
    Controls c;
    lv2::SentBytes sent;
    params::ParameterBlock block;
    EXPECT_TRUE(sent.writeChanges(c.pointers, block));
    EXPECT_EQ(bytesOf(block), (std::vector<int>{64, 0, 64, 64, 86, 120, 83, 64, 56, 99, 27}));

    EXPECT_FALSE(sent.writeChanges(c.pointers, block));
    EXPECT_EQ(bytesOf(block), std::vector<int>(11, 255));

    c.values[params::kRelease] = 30.2f;  // rounds to 30
    c.values[params::kTC1a] = 86.3f;     // still byte 86: no change
    EXPECT_TRUE(sent.writeChanges(c.pointers, block));
    EXPECT_EQ(bytesOf(block), (std::vector<int>{255, 255, 255, 30, 255, 255, 255, 255, 255, 255, 255}));

    // Forgetting makes the next call send all eleven bytes again, with the current 30 for Release
    // rather than the initial 64.
    sent.forget();
    EXPECT_TRUE(sent.writeChanges(c.pointers, block));
    EXPECT_EQ(bytesOf(block), (std::vector<int>{64, 0, 64, 30, 86, 120, 83, 64, 56, 99, 27}));
}

}  // namespace

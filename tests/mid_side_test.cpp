// Mid and side and back: exact where the header says, within 2^-23 of the
// louder channel everywhere else.
#include "dsp/mid_side.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "testing/bit_compare.h"
#include "testing/test_signals.h"

namespace {

using namespace morvane;
using morvane::testing::interleave;
using morvane::testing::noise;

// Works in place in both directions, with input and output the same buffer, and counts a frame as
// two samples.
std::vector<float> roundTrip(std::vector<float> x)
{
    const int frames = int(x.size()) / 2;
    dsp::encodeMidSide(x.data(), x.data(), frames);
    dsp::decodeMidSide(x.data(), x.data(), frames);
    return x;
}

std::vector<float> onGrid(std::vector<float> x, int bits)
{
    // For 24 bits the step is 2^-23. Two values within 1 sum to at most 2, which is 2^24 steps,
    // and a float holds whole numbers up to 2^24 exactly, so no sum or difference rounds.
    const float step = std::ldexp(1.0f, 1 - bits);
    for (float& v : x) v = std::round(v / step) * step;
    return x;
}

std::vector<float> negated(std::vector<float> x)
{
    // Changing the sign is exact, so L + R of an opposed pair is exactly zero.
    for (float& v : x) v = -v;
    return x;
}

TEST(MidSide, EncodesAsHalvesAndRoundTripsExactlyWhereSumAndDifferenceAre)
{
    const std::vector<float> a = noise(4096, 1.0f, 1);
    const std::vector<float> b = noise(4096, 1.0f, 2);
    const std::vector<float> silence(4096, 0.0f);
    const struct {
        const char* name;
        std::vector<float> frames;
    } cases[] = {
        {"centred (L = R)", interleave(a, a)},
        {"opposed (L = -R)", interleave(a, negated(a))},
        {"right silent", interleave(a, silence)},
        {"left silent", interleave(silence, b)},
        {"24-bit samples", interleave(onGrid(a, 24), onGrid(b, 24))},
        {"16-bit samples", interleave(onGrid(a, 16), onGrid(b, 16))},
    };
    for (const auto& c : cases) EXPECT_TRUE(morvane::testing::sameBits(roundTrip(c.frames), c.frames)) << c.name;

    std::vector<float> centred = interleave(a, a);
    dsp::encodeMidSide(centred.data(), centred.data(), 4096);
    for (int i = 0; i < 4096; ++i) {
        ASSERT_EQ(centred[2 * i], a[i]) << "a centred sound's mid is the sound itself";
        ASSERT_EQ(centred[2 * i + 1], 0.0f);
    }
}

TEST(MidSide, RoundTripIsWithinTwoToTheMinus23OfTheLouderChannel)
{
    // Channels of unrelated levels, so that sums and differences round.
    std::vector<float> left = noise(8192, 1.0f, 3);
    std::vector<float> right = noise(8192, 1.0f, 4);
    // The right channel runs from full level down to 2^-39 of it and starts again every 40 frames.
    // Far enough down, its low bits no longer fit in a sum with the left.
    for (std::size_t i = 0; i < right.size(); ++i) right[i] *= std::ldexp(1.0f, -int(i % 40));
    const std::vector<float> x = interleave(left, right);
    const std::vector<float> y = roundTrip(x);
    int inexact = 0;
    for (std::size_t i = 0; i < x.size(); i += 2) {
        const float louder = std::max(std::fabs(x[i]), std::fabs(x[i + 1]));
        for (int ch = 0; ch < 2; ++ch) {
            // The bound follows the louder channel of the frame, not the sample itself: a very
            // quiet sample beside a loud one may come back quite different and still pass.
            ASSERT_LE(std::fabs(y[i + ch] - x[i + ch]), std::ldexp(louder, -23)) << i / 2;
            inexact += y[i + ch] != x[i + ch];
        }
    }
    EXPECT_GT(inexact, 0) << "nothing rounded: the case tests nothing";
}

}  // namespace

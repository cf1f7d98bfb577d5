// The output ceiling: never exceeded whatever comes in, every sample up to
// the knee untouched, a soft knee that rises without a step towards the
// ceiling, and the light that says whether the last run clipped.
#include "dsp/output_ceiling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "testing/bit_compare.h"
#include "testing/test_signals.h"

namespace {

using namespace morvane;

constexpr double kCeilingsDb[] = {-120.0, -24.0, -6.0, -0.1, 0.0, 6.0, 120.0, 1e9, -1e9};

struct Hostile {
    const char* name;
    std::vector<float> (*make)();
};

// A full-scale square wave of 50 Hz at the rate, 4096 samples.
template <int Rate>
std::vector<float> square()
{
    std::vector<float> x(4096);
    const int half = std::max(1, Rate / 100);
    for (int n = 0; n < int(x.size()); ++n) x[n] = (n / half) % 2 ? -1.0f : 1.0f;
    return x;
}

std::vector<float> scaled(float by)
{
    std::vector<float> x = morvane::testing::noise(4096, 1.0f, 17);
    for (float& v : x) v *= by;
    return x;
}

const Hostile kHostile[] = {
    {"square at 1 Hz", square<1>},
    {"square at 8 kHz", square<8000>},
    {"square at 44.1 kHz", square<44100>},
    {"square at 384 kHz", square<384000>},
    {"noise +-1e30", [] { return scaled(1e30f); }},
    {"noise +-FLT_MAX", [] { return scaled(FLT_MAX); }},
    {"noise +-8", [] { return scaled(8.0f); }},
    {"infinities and NaNs",
     [] {
         std::vector<float> x = scaled(2.0f);
         for (std::size_t n = 0; n < x.size(); n += 3)
             x[n] = n % 2 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
         for (std::size_t n = 1; n < x.size(); n += 7) x[n] = std::numeric_limits<float>::quiet_NaN();
         return x;
     }},
};

TEST(OutputCeiling, NeverExceededOverHostileInput)
{
    for (const double db : kCeilingsDb)
        for (const Hostile& input : kHostile) {
            dsp::OutputCeiling ceiling;
            ceiling.setCeilingDb(db);
            std::vector<float> x = input.make();
            const bool beyondKnee =
                std::any_of(x.begin(), x.end(), [&](float v) { return !(std::fabs(v) <= ceiling.knee); });
            ceiling.run(x.data(), int(x.size()));
            const std::string what = std::string(input.name) + ", ceiling " + std::to_string(db) + " dB";
            for (const float v : x) ASSERT_LE(std::fabs(v), ceiling.ceiling) << what;  // false for a NaN too
            EXPECT_EQ(ceiling.acted, beyondKnee) << what;
            EXPECT_NEAR(20 * std::log10(ceiling.ceiling), std::clamp(db, -120.0, 120.0), 1e-5) << what;
        }
}

TEST(OutputCeiling, EverySampleUpToTheKneeIsUntouched)
{
    // Noise scaled so that its peaks reach the knee exactly, subnormals and
    // both zeros: the same bits, and the light off.
    for (const double db : kCeilingsDb) {
        dsp::OutputCeiling ceiling;
        ceiling.setCeilingDb(db);
        std::vector<float> x = morvane::testing::noise(4096, 1.0f, 21);
        for (float& v : x) v *= ceiling.knee;
        x.insert(x.end(), {ceiling.knee, -ceiling.knee, FLT_TRUE_MIN, -FLT_MIN / 3, 0.0f, -0.0f});
        const std::vector<float> input = x;
        ceiling.acted = true;
        ceiling.run(x.data(), int(x.size()));
        EXPECT_TRUE(morvane::testing::sameBits(x, input)) << db;
        EXPECT_FALSE(ceiling.acted) << db;
    }
}

TEST(OutputCeiling, TheKneeRisesWithoutAStepOrAFallTowardsTheCeiling)
{
    // From the knee to 1000 times the ceiling: never falling, within 2e-6
    // of the knee just past it (slope 1 there), and within a 4000th of the
    // ceiling at the end (c - c / 4000 by the law).
    dsp::OutputCeiling ceiling;
    ceiling.setCeilingDb(-3.0);
    const float k = ceiling.knee;
    std::vector<float> x;
    for (float a = k; a < 1000 * ceiling.ceiling; a *= 1.001f) x.push_back(a);
    std::vector<float> y = x;
    ceiling.run(y.data(), int(y.size()));
    for (std::size_t n = 1; n < y.size(); ++n) ASSERT_GE(y[n], y[n - 1]) << x[n];
    const float justPast = std::nextafter(k, 1.0f);
    std::vector<float> ends = {justPast * (1 + 1e-6f), -justPast, 1000 * ceiling.ceiling};
    ceiling.run(ends.data(), 3);
    EXPECT_NEAR(ends[0], justPast * (1 + 1e-6f), 2e-6f * k);
    EXPECT_NEAR(ends[1], -justPast, 2e-6f * k);
    EXPECT_NEAR(ends[2], ceiling.ceiling * (1.0f - 1.0f / 4000), 1e-7f);
}

}  // namespace

/*
 * Checks the text that valueText gives for a parameter's value: exact strings for chosen values,
 * null for parameters without a text, and a length limit for values far outside the usual ranges.
 * The expected-description header says which parameters have a text, so the second and third tests
 * split the parameters between them by the same predicate.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "params/value_text.h"
#include "testing/expected_description.h"

namespace {

using morvane::params::valueText;

TEST(ValueText, ShowsEachParametersQuantity)
{
    // The extreme rows pin 32-bit wraparound. Parameter 2 shows value - 64, so INT_MIN wraps to
    // 2147483584; parameter 10 shows 4 * value + 1, so INT_MAX gives 2^33 - 3, which wraps to -3.
    const struct {
        int param, value;
        const char* text;
    } cases[] = {
        {2, 0, "-64"},
        {3, 128, "64"},
        {2, 64, "0"},
        {4, 86, "103.66"},
        {6, 83, "1.98"},
        {8, 56, "205.35"},
        {9, 99, "2090.80"},
        {8, 128, "10000.00"},
        {4, 0, "1.00"},
        {10, 27, "109"},
        {10, 0, "1"},
        {10, 128, "513"},
        {5, 120, "649.38"},
        {7, 64, "1.00"},
        {3, 255, "191"},
        {10, 255, "1021"},
        {2, INT_MIN, "2147483584"},
        {10, INT_MAX, "-3"},
        {7, -128, "0.00"},
    };
    for (const auto& c : cases) {
        const char* text = valueText(c.param, c.value);
        ASSERT_NE(text, nullptr) << c.param << "," << c.value;
        EXPECT_STREQ(text, c.text) << c.param << "," << c.value;
    }
}

TEST(ValueText, GivesNullWhereAParameterHasNoText)
{
    // Runs from one below the first index to one past the last, so both edges of the range are
    // tried.
    for (int param = -1; param <= morvane::testing::kExpectedParameterCount; ++param) {
        if (!morvane::testing::expectsValueText(param)) {
            EXPECT_EQ(valueText(param, 5), nullptr) << param;
        }
    }
    for (int param : {INT_MIN, INT_MAX}) EXPECT_EQ(valueText(param, 5), nullptr) << param;
    EXPECT_EQ(valueText(0, 64), nullptr);
    EXPECT_EQ(valueText(1, 1), nullptr);
}

TEST(ValueText, NeverWritesMoreThanFifteenCharacters)
{
    for (int param = 0; param < morvane::testing::kExpectedParameterCount; ++param) {
        if (!morvane::testing::expectsValueText(param)) continue;
        for (int value : {470, 512, 832, 100000, INT_MAX, INT_MIN}) {
            const char* text = valueText(param, value);
            // Stops the test here on null, since strlen below would read through the pointer.
            ASSERT_NE(text, nullptr);
            EXPECT_LE(std::strlen(text), 15u) << param << "," << value;
        }
    }
    EXPECT_STREQ(valueText(8, 470), "1036632928437.7");  // cut, not overrun
    // Compares addresses, not characters: a later call overwrites an earlier text, so a caller
    // must copy a text it wants to keep.
    EXPECT_EQ(valueText(4, 0), valueText(10, 3));        // one buffer for every text
}

}  // namespace

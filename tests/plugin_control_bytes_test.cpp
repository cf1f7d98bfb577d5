/*
 * Checks which parameter bytes a SentBytes writes into a block: it compares the host's float
 * controls, rounded to bytes, with those it sent last, so what a call writes depends on the calls
 * before it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "plugin/control_bytes.h"
#include "testing/parameter_bytes.h"

namespace {

using namespace morvane;
using morvane::testing::changed;
using morvane::testing::kDefaultBytes;
using morvane::testing::kNoChanges;

// The reference names the base's own array, so nulling an entry of it disconnects that control.
struct Controls : morvane::testing::HostControls {
    Controls() : HostControls(kDefaultBytes) {}
    const float* (&pointers)[plugin::kPluginParameterCount] = controls;
};

// Both overloads give vectors of int, so a block and a plain byte array compare with one ==.
std::vector<int> bytesOf(const params::ParameterBlock& block)
{
    return {std::begin(block.bytes), std::end(block.bytes)};
}
std::vector<int> bytesOf(const params::ParameterBytes& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(SentBytes, SendsEverythingFirstThenOnlyWhatChanged)
{
    Controls c;
    plugin::SentBytes sent;
    params::ParameterBlock block;
    EXPECT_TRUE(sent.writeChanges(c.pointers, block));
    EXPECT_EQ(bytesOf(block), bytesOf(kDefaultBytes));

    // The block still holds the defaults from the first call, so this also shows that unchanged
    // entries are overwritten.
    EXPECT_FALSE(sent.writeChanges(c.pointers, block));
    EXPECT_EQ(bytesOf(block), bytesOf(kNoChanges));

    c.values[params::kRelease] = 30.2f;              // rounds to 30
    c.values[params::kFastAttackSmoothing] = 86.3f;  // still byte 86: no change
    EXPECT_TRUE(sent.writeChanges(c.pointers, block));
    EXPECT_EQ(bytesOf(block), bytesOf(changed(kNoChanges, {{params::kRelease, 30}})));

    // After this, unchanged controls are sent again, at their current values: Release as 30.
    sent.forget();
    EXPECT_TRUE(sent.writeChanges(c.pointers, block));
    EXPECT_EQ(bytesOf(block), bytesOf(changed(kDefaultBytes, {{params::kRelease, 30}})));
}

// A control the host never connected reads as the parameter's default.
TEST(SentBytes, AnUnconnectedControlStandsForItsDefault)
{
    Controls c;
    // Set before the pointer goes, so a default in the block cannot have come from this value.
    c.values[params::kAttack] = 100;
    c.pointers[params::kAttack] = nullptr;
    c.pointers[params::kDelay] = nullptr;
    plugin::SentBytes sent;
    params::ParameterBlock block;
    EXPECT_TRUE(sent.writeChanges(c.pointers, block));
    EXPECT_EQ(bytesOf(block), bytesOf(kDefaultBytes));
}

}  // namespace

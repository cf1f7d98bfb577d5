// The factory presets as they were first offered: the defaults (the
// expected description's) with what each changes, the plugins' own controls
// at theirs in the presets of 0.9.0. Hosts and sessions keep a preset by its
// name and VST3 by its index, so each must go on loading to the same sound
// in its place; and a row's written-out defaults must stay the defaults.
#include <gtest/gtest.h>

#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "plugin/presets.h"
#include "testing/parameter_bytes.h"

namespace {

using namespace morvane;
using morvane::testing::changed;
using morvane::testing::kDefaultBytes;

struct OfferedPreset {
    const char* name;
    const char* symbol;
    morvane::testing::PluginValues values;
};

morvane::testing::PluginValues released(const params::ParameterBytes& bytes)
{
    return morvane::testing::pluginValues(bytes);
}

// `values` with some of the plugins' own controls set, as a preset added
// after them first offered them.
morvane::testing::PluginValues withOwn(morvane::testing::PluginValues values,
                                       std::initializer_list<std::pair<int, float>> own)
{
    for (const auto& [index, value] : own) values[std::size_t(index)] = value;
    return values;
}

const OfferedPreset kOffered[] = {
    {"Neutral", "neutral", released(kDefaultBytes)},
    {"Punchier attacks", "punchier-attacks", released(changed(kDefaultBytes, {{params::kAttack, 104}}))},
    {"Tighter tails", "tighter-tails", released(changed(kDefaultBytes, {{params::kRelease, 28}}))},
    {"Softer attacks", "softer-attacks",
     released(changed(kDefaultBytes, {{params::kAttack, 24}, {params::kMasterGain, 68}}))},
    {"Parallel punch", "parallel-punch",
     withOwn(released(changed(kDefaultBytes, {{params::kAttack, 128}, {params::kRelease, 32}})), {{plugin::kMix, 50}})},
    {"Tight room", "tight-room",
     withOwn(released(changed(kDefaultBytes, {{params::kRelease, 40}})),
             {{plugin::kDetectorHighPass, 57}, {plugin::kDetectorLowPass, 79}})},
};

TEST(FactoryPresets, AreTheDefaultsWithWhatEachChanges)
{
    ASSERT_EQ(std::size(plugin::kPresets), std::size(kOffered));
    for (std::size_t i = 0; i < std::size(kOffered); ++i) {
        SCOPED_TRACE(kOffered[i].name);
        EXPECT_EQ(std::string(plugin::kPresets[i].name), kOffered[i].name);
        EXPECT_EQ(std::string(plugin::kPresets[i].symbol), kOffered[i].symbol);
        EXPECT_EQ(std::vector<int>(plugin::kPresets[i].values.begin(), plugin::kPresets[i].values.end()),
                  std::vector<int>(kOffered[i].values.begin(), kOffered[i].values.end()));
    }
}

}  // namespace

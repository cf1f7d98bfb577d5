// The plugins' parameter table against the tests' own record of what hosts
// must find: a row added to one and not the other, or a fact that drifts,
// fails here before any format lists it.
#include <gtest/gtest.h>

#include <string>

#include "plugin/parameter_table.h"
#include "plugin/parameter_texts.h"
#include "testing/expected_description.h"

namespace {

namespace plugin = morvane::plugin;
using morvane::testing::kExpectedPluginParameters;

TEST(ParameterTable, HoldsTheRowsHostsMustFindInTheirOrder)
{
    ASSERT_EQ(plugin::kPluginParameterCount, morvane::testing::kExpectedPluginParameterCount);
    for (int i = 0; i < plugin::kPluginParameterCount; ++i) {
        const plugin::PluginParameter& row = plugin::pluginParameter(i);
        const auto& expected = kExpectedPluginParameters[i];
        SCOPED_TRACE(expected.title);
        EXPECT_EQ(row.id, expected.id);
        EXPECT_STREQ(row.title, expected.title);
        EXPECT_STREQ(row.facts.name, expected.shortName);
        EXPECT_EQ(row.facts.minimum, expected.minimum);
        EXPECT_EQ(row.facts.maximum, expected.maximum);
        EXPECT_EQ(row.facts.defaultValue, expected.defaultValue);
        EXPECT_STREQ(row.unit, expected.unit);
        EXPECT_EQ(row.isBypass, expected.isBypass);
        EXPECT_EQ(plugin::parameterOfId(expected.id), i);
    }
    EXPECT_EQ(plugin::kLiftId, morvane::testing::kExpectedLiftId);
    EXPECT_EQ(plugin::kCutId, morvane::testing::kExpectedCutId);
    EXPECT_EQ(plugin::kProgramId, morvane::testing::kExpectedProgramId);
    for (std::uint32_t id : {plugin::kLiftId, plugin::kCutId, plugin::kProgramId, 77u})
        EXPECT_EQ(plugin::parameterOfId(id), -1) << id;
}

// Each parameter's text by its row: Master Gain's and Bypass's the plugins' own
// (1.125 dB rounds to even), the others the machine's; a unit the text
// carries is the row's.
TEST(ParameterTable, GivesEachParameterTheTextOfItsRow)
{
    const struct {
        int param;
        std::int32_t value;
        const char* text;
    } cases[] = {
        {morvane::params::kMasterGain, 64, "+0.00 dB"},
        {morvane::params::kMasterGain, 67, "+1.12 dB"},
        {morvane::params::kMasterGain, 0, "-24.00 dB"},
        {morvane::params::kBypass, 0, "Off"},
        {morvane::params::kBypass, 1, "On"},
        {morvane::params::kAttack, 96, "32"},
        {morvane::params::kDelay, 27, "109"},
    };
    for (const auto& c : cases) {
        char text[32];
        plugin::parameterText(c.param, c.value, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.param << " " << c.value;
    }
    char gain[32];
    plugin::parameterText(morvane::params::kMasterGain, 70, gain, sizeof gain);
    EXPECT_NE(std::string(gain).find(plugin::pluginParameter(morvane::params::kMasterGain).unit), std::string::npos);
}

}  // namespace

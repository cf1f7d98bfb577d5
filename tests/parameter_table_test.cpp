// The plugins' parameter table against the tests' own record of what hosts
// must find: a row added to one and not the other, or a fact that drifts,
// fails here before any format lists it.
#include <gtest/gtest.h>

#include "plugin/control_bytes.h"
#include "plugin/parameter_table.h"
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
        EXPECT_EQ(plugin::takesValuesBetweenBytes(i), expected.isContinuous);
        EXPECT_EQ(plugin::parameterOfId(expected.id), i);
    }
    EXPECT_EQ(plugin::kLiftId, morvane::testing::kExpectedLiftId);
    EXPECT_EQ(plugin::kCutId, morvane::testing::kExpectedCutId);
    EXPECT_EQ(plugin::kProgramId, morvane::testing::kExpectedProgramId);
    for (std::uint32_t id : {plugin::kLiftId, plugin::kCutId, plugin::kProgramId, 77u})
        EXPECT_EQ(plugin::parameterOfId(id), -1) << id;
}

}  // namespace

/*
 * Checks the description record a host reads from the machine: a single constant record, its fixed
 * fields and texts, and the table of parameters it points to. The first test pins the fields,
 * among them the parameter count. The second walks the table side by side with an expected table
 * kept separately, so a changed range, flag, default or order shows up as a mismatch at its index.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/machine_info.h"
#include "testing/expected_description.h"

namespace {

using morvane::host::MachineInfo;
using morvane::host::ParameterInfo;

TEST(MachineInfo, IsOneConstantRecordWithTheStatedFields)
{
    const MachineInfo* info = GetInfo();
    // Compares addresses: a second call must hand back the same record, not an equal copy.
    EXPECT_EQ(GetInfo(), info);
    EXPECT_EQ(info->hostField1, 2);
    EXPECT_EQ(info->hostField2, 15);
    EXPECT_EQ(info->hostFlags, 16);
    EXPECT_EQ(info->hostField4, 0);
    EXPECT_EQ(info->hostField5, 0);
    EXPECT_EQ(info->parameterCount, morvane::testing::kExpectedParameterCount);
    EXPECT_EQ(info->hostField7, 0);
    EXPECT_EQ(info->hostField9, 0);
    EXPECT_EQ(info->hostField10, 0);
    EXPECT_STREQ(info->name, "kv morvane2");
    EXPECT_STREQ(info->shortName, "morvane");
    EXPECT_STREQ(info->author, "kv");
    EXPECT_STREQ(info->commands, "About kv morvane2...");
    EXPECT_EQ(info->hostField15, 0);
    EXPECT_EQ(info->trailingZero, 0);
}

TEST(MachineInfo, DescribesEveryParameterInOrder)
{
    const MachineInfo* info = GetInfo();
    for (int i = 0; i < morvane::testing::kExpectedParameterCount; ++i) {
        // The table holds pointers to the descriptions, hence the extra dereference.
        const ParameterInfo& got = *info->parameters[i];
        const morvane::testing::ExpectedParameter& want = morvane::testing::kExpectedParameters[i];
        EXPECT_EQ(got.type, want.type) << i;
        EXPECT_STREQ(got.name, want.name) << i;
        EXPECT_STREQ(got.description, want.description) << i;
        EXPECT_EQ(got.minimum, want.minimum) << i;
        EXPECT_EQ(got.maximum, want.maximum) << i;
        EXPECT_EQ(got.noValue, want.noValue) << i;
        EXPECT_EQ(got.flags, want.flags) << i;
        EXPECT_EQ(got.defaultValue, want.defaultValue) << i;
    }
}

}  // namespace

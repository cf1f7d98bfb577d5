// The parameters hosts must find, for the shell tests: one line a
// parameter, tab-separated: short name, title, minimum, maximum, default and
// the LV2 port's property (toggled, enumeration,integer, integer, or none where the parameter is
// continuous).
//
//   expected_parameters
#include <cstdio>

#include "testing/expected_description.h"

int main()
{
    for (const auto& p : morvane::testing::kExpectedPluginParameters)
        std::printf("%s\t%s\t%d\t%d\t%d\t%s\n", p.shortName, p.title, p.minimum, p.maximum, p.defaultValue,
                    p.isSwitch       ? "toggled"
                    : p.isChoice     ? "enumeration,integer"
                    : p.isContinuous ? ""
                                     : "integer");
}

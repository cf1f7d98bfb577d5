// The expected parameter table, for the shell tests: one line a parameter,
// tab-separated: name, description, minimum, maximum, default, type.
//
//   expected_parameters
#include <cstdio>

#include "testing/expected_description.h"

int main()
{
    for (const auto& p : morvane::testing::kExpectedParameters)
        std::printf("%s\t%s\t%d\t%d\t%d\t%d\n", p.name, p.description, p.minimum, p.maximum, p.defaultValue, p.type);
}

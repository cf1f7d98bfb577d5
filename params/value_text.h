// Texts for parameter values, as the host shows them: the quantity a raw value
// stands for, from the value alone (independent of the machine and the rate).
#pragma once

#include <cstdint>

namespace morvane::params {

inline constexpr int kTextCapacity = 16;  // 15 characters and the terminating zero

// Writes the text for `value` of parameter `param` into `buffer` and returns
// it, or returns null when the parameter has no text (MasterGain, Bypass and
// any index outside the parameters). A text never exceeds 15 characters.
const char* formatValueText(std::int32_t param, std::int32_t value, char (&buffer)[kTextCapacity]);

// formatValueText into the one buffer shared by every machine of the library:
// valid until the next call on any machine.
const char* valueText(std::int32_t param, std::int32_t value);

}  // namespace morvane::params

// The eleven parameter records the host must find, in order, written out
// independently of the library's own types so that a host-side test can
// compare them field by field with whatever the library exposes.
#pragma once

#include <cstdint>

namespace morvane::testing {

struct ExpectedParameter {
    std::int32_t type;
    const char* name;
    const char* description;
    std::int32_t minimum, maximum, noValue, flags, defaultValue;
};

inline constexpr ExpectedParameter kExpectedParameters[11] = {
    {2, "MasterGain", "Master Gain", 0, 128, 255, 2, 64}, {1, "Bypass", "Bypass", 0, 1, 255, 2, 0},
    {2, "Attack", "Attack", 0, 128, 255, 2, 64},          {2, "Release", "Release", 0, 128, 255, 2, 64},
    {2, "TC1a", "TC1a", 0, 128, 255, 2, 86},              {2, "TC1r", "TC1r", 0, 128, 255, 2, 120},
    {2, "TC2a", "TC2a", 0, 128, 255, 2, 83},              {2, "TC2r", "TC2r", 0, 128, 255, 2, 64},
    {2, "Ra", "Ra", 0, 128, 255, 2, 56},                  {2, "Rr", "Rr", 0, 128, 255, 2, 99},
    {2, "Delay", "Delay", 0, 128, 255, 2, 27},
};

}  // namespace morvane::testing

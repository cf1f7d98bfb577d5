// The parameter records the host must find, in order, written out
// independently of the library's own types so that a host-side test can
// compare them field by field with whatever the library exposes; and, for
// each, whether the machine gives a text for its values. This is the one
// table the tests hold of the parameters: their defaults, count and value
// texts are read from here.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>

namespace morvane::testing {

struct ExpectedParameter {
    std::int32_t type;
    const char* name;
    const char* description;
    std::int32_t minimum, maximum, noValue, flags, defaultValue;
    bool valueText;
};

inline constexpr ExpectedParameter kExpectedParameters[] = {
    {2, "MasterGain", "Master Gain", 0, 128, 255, 2, 64, false},
    {1, "Bypass", "Bypass", 0, 1, 255, 2, 0, false},
    {2, "Attack", "Attack", 0, 128, 255, 2, 64, true},
    {2, "Release", "Release", 0, 128, 255, 2, 64, true},
    {2, "TC1a", "TC1a", 0, 128, 255, 2, 86, true},
    {2, "TC1r", "TC1r", 0, 128, 255, 2, 120, true},
    {2, "TC2a", "TC2a", 0, 128, 255, 2, 83, true},
    {2, "TC2r", "TC2r", 0, 128, 255, 2, 64, true},
    {2, "Ra", "Ra", 0, 128, 255, 2, 56, true},
    {2, "Rr", "Rr", 0, 128, 255, 2, 99, true},
    {2, "Delay", "Delay", 0, 128, 255, 2, 27, true},
};

inline constexpr int kExpectedParameterCount = int(std::size(kExpectedParameters));

// The parameters every plugin format lists, in order, then the meters and
// VST3's program parameter: the host's ID (fixed since 0.9.0), the title a
// host shows in words and its short name (the machine's, LV2's symbol),
// range, default, unit, and whether hosts may set values between its steps
// or it is a switch or a choice.
// A parameter the plugins alone have is a row here too.
struct ExpectedPluginParameter {
    std::uint32_t id;
    const char* title;
    const char* shortName;
    std::int32_t minimum, maximum, defaultValue;
    const char* unit;
    bool isBypass;
    bool isContinuous = false;
    bool isSwitch = false;  // off and on
    bool isChoice = false;  // of named steps
};

inline constexpr ExpectedPluginParameter kExpectedPluginParameters[] = {
    {0, "Master Gain", "MasterGain", 0, 128, 64, "dB", false, true},
    {1, "Bypass", "Bypass", 0, 1, 0, "", true, false, true},
    {2, "Attack", "Attack", 0, 128, 64, "", false},
    {3, "Release", "Release", 0, 128, 64, "", false},
    {4, "Fast attack smoothing", "TC1a", 0, 128, 86, "Hz", false},
    {5, "Fast release smoothing", "TC1r", 0, 128, 120, "Hz", false},
    {6, "Slow attack smoothing", "TC2a", 0, 128, 83, "Hz", false},
    {7, "Slow release smoothing", "TC2r", 0, 128, 64, "Hz", false},
    {8, "Attack detector decay", "Ra", 0, 128, 56, "ms", false},
    {9, "Release detector decay", "Rr", 0, 128, 99, "ms", false},
    {10, "Look-ahead delay", "Delay", 0, 128, 27, "ms", false},
    {16, "Mix", "Mix", 0, 100, 100, "%", false},
    {17, "Output ceiling", "Ceiling", 0, 1, 0, "", false, false, true},
    {18, "Ceiling level", "CeilingLevel", 0, 240, 230, "dB", false},
    {19, "Stereo mode", "StereoMode", 0, 2, 0, "", false, false, false, true},
    {20, "Detector high-pass", "DetectorHP", 0, 128, 0, "Hz", false},
    {21, "Detector low-pass", "DetectorLP", 0, 128, 128, "Hz", false},
    {22, "Detector listen", "DetectorListen", 0, 1, 0, "", false, false, true},
    {23, "Delta listen", "DeltaListen", 0, 1, 0, "", false, false, true},
};

inline constexpr int kExpectedPluginParameterCount = int(std::size(kExpectedPluginParameters));
inline constexpr std::uint32_t kExpectedLiftId = 11, kExpectedCutId = 12, kExpectedProgramId = 13;

// Whether ValueText gives a text for `param`: only for a parameter the table
// says has them.
inline constexpr bool expectsValueText(std::int64_t param)
{
    return param >= 0 && param < kExpectedParameterCount && kExpectedParameters[param].valueText;
}

// Every parameter's default, in order.
inline constexpr std::array<std::uint8_t, kExpectedParameterCount> expectedDefaults()
{
    std::array<std::uint8_t, kExpectedParameterCount> bytes{};
    for (int i = 0; i < kExpectedParameterCount; ++i) bytes[i] = std::uint8_t(kExpectedParameters[i].defaultValue);
    return bytes;
}

}  // namespace morvane::testing

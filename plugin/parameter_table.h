// Every parameter a plugin shows its host, one row each, in the order hosts
// list them: the machine's parameters first, in their index order, then any
// the plugins alone have. Every format's parameter list, the editor's words
// and the scales the plugins and the render tool read values on come from
// here; the machine's own facts (name, range, default) from
// params/parameter_description.h.
//
// IDs are fixed forever once released: saved projects and automation refer
// to them. The meters and VST3's program parameter have IDs of their own,
// outside every row's; a parameter added after 0.9.0, the machine's or the
// plugins' own, takes the next free ID from kFirstNewParameterId on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "params/parameter_block.h"
#include "params/parameter_description.h"

namespace morvane::plugin {

// The scale a parameter's plain value (its 0.9.0 number, 0..128 for all but
// Bypass) is read on in the plugins' texts and the render tool's settings
// (plugin/parameter_texts.h): the quantity it stands for, in the row's unit.
enum class Scale {
    kDecibels,           // (v - 64) * 0.375 dB, any v between the bytes too (takesValuesBetweenBytes)
    kOffOn,              // 0 off, 1 on
    kSigned,             // v - 64 around the neutral 0
    kFastHertz,          // the fast smoothers' frequency
    kSlowHertz,          // the slow smoothers'
    kDecayMilliseconds,  // a detector's decay: its time at 44.1 kHz, in ms at any rate
    kDelayMilliseconds,  // the look-ahead: v * 4 + 1 samples at 44.1 kHz, in ms
    kPercent,            // v %
    kCeilingDecibels,    // v / 10 - 24 dBFS, in tenths of a dB
    kStereoMode,         // engine::StereoMode's order: Linked, Unlinked, Mid/Side
    kHighPassHertz,      // 0 off, then 20 Hz to 2 kHz, evenly on a log scale
    kLowPassHertz,       // 500 Hz to 20 kHz, evenly on a log scale, then off at the top
};

// The places of the parameters the plugins alone have, after the machine's.
enum PluginParameterIndex {
    kMix = params::kParameterCount,
    kCeiling,
    kCeilingLevel,
    kStereoMode,
    kDetectorHighPass,
    kDetectorLowPass,
    kDetectorListen,
    kDeltaListen,
};

struct PluginParameter {
    int index;         // its place in this table
    std::uint32_t id;  // the host's, fixed
    int machineIndex;  // its params::ParameterIndex, or -1 where the machine has none
    // The short name (LV2's symbol, the render tool's), range and default:
    // the machine's own for its parameters.
    params::ParameterDescription facts;
    const char* title;      // what hosts list it as, in words; the short name is their short title
    const char* unit;       // of the number in its text; "" where it has none
    Scale scale;            // what its value reads as
    const char* words;      // what it does, in a producer's words (the editor's caption)
    bool isBypass = false;  // the host's own bypass switch
};

namespace detail {

// A row of one of the machine's parameters: its place is the machine's
// index, its facts the machine's.
template <params::ParameterIndex kParam>
constexpr PluginParameter machineRow(std::uint32_t id, const char* title, const char* unit, Scale scale,
                                     const char* words, bool isBypass = false)
{
    return {kParam, id, kParam, params::parameter(kParam), title, unit, scale, words, isBypass};
}

// A row of a parameter the plugins alone have.
constexpr PluginParameter pluginRow(int index, std::uint32_t id, const char* name, bool isSwitch, std::int32_t maximum,
                                    std::int32_t defaultValue, const char* title, const char* unit, Scale scale,
                                    const char* words)
{
    return {index, id, -1, {name, title, isSwitch, 0, maximum, defaultValue}, title, unit, scale, words};
}

}  // namespace detail

// clang-format off
inline constexpr PluginParameter kPluginParameters[] = {
    detail::machineRow<params::kMasterGain>(0, "Master Gain", "dB", Scale::kDecibels, "Output level"),
    detail::machineRow<params::kBypass>(1, "Bypass", "", Scale::kOffOn, "Hear the input", true),
    detail::machineRow<params::kAttack>(2, "Attack", "", Scale::kSigned, "Lift or soften the hits"),
    detail::machineRow<params::kRelease>(3, "Release", "", Scale::kSigned, "Lengthen or cut the tails"),
    detail::machineRow<params::kFastAttackSmoothing>(4, "Fast attack smoothing", "Hz", Scale::kFastHertz,
                                                     "How fast lift reacts"),
    detail::machineRow<params::kFastReleaseSmoothing>(5, "Fast release smoothing", "Hz", Scale::kFastHertz,
                                                      "How fast cut follows"),
    detail::machineRow<params::kSlowAttackSmoothing>(6, "Slow attack smoothing", "Hz", Scale::kSlowHertz,
                                                     "Memory of the level"),
    detail::machineRow<params::kSlowReleaseSmoothing>(7, "Slow release smoothing", "Hz", Scale::kSlowHertz,
                                                      "Where the tail is cut"),
    detail::machineRow<params::kAttackDetectorDecay>(8, "Attack detector decay", "ms", Scale::kDecayMilliseconds,
                                                     "Peak hold for lift"),
    detail::machineRow<params::kReleaseDetectorDecay>(9, "Release detector decay", "ms", Scale::kDecayMilliseconds,
                                                      "Peak hold for cut"),
    detail::machineRow<params::kDelay>(10, "Look-ahead delay", "ms", Scale::kDelayMilliseconds,
                                       "Lets gain lead the hit"),
    detail::pluginRow(kMix, 16, "Mix", false, 100, 100, "Mix", "%", Scale::kPercent, "Shaped against dry"),
    detail::pluginRow(kCeiling, 17, "Ceiling", true, 1, 0, "Output ceiling", "", Scale::kOffOn, "Soft-clips the peaks"),
    detail::pluginRow(kCeilingLevel, 18, "CeilingLevel", false, 240, 230, "Ceiling level", "dB", Scale::kCeilingDecibels,
                      "The highest output"),
    detail::pluginRow(kStereoMode, 19, "StereoMode", false, 2, 0, "Stereo mode", "", Scale::kStereoMode,
                      "What each gain follows"),
    detail::pluginRow(kDetectorHighPass, 20, "DetectorHP", false, 128, 0, "Detector high-pass", "Hz", Scale::kHighPassHertz,
                      "Ignores the lows"),
    detail::pluginRow(kDetectorLowPass, 21, "DetectorLP", false, 128, 128, "Detector low-pass", "Hz", Scale::kLowPassHertz,
                      "Ignores the highs"),
    detail::pluginRow(kDetectorListen, 22, "DetectorListen", true, 1, 0, "Detector listen", "", Scale::kOffOn,
                      "Hear what it hears"),
    detail::pluginRow(kDeltaListen, 23, "DeltaListen", true, 1, 0, "Delta listen", "", Scale::kOffOn,
                      "Hear only the change"),
};
// clang-format on

inline constexpr int kPluginParameterCount = int(std::size(kPluginParameters));

inline constexpr std::uint32_t kLiftId = 11;
inline constexpr std::uint32_t kCutId = 12;
inline constexpr std::uint32_t kProgramId = 13;  // VST3's; CLAP has none
inline constexpr std::uint32_t kFirstNewParameterId = 16;
// The IDs every format has: the parameters' and the meters'.
inline constexpr std::uint32_t kParameterIdCount = kPluginParameterCount + 2;

namespace detail {

constexpr bool rowsAreInPlace()
{
    for (int i = 0; i < kPluginParameterCount; ++i)
        if (kPluginParameters[i].index != i) return false;
    return true;
}

// Each of the machine's parameters has exactly one row, at its own index:
// the plugins hand the machine its bytes by that index.
constexpr bool machineRowsComplete()
{
    for (int m = 0; m < params::kParameterCount; ++m)
        if (kPluginParameters[m].machineIndex != m) return false;
    for (int i = params::kParameterCount; i < kPluginParameterCount; ++i)
        if (kPluginParameters[i].machineIndex != -1) return false;
    return true;
}

// The meters' and the program's IDs, and those up to kFirstNewParameterId,
// are no parameter's.
constexpr bool isOwnId(std::uint32_t id) { return id >= kLiftId && id < kFirstNewParameterId; }

constexpr bool idsAreUnique()
{
    for (int i = 0; i < kPluginParameterCount; ++i) {
        if (isOwnId(kPluginParameters[i].id)) return false;
        for (int j = 0; j < i; ++j)
            if (kPluginParameters[i].id == kPluginParameters[j].id) return false;
    }
    return true;
}

constexpr bool rowsAreComplete()
{
    for (const PluginParameter& p : kPluginParameters)
        if (!p.facts.name || !*p.facts.name || !p.title || !*p.title || !p.unit || !p.words || !*p.words) return false;
    return true;
}

}  // namespace detail

static_assert(kPluginParameterCount >= params::kParameterCount);
static_assert(detail::rowsAreInPlace(), "a row's index is its place in the table");
static_assert(detail::machineRowsComplete(), "the machine's parameters come first, each once, in index order");
static_assert(detail::idsAreUnique(), "every ID is the host's one name for one parameter or meter");
static_assert(detail::rowsAreComplete(), "every row has a short name, a title, a unit (or \"\") and words");

inline const PluginParameter& pluginParameter(int index) { return kPluginParameters[index]; }

// A byte for each of the table's parameters, in its order: the settings a
// preset, an editor or a host's controls hold.
using PluginBytes = std::array<std::uint8_t, kPluginParameterCount>;

// Every parameter at its default.
constexpr PluginBytes defaultBytes()
{
    PluginBytes bytes{};
    for (const PluginParameter& p : kPluginParameters) bytes[p.index] = std::uint8_t(p.facts.defaultValue);
    return bytes;
}

// The row of a host's ID, or -1 where the ID names no parameter.
inline int parameterOfId(std::uint32_t id)
{
    for (const PluginParameter& p : kPluginParameters)
        if (p.id == id) return p.index;
    return -1;
}

}  // namespace morvane::plugin

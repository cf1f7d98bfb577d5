// The factory presets every plugin format offers: each a name and a value
// for every parameter, the machine's defaults written out where a preset
// keeps them, so that a preset reads whole in its row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugin/parameter_table.h"

namespace morvane::plugin {

struct Preset {
    const char* name;
    const char* symbol;  // for a file or URI name
    PluginBytes values;  // in the parameter table's order
};

// A preset's values, one for every parameter: a row short of one (or with
// one too many) does not compile, where a plain array would fill the rest
// with zeros.
template <std::size_t N>
consteval PluginBytes presetRow(const std::uint8_t (&values)[N])
{
    static_assert(N == kPluginParameterCount, "a preset's row holds a value for every parameter");
    PluginBytes row{};
    for (std::size_t i = 0; i < N; ++i) row[i] = values[i];
    return row;
}

// clang-format off
inline constexpr Preset kPresets[] = {
    //          MasterGain  Bypass  Attack  Release  TC1a  TC1r  TC2a  TC2r   Ra   Rr  Delay
    //          Mix  Ceiling  CeilingLevel  StereoMode  DetectorHP  DetectorLP  DetectorListen  DeltaListen
    {"Neutral", "neutral",
     presetRow({        64,      0,     64,      64,   86,  120,   83,   64,  56,  99,    27,
                100,       0,          230,          0,          0,        128,              0,           0})},
    {"Punchier attacks", "punchier-attacks",
     presetRow({        64,      0,    104,      64,   86,  120,   83,   64,  56,  99,    27,
                100,       0,          230,          0,          0,        128,              0,           0})},
    {"Tighter tails", "tighter-tails",
     presetRow({        64,      0,     64,      28,   86,  120,   83,   64,  56,  99,    27,
                100,       0,          230,          0,          0,        128,              0,           0})},
    {"Softer attacks", "softer-attacks",
     presetRow({        68,      0,     24,      64,   86,  120,   83,   64,  56,  99,    27,
                100,       0,          230,          0,          0,        128,              0,           0})},
    // Attack +64 and Release -32 half mixed in: the shaped half adds the
    // crack and all but gates its tails, the dry half keeps each tail's own
    // shape, so that the ring comes down by at most 6 dB and never stops dead.
    {"Parallel punch", "parallel-punch",
     presetRow({        64,      0,    128,      32,   86,  120,   83,   64,  56,  99,    27,
                 50,       0,          230,          0,          0,        128,              0,           0})},
    // Release -24 with the detector hearing 152 Hz to 4961 Hz, so that a
    // bass line and the cymbals' wash no longer hold the tails up (a lower
    // low-pass keeps the hats' attacks from the detector too, which then cuts
    // them as tails).
    {"Tight room", "tight-room",
     presetRow({        64,      0,     64,      40,   86,  120,   83,   64,  56,  99,    27,
                100,       0,          230,          0,         57,         79,              0,           0})},
};
// clang-format on

}  // namespace morvane::plugin

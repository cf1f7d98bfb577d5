// The settings a host saves in its project, behind a tag and a version:
//
//   "KVM2"  1  MasterGain Bypass Attack ... Delay                 16 bytes
//   "KVM2"  2  MasterGain Bypass Attack ... Delay  Program        17 bytes
//   "KVM2"  3  Program  N  v[0] ... v[N-1]                   7 + 4N bytes
//
// Versions 1 and 2 hold the machine's eleven parameter bytes; 1 is 0.9.0's
// CLAP and VST3 state and 2 VST3's with the program (the factory preset it
// is at). Version 3, which both formats write now, holds every parameter of
// the plugins' table in its order as its plain value, a little-endian IEEE
// float (Master Gain's between its steps too, loaded back bit for bit), and
// the program, 0xFF for
// none (CLAP has no programs). A parameter a state does not hold (one added
// after it was saved, or any but the machine's in versions 1 and 2) loads
// as its default, which leaves the sound as it was. A blob of another
// length than its version's, another tag or version, or with a value
// outside its range or off its steps, is refused whole: the settings stay
// as they were.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "plugin/parameter_table.h"
#include "plugin/settings.h"

namespace morvane::plugin {

inline constexpr std::size_t kStateSize = 16;                                   // version 1
inline constexpr std::size_t kProgramStateSize = kStateSize + 1;                // version 2
inline constexpr std::size_t kValuesStateSize = 7 + 4 * kPluginParameterCount;  // version 3, as written now
inline constexpr std::size_t kLongestStateSize = kValuesStateSize;

struct StateBlob {
    std::array<std::uint8_t, kLongestStateSize> bytes;
    std::size_t length;  // of its version

    const std::uint8_t* data() const { return bytes.data(); }
    std::size_t size() const { return length; }
    const std::uint8_t* begin() const { return bytes.data(); }
    const std::uint8_t* end() const { return bytes.data() + length; }
};

// The current version, with the program where there is one.
StateBlob savedState(const PluginSettings& settings, std::optional<int> program = std::nullopt);

// What a blob holds, and why it was refused, for the host's log (null where
// it was taken).
struct LoadedState {
    std::optional<PluginSettings> settings;
    std::optional<int> program;  // a factory preset's index; none in version 1
    const char* refusal;
};

LoadedState loadedState(const std::uint8_t* blob, std::size_t size);

}  // namespace morvane::plugin

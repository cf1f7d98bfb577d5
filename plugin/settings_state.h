// The settings a host saves in its project: the eleven parameter bytes
// behind a tag and a version; from version 2 on, the program they go with
// too (VST3's program parameter: the factory preset it is at).
//
//   "KVM2"  1  MasterGain Bypass Attack ... Delay            16 bytes
//   "KVM2"  2  MasterGain Bypass Attack ... Delay  Program   17 bytes
//
// Version 1 is 0.9.0's, and still CLAP's, which has no programs; a state of
// it says nothing of the program. A blob of another length than its
// version's, another tag or version, or with a byte outside its range, is
// refused whole: the settings stay as they were.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "params/parameter_block.h"

namespace morvane::plugin {

inline constexpr std::size_t kStateSize = 16;                     // version 1
inline constexpr std::size_t kProgramStateSize = kStateSize + 1;  // version 2

struct StateBlob {
    std::array<std::uint8_t, kProgramStateSize> bytes;
    std::size_t length;  // of its version

    const std::uint8_t* data() const { return bytes.data(); }
    std::size_t size() const { return length; }
    const std::uint8_t* begin() const { return bytes.data(); }
    const std::uint8_t* end() const { return bytes.data() + length; }
};

// Version 2 where there is a program, else version 1.
StateBlob savedState(const params::ParameterBytes& settings, std::optional<int> program = std::nullopt);

// What a blob holds, and why it was refused, for the host's log (null where
// it was taken).
struct LoadedState {
    std::optional<params::ParameterBytes> settings;
    std::optional<int> program;  // a factory preset's index; none in version 1
    const char* refusal;
};

LoadedState loadedState(const std::uint8_t* blob, std::size_t size);

}  // namespace morvane::plugin

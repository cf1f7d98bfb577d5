// What the shaper says of itself and of each parameter, in index order: the
// names a host lists, the range of its bytes and its default. The Windows
// library's description records and every plugin format are written from
// this table.
#pragma once

#include <cstdint>

#include "params/parameter_block.h"

namespace morvane::params {

inline constexpr const char* kProductName = "kv morvane2";
inline constexpr const char* kProductShortName = "morvane";
inline constexpr const char* kAuthor = "kv";

struct ParameterDescription {
    const char* name;         // short, as the library's host lists it
    const char* description;  // the host's longer title
    bool isSwitch;            // off and on, rather than a byte of a range
    std::int32_t minimum;
    std::int32_t maximum;
    std::int32_t defaultValue;
};

namespace detail {

constexpr ParameterDescription byteParameter(const char* name, const char* description, std::int32_t defaultValue)
{
    return {name, description, false, 0, 128, defaultValue};
}

}  // namespace detail

inline constexpr ParameterDescription kParameters[kParameterCount] = {
    detail::byteParameter("MasterGain", "Master Gain", 64),
    {"Bypass", "Bypass", true, 0, 1, 0},
    detail::byteParameter("Attack", "Attack", 64),
    detail::byteParameter("Release", "Release", 64),
    detail::byteParameter("TC1a", "TC1a", 86),
    detail::byteParameter("TC1r", "TC1r", 120),
    detail::byteParameter("TC2a", "TC2a", 83),
    detail::byteParameter("TC2r", "TC2r", 64),
    detail::byteParameter("Ra", "Ra", 56),
    detail::byteParameter("Rr", "Rr", 99),
    detail::byteParameter("Delay", "Delay", 27),
};

inline constexpr const ParameterDescription& parameter(int index) { return kParameters[index]; }

// Every parameter at its default.
constexpr ParameterBytes defaultBytes()
{
    ParameterBytes bytes{};
    for (int i = 0; i < kParameterCount; ++i) bytes[i] = static_cast<std::uint8_t>(kParameters[i].defaultValue);
    return bytes;
}

}  // namespace morvane::params

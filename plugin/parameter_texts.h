// What a plugin host shows for a parameter's value, and reads back from what
// a user types: each parameter's text by its row of the parameter table; the
// meters' values in dB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace morvane::plugin {

// Writes the text for `value` of plugin parameter `param` into `out` (of
// `capacity` bytes, at least 16), always zero-terminated.
void parameterText(int param, std::int32_t value, char* out, std::size_t capacity);

// Writes the text of a lift or cut meter's value, `db` decibels, into `out`
// (of `capacity` bytes), always zero-terminated: "+6.0 dB".
void meterText(double db, char* out, std::size_t capacity);

// The value whose text `text` is (case and surrounding spaces aside), or
// where no text matches and `text` is a number, the value whose text's
// number is nearest to it; nothing where `text` is neither.
std::optional<std::int32_t> parameterValueOf(int param, const char* text);

// The factory preset whose name `text` is, read as a parameter's text is
// (case and surrounding spaces aside); nothing where no preset has it.
std::optional<int> presetNamed(const char* text);

}  // namespace morvane::plugin

// The plugins' one language for their controls: what a host, the editor and
// the render tool show for a parameter's value and read back from what a
// user types, each on its row's scale (parameter_table.h) with its unit; the
// meters' values in dB. The plain values keep their 0.9.0 meaning (0..128),
// so saved sessions load as they were; only their words are these.
//
// Texts and their reading never depend on the locale: the decimal point is
// '.' under any LC_NUMERIC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace morvane::plugin {

// Enough for any parameter's or meter's text and its terminating zero.
inline constexpr std::size_t kParameterTextCapacity = 40;

// Writes the text for the plain `value` of plugin parameter `param` into
// `out` (of `capacity` bytes), always zero-terminated. A stepped parameter's
// value reads as its nearest step. `rate`, the running rate in Hz where one
// is known (0 where not), adds the Delay's length in samples at it. A value
// that is no number reads "not finite".
//
//   Master Gain  "+1.5 dB", "0.0 dB", "-23.625 dB" (to 0.001 dB)
//   Bypass       "Off", "On"
//   Attack       "-64" .. "0" .. "+64"     (Release alike)
//   TC1a..TC2r   "1.00 Hz" .. "104 Hz" .. "1000 Hz", three significant digits
//   Ra, Rr       "0.227 ms" .. "227 ms", three significant digits
//   Delay        "2.47 ms", "2.47 ms (118 samples)" at 48 kHz
//   Mix          "0 %" .. "100 %"
//   Ceiling, Detector listen, Delta listen: "Off", "On"
//   Ceiling level "-24.0 dB" .. "0.0 dB"
//   Stereo mode  "Linked", "Unlinked", "Mid/Side"
//   Detector HP  "Off", "20.0 Hz" .. "2000 Hz"; Detector LP "500 Hz" .. "20000 Hz", "Off"
void parameterText(int param, double value, char* out, std::size_t capacity, std::int32_t rate = 0);

// Writes the text of a lift or cut meter's value, `db` decibels, into `out`
// (of `capacity` bytes), always zero-terminated: "+6.0 dB".
void meterText(double db, char* out, std::size_t capacity);

// The plain value whose text `text` is (case and surrounding spaces aside),
// or where none is, the value nearest a number in the parameter's unit,
// written with or without that unit ("-1 dB", "-1", "104hz"; the Delay also
// in samples, at `rate` or 44.1 kHz where none is known). Master Gain's value
// is any between the steps; the others' are whole steps. Nothing where
// `text` is neither, or its number lies outside the range (0.9.0's "Attack
// 96" is no Attack now, rather than the loudest).
std::optional<double> parameterValueOf(int param, const char* text, std::int32_t rate = 0);

// A number as a user writes it: its sign, if written, and its unit, the
// letters after it (lower case; empty where none).
struct WrittenNumber {
    double number;
    bool signWritten;
    std::string_view unit;
};
// `text` read as a number and a unit, nothing else around them but spaces;
// nothing where it is not one, or the number is not finite.
std::optional<WrittenNumber> writtenNumber(std::string_view text);

// The plain value nearest the quantity `q` in the unit of `param`'s scale
// (Delay: in ms), within its range: the inverse of the texts' numbers.
double valueOfQuantity(int param, double q);

// Whether `q` rounds into the range: it lies within it or less than half a
// step beyond an end.
bool isQuantityInRange(int param, double q);

// The quantity a plain value stands for, in its scale's unit (Delay: in ms).
double quantityOf(int param, double value);

// The factory preset whose name or symbol `text` is, read as a parameter's
// text is (case and surrounding spaces aside); nothing where no preset has
// it.
std::optional<int> presetNamed(const char* text);

}  // namespace morvane::plugin

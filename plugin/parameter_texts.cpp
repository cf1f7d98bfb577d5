/*
 * Turns parameter values into the texts a reader sees and turns typed texts back into values. On
 * the way out, a value is rounded to its step, the step becomes a quantity in the row's unit, and
 * the row's scale decides how that is written. On the way in, a text is first compared with what
 * the steps themselves would show, and only then read as a number with an optional unit, checked
 * against the range and matched to the nearest step. Master Gain skips the rounding in both
 * directions. Nothing here keeps state between calls, so both directions agree only because they
 * share the same step-to-quantity function.
 */
#include "plugin/parameter_texts.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>

#include "params/parameter_values.h"
#include "plugin/control_bytes.h"
#include "plugin/parameter_table.h"
#include "plugin/presets.h"
#include "plugin/stage_controls.h"

namespace morvane::plugin {

namespace {

constexpr std::int32_t kNeutralStep = 64;       // Attack's and Release's 0
constexpr std::int32_t kReferenceRate = 44100;  // the rate the machine's times are given at
constexpr double kSamplesPerMillisecond = kReferenceRate / 1000.0;
constexpr const char* kNotFinite = "not finite";

std::string trimmedLower(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    std::string s(text.substr(first, text.find_last_not_of(" \t") - first + 1));
    // The cast matters: tolower is undefined for a negative char, which the bytes of the UTF-8
    // minus can be.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    // A typographic minus, as a word processor writes one, is a minus.
    for (std::size_t at; (at = s.find("\xE2\x88\x92")) != std::string::npos;) s.replace(at, 3, "-");
    return s;
}

// `x` with `decimals` digits after the point, in the C locale's form.
std::string fixed(double x, int decimals)
{
    char digits[48];
    const auto written = std::to_chars(digits, std::end(digits), x, std::chars_format::fixed, decimals);
    // to_chars writes no terminating zero, so the length comes from the pointer it returns.
    return std::string(digits, written.ptr);
}

// Three significant digits of a positive `x`: enough that neighbouring
// steps of the exponential scales, 3.6 % apart or more, read apart.
std::string threeDigits(double x)
{
    // The logarithm needs x above 0. 123.4 gives 0 decimals ("123"), 0.5 gives 3 ("0.500"); 9.996
    // starts with 2 and drops to 1 ("10.0").
    int decimals = std::max(0, 2 - int(std::floor(std::log10(x))));
    // 9.996 rounds into the next decade: one digit fewer keeps three.
    if (decimals > 0 && std::round(x * std::pow(10.0, decimals)) >= 1000.0) --decimals;
    return fixed(x, decimals);
}

// dB to 0.001 (every 0.375 dB step exactly), trailing zeros cut to one
// decimal; a sign on all but 0.
std::string decibels(double db)
{
    std::string s = fixed(db, 3);
    while (s.back() == '0' && s[s.size() - 2] != '.') s.pop_back();
    // A small negative such as -0.0004 rounds to "-0.000" and is cut to "-0.0"; it must read as
    // plain zero.
    if (s == "-0.0") s = "0.0";
    return (db > 0 && s != "0.0" ? "+" : "") + s;
}

std::string signedSteps(std::int32_t n) { return (n > 0 ? "+" : "") + std::to_string(n); }

const PluginParameter& row(int param) { return pluginParameter(param); }

// Takes fractions of a step too: 80 gives (80 - 64) * 0.375 = 6 dB.
double gainDb(double v) { return (v - params::kMasterGainUnity) * params::kMasterGainStepDb; }

// Rounds and clamps through controlByte, so the result lies within the row's range and can index a
// table of that size.
std::int32_t stepOf(int param, double value) { return controlByte(float(value), row(param).facts); }

// The result is dereferenced unchecked: callers pass a step of the Delay row and a positive rate.
std::int64_t delayFrames(std::int32_t step, std::int32_t rate) { return *params::compensationDelayFrames(step, rate); }

// Delay is worked out at the reference rate whatever the host runs at, so its milliseconds stay
// the same and only the sample count follows the rate.
double stepQuantity(Scale scale, std::int32_t v)
{
    switch (scale) {
    case Scale::kDecibels: return gainDb(v);
    case Scale::kOffOn: return v;
    case Scale::kSigned: return v - kNeutralStep;
    case Scale::kFastHertz: return params::fastFrequencyFromValue(v);
    case Scale::kSlowHertz: return params::slowFrequencyFromValue(v);
    case Scale::kDecayMilliseconds: return params::followerTimeFromValue(v) / kSamplesPerMillisecond;
    case Scale::kDelayMilliseconds: return double(delayFrames(v, kReferenceRate)) / kSamplesPerMillisecond;
    case Scale::kPercent:
    case Scale::kCeilingDecibels:
    case Scale::kStereoMode:
    case Scale::kHighPassHertz:
    case Scale::kLowPassHertz: return stageQuantity(scale, v);
    }
    // Reached by no enumerator, as each has its case; without a default label a compiler can warn
    // when a new scale is not handled.
    return 0;
}

// On these scales nearness is judged by ratio rather than by difference, which needs quantities
// above 0.
bool isExponential(Scale scale)
{
    return scale == Scale::kFastHertz || scale == Scale::kSlowHertz || scale == Scale::kDecayMilliseconds ||
           scale == Scale::kHighPassHertz || scale == Scale::kLowPassHertz;
}

constexpr const char* kStereoModeNames[] = {"Linked", "Unlinked", "Mid/Side"};

// The steps of a row that stand for a quantity: a filter's end that takes
// its section out stands for none.
std::int32_t lowestQuantityStep(const PluginParameter& p)
{
    return p.facts.minimum + (isFilterOff(p.scale, p.facts.minimum) ? 1 : 0);
}
// Detector low-pass is off at its top step, 128, so this gives 127 there.
std::int32_t highestQuantityStep(const PluginParameter& p)
{
    return p.facts.maximum - (isFilterOff(p.scale, p.facts.maximum) ? 1 : 0);
}

std::string textOf(int param, double value, std::int32_t rate)
{
    // Tested before any rounding, since controlByte would quietly turn a NaN into the default.
    if (!std::isfinite(value)) return kNotFinite;
    const PluginParameter& p = row(param);
    const std::int32_t step = stepOf(param, value);
    const std::string unit = std::string(" ") + p.unit;
    switch (p.scale) {
    // Uses the value itself, not the step, so that a gain between two bytes shows as it is.
    case Scale::kDecibels: return decibels(quantityOf(param, value)) + unit;
    case Scale::kOffOn: return step ? "On" : "Off";
    case Scale::kSigned: return signedSteps(step - kNeutralStep);
    case Scale::kFastHertz:
    case Scale::kSlowHertz:
    case Scale::kDecayMilliseconds: return threeDigits(stepQuantity(p.scale, step)) + unit;
    case Scale::kDelayMilliseconds: {
        // Neighbouring steps lie 0.09 ms apart: two decimals tell them apart.
        std::string text = fixed(stepQuantity(p.scale, step), 2) + unit;
        // A rate of 0 or less means it is unknown, and the sample count is left out.
        if (rate > 0) {
            const std::int64_t frames = delayFrames(step, rate);
            text += " (" + std::to_string(frames) + (frames == 1 ? " sample)" : " samples)");
        }
        return text;
    }
    case Scale::kPercent: return std::to_string(step) + unit;
    case Scale::kCeilingDecibels: return decibels(stepQuantity(p.scale, step)) + unit;
    case Scale::kStereoMode: return kStereoModeNames[step];
    case Scale::kHighPassHertz:
    case Scale::kLowPassHertz:
        return isFilterOff(p.scale, step) ? "Off" : threeDigits(stepQuantity(p.scale, step)) + unit;
    }
    return {};
}

// Expects lower case, which parameterValueOf has already made of the text.
bool isSamples(std::string_view unit) { return unit == "samples" || unit == "sample" || unit == "smp"; }

// The step whose Delay at `rate` is nearest `frames`.
double delayStepOfFrames(double frames, std::int32_t rate)
{
    std::int32_t best = 0;
    for (std::int32_t v = 1; v <= row(params::kDelay).facts.maximum; ++v)
        if (std::fabs(double(delayFrames(v, rate)) - frames) < std::fabs(double(delayFrames(best, rate)) - frames))
            best = v;
    return best;
}

}  // namespace

double quantityOf(int param, double value)
{
    const PluginParameter& p = row(param);
    if (takesValuesBetweenBytes(param))
        return gainDb(std::clamp(value, double(p.facts.minimum), double(p.facts.maximum)));
    return stepQuantity(p.scale, stepOf(param, value));
}

// The inverse of quantityOf, found by trying every step, so the scales need no inverse formulas. A
// tie keeps the lower step: 0.5 on Attack lies midway between 64 and 65 and gives 64.
double valueOfQuantity(int param, double q)
{
    const PluginParameter& p = row(param);
    const double lowest = p.facts.minimum, highest = p.facts.maximum;
    if (takesValuesBetweenBytes(param))
        return std::clamp(params::kMasterGainUnity + q / params::kMasterGainStepDb, lowest, highest);
    const bool exponential = isExponential(p.scale);
    // The logarithm below has no use for 0 or less; the answer is the lowest step with a quantity,
    // not a filter's off step.
    if (exponential && q <= 0) return lowestQuantityStep(p);
    const auto distance = [&](std::int32_t v) {
        const double at = stepQuantity(p.scale, v);
        return exponential ? std::fabs(std::log(at / q)) : std::fabs(at - q);
    };
    std::int32_t best = lowestQuantityStep(p);
    for (std::int32_t v = best + 1; v <= highestQuantityStep(p); ++v)
        if (distance(v) < distance(best)) best = v;
    return best;
}

// Allows half a step beyond either end, as rounding would. An on/off row runs from 0 to 1 with a
// slack of 0.5, so 1.4 passes and becomes 1, while 1.6 is refused. Relies on quantities rising
// with the step.
bool isQuantityInRange(int param, double q)
{
    const PluginParameter& p = row(param);
    const std::int32_t lowest = lowestQuantityStep(p), highest = highestQuantityStep(p);
    const double low = quantityOf(param, lowest), high = quantityOf(param, highest);
    const double lowSlack = (quantityOf(param, lowest + 1) - low) / 2;
    const double highSlack = (high - quantityOf(param, highest - 1)) / 2;
    return q >= low - lowSlack && q <= high + highSlack;
}

void parameterText(int param, double value, char* out, std::size_t capacity, std::int32_t rate)
{
    // snprintf cuts a text that is too long and still terminates it, provided capacity is not 0.
    std::snprintf(out, capacity, "%s", textOf(param, value, rate).c_str());
}

void meterText(double db, char* out, std::size_t capacity)
{
    // Tenths of a dB: the meters show what the gain did, not a setting.
    std::string text = kNotFinite;
    if (std::isfinite(db)) {
        const std::string number = fixed(db, 1);
        // Zero counts as positive here and reads "+0.0 dB", unlike a setting's text.
        text = (number[0] == '-' ? "" : "+") + number + " dB";
    }
    std::snprintf(out, capacity, "%s", text.c_str());
}

// Splits a text into sign, number and unit: "-3.5 dB" gives -3.5, a written sign and "dB".
// Anything after the number that is not one word or a percent sign refuses the whole text, so
// "1,5" is not read as 1.
std::optional<WrittenNumber> writtenNumber(std::string_view text)
{
    std::size_t at = text.find_first_not_of(" \t");
    if (at == std::string_view::npos) return std::nullopt;
    bool negative = false, signWritten = false;
    if (text[at] == '+' || text[at] == '-') {
        negative = text[at] == '-';
        signWritten = true;
        ++at;
    } else if (text.substr(at, 3) == "\xE2\x88\x92") {
        negative = signWritten = true;
        at += 3;
    }
    // from_chars reads the C locale's form whatever the process's locale;
    // it would also read "inf" and a second sign, which no text has.
    if (at == text.size() || !(std::isdigit(static_cast<unsigned char>(text[at])) || text[at] == '.'))
        return std::nullopt;
    double x = 0;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), x);
    if (error != std::errc() || !std::isfinite(x)) return std::nullopt;
    std::string_view rest = text.substr(std::size_t(end - text.data()));
    // With nothing but blanks left the search gives npos, which min turns into the full size; on
    // the next line npos + 1 wraps to 0. Either way the unit ends up empty.
    rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(" \t")));
    rest = rest.substr(0, rest.find_last_not_of(" \t") + 1);
    // A unit is a word, or the percent sign.
    if (rest != "%" &&
        !std::all_of(rest.begin(), rest.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    return WrittenNumber{negative ? -x : x, signWritten, rest};
}

std::optional<double> parameterValueOf(int param, const char* text, std::int32_t rate)
{
    const params::ParameterDescription& info = row(param).facts;
    const std::string wanted = trimmedLower(text);
    // Goes first because the number path cannot read words such as "Off" or "Mid/Side", nor a
    // Delay text with its samples in brackets. Comparing at rate 0 as well accepts the Delay text
    // without them.
    for (std::int32_t v = info.minimum; v <= info.maximum; ++v)
        if (trimmedLower(textOf(param, v, rate)) == wanted || trimmedLower(textOf(param, v, 0)) == wanted) return v;
    const std::optional<WrittenNumber> written = writtenNumber(wanted);
    if (!written) return std::nullopt;
    // A bare number is taken in the row's own unit. "+0.1 dB" for Master Gain matches no step's
    // text and arrives here, giving about 64.27.
    if (written->unit.empty() || written->unit == trimmedLower(row(param).unit)) {
        if (!isQuantityInRange(param, written->number)) return std::nullopt;
        return valueOfQuantity(param, written->number);
    }
    if (row(param).scale == Scale::kDelayMilliseconds && isSamples(written->unit)) {
        const std::int32_t at = rate > 0 ? rate : kReferenceRate;
        // The range is in milliseconds, so the samples are converted for the check only: 441 at
        // 44.1 kHz is 10 ms, and the search then finds step 110 (110 * 4 + 1).
        if (!isQuantityInRange(param, written->number * 1000.0 / at)) return std::nullopt;
        return delayStepOfFrames(written->number, at);
    }
    return std::nullopt;
}

// Returns the place in kPresets of the first match. The name is compared without regard to case,
// but the symbol as it stands against the lowered text, so a symbol has to be lower case to be
// found.
std::optional<int> presetNamed(const char* text)
{
    const std::string wanted = trimmedLower(text);
    for (std::size_t i = 0; i < std::size(kPresets); ++i)
        if (trimmedLower(kPresets[i].name) == wanted || kPresets[i].symbol == wanted) return int(i);
    return std::nullopt;
}

}  // namespace morvane::plugin

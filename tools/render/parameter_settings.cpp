/*
 * Reads NAME=VALUE text into one byte per parameter and writes bytes back in the same spelling.
 * applySetting finds the parameter by its name, and valueOf then picks the reading by its kind: a
 * switch, a word, or a number with its sign or unit. The way back runs through textOf, which also
 * feeds the ranges, the table and the spellings offered in error messages. Words are recognised by
 * comparing them with the text the plugin prints for each step, so no second list of them has to
 * be kept in step for reading. A setting or preset that is refused throws and leaves the bytes as
 * they were.
 */
#include "tools/render/parameter_settings.h"

#include <strings.h>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "params/parameter_block.h"
#include "params/parameter_description.h"
#include "plugin/control_bytes.h"
#include "plugin/parameter_table.h"
#include "plugin/parameter_texts.h"
#include "plugin/presets.h"
#include "plugin/stage_controls.h"
#include "tools/render/tool_error.h"

namespace morvane::tools {

namespace {

using plugin::Scale;

const plugin::PluginParameter& row(int index) { return plugin::pluginParameter(index); }

const params::ParameterDescription& parameter(int index) { return row(index).facts; }

int parameterCount() { return plugin::kPluginParameterCount; }

std::string validNames()
{
    std::string names;
    for (int i = 0; i < parameterCount(); ++i) names += (i ? ", " : "") + std::string(parameter(i).name);
    return names;
}

int indexOfName(std::string_view name)
{
    for (int i = 0; i < parameterCount(); ++i) {
        const char* candidate = parameter(i).name;
        // The lengths are compared first because strncasecmp looks at name.size() characters only
        // and would take "TC1" for TC1a. It also keeps the comparison inside the view, which has
        // no terminating zero of its own.
        if (name.size() == std::char_traits<char>::length(candidate) &&
            strncasecmp(candidate, name.data(), name.size()) == 0)
            return i;
    }
    throw usageError("unknown parameter '" + std::string(name) + "'; the parameters are " + validNames());
}

std::string textOf(int index, double value, std::int32_t rate = 0)
{
    char text[plugin::kParameterTextCapacity];
    plugin::parameterText(index, value, text, sizeof text, rate);
    return text;
}

std::string lower(std::string_view text)
{
    std::string s(text);
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A detector filter's end that takes its section out.
bool isOffStep(int index, int step) { return plugin::isFilterOff(row(index).scale, step); }

// A step whose text is a word, not a quantity: a switch's, a stereo mode's,
// a filter's off. --set writes it in lower case ("on", "mid/side", "off").
bool isWordStep(int index, int step)
{
    const Scale scale = row(index).scale;
    return scale == Scale::kOffOn || scale == Scale::kStereoMode || isOffStep(index, step);
}

std::string wordOf(int index, int step) { return lower(textOf(index, step)); }

// The quantities a parameter takes, from its lowest to its highest.
std::string quantityRange(int index)
{
    const params::ParameterDescription& info = parameter(index);
    // An end of the scale that means off has no quantity, so the range begins or stops one step
    // further in. With off at the minimum, the lowest quantity is the text of minimum + 1.
    const int lowest = info.minimum + (isOffStep(index, info.minimum) ? 1 : 0);
    const int highest = info.maximum - (isOffStep(index, info.maximum) ? 1 : 0);
    return textOf(index, lowest) + ".." + textOf(index, highest);
}

// "off, 20.0 Hz..2000 Hz", "500 Hz..20000 Hz, off"
std::string rangeText(int index)
{
    const params::ParameterDescription& info = parameter(index);
    const Scale scale = row(index).scale;
    if (scale == Scale::kOffOn) return "off/on";
    if (scale == Scale::kStereoMode) {
        std::string modes;
        for (int v = info.minimum; v <= info.maximum; ++v) modes += (modes.empty() ? "" : ", ") + textOf(index, v);
        return modes;
    }
    // Off is put on the side of the range where its step lies, so the text reads in the order of
    // the values.
    return (isOffStep(index, info.minimum) ? "off, " : "") + quantityRange(index) +
           (isOffStep(index, info.maximum) ? ", off" : "");
}

// What --set takes for `index`, in words. Where it takes words, they come
// last, after "or" (the bash completion offers them from here).
std::string spellingRule(int index)
{
    const plugin::PluginParameter& p = row(index);
    const std::string name = p.facts.name;
    switch (p.scale) {
    case Scale::kOffOn: return name + " takes 0, 1, off or on";
    case Scale::kSigned:
        return name + " takes a whole number with its sign, " + rangeText(index) + " (0 neutral, written +0)";
    case Scale::kStereoMode: {
        std::string words;
        // The first word gets no separator, the last gets " or " and those between get a comma:
        // "linked, unlinked or mid/side".
        for (int v = p.facts.minimum; v <= p.facts.maximum; ++v)
            words += (v == p.facts.minimum ? "" : v == p.facts.maximum ? " or " : ", ") + wordOf(index, v);
        return name + " takes " + words;
    }
    default: {
        // This uses quantityRange and not rangeText, which would name off a second time and not
        // always at the end.
        const bool takesOff = isOffStep(index, p.facts.minimum) || isOffStep(index, p.facts.maximum);
        return name + " takes " + p.unit + ", " + quantityRange(index) + (takesOff ? ", or off" : "");
    }
    }
}

int switchValue(std::string_view setting, std::string_view text, int index)
{
    // The index serves only the message; the accepted spellings are the same for every switch.
    const std::string v = lower(text);
    if (v == "0" || v == "off") return 0;
    if (v == "1" || v == "on") return 1;
    throw usageError("'" + std::string(setting) + "': " + spellingRule(index));
}

// A bare whole number in a byte's range is how 0.9.0 wrote one of the
// machine's bytes.
bool isOldByte(int index, const plugin::WrittenNumber& n)
{
    const params::ParameterDescription& info = parameter(index);
    // Each condition rules out a current spelling: a negative machineIndex marks a parameter that
    // is not one of the machine's, a sign makes "+32" new, and a unit makes "104Hz" new.
    // "Attack=96" passes them all, if 96 lies within the parameter's limits.
    return row(index).machineIndex >= 0 && !n.signWritten && n.unit.empty() && n.number == std::floor(n.number) &&
           n.number >= info.minimum && n.number <= info.maximum;
}

int quantityValue(std::string_view setting, std::string_view text, int index)
{
    const plugin::PluginParameter& p = row(index);
    const std::string wanted = lower(text);
    // The number is empty when the text cannot be read as one, so n is tested before each use
    // below.
    const std::optional<plugin::WrittenNumber> n = plugin::writtenNumber(wanted);
    const std::string quoted = "'" + std::string(setting) + "'";
    const bool signedScale = p.scale == Scale::kSigned;
    // This comes before the spelling check so that the message can translate the byte that was
    // typed, where the general rule would only describe the form.
    if (n && isOldByte(index, *n)) {
        // A 0 is the likeliest to be meant on the new scale, where it is
        // the neutral Attack or the unity gain.
        const bool zeroMeantNow = n->number == 0 && (signedScale || plugin::takesValuesBetweenBytes(index));
        throw usageError(
            quoted + " is 0.9.0's scale; write " + settingSpelling(index, int(n->number)) +
            (zeroMeantNow ? " (or " + settingSpelling(index, int(plugin::valueOfQuantity(index, 0))) + " for 0)" : ""));
    }
    // A signed scale wants a written sign, no unit and a whole number: "+32" passes, "32" and
    // "+32.5" do not. The other scales want their own unit, and as both sides are in lower case,
    // "104HZ" matches Hz.
    const bool spelled = n && (signedScale ? n->signWritten && n->unit.empty() && n->number == std::floor(n->number)
                                           : n->unit == lower(p.unit));
    // The order matters: spelled is false when there is no number, which stops the test before n
    // is dereferenced.
    if (!spelled || !plugin::isQuantityInRange(index, n->number)) throw usageError(quoted + ": " + spellingRule(index));
    const double value = plugin::valueOfQuantity(index, n->number);
    // The result has to fit a byte, so a value between two steps is refused and not rounded. One
    // that falls at 70.4 names the spellings of 70 and 71.
    if (value != std::floor(value)) {
        // The render tool runs the machine's bytes: of a Master Gain between
        // two, it names both.
        throw usageError(quoted + ": " + p.facts.name + " moves in 0.9.0's steps here; write " +
                         settingSpelling(index, int(std::floor(value))) + " or " +
                         settingSpelling(index, int(std::ceil(value))));
    }
    return int(value);
}

int valueOf(std::string_view setting, std::string_view text, int index)
{
    // Switches go first because they also take 0 and 1, which are not words of theirs. Then each
    // step shown as a word is compared, which finds "off" on a detector filter before its text
    // could be read as a number.
    const params::ParameterDescription& info = parameter(index);
    if (info.isSwitch) return switchValue(setting, text, index);
    for (int v = info.minimum; v <= info.maximum; ++v)
        if (isWordStep(index, v) && lower(text) == wordOf(index, v)) return v;
    // A stereo mode has words only, so a text that matched none of them ends here and never
    // reaches the number reading.
    if (row(index).scale == Scale::kStereoMode)
        throw usageError("'" + std::string(setting) + "': " + spellingRule(index));
    return quantityValue(setting, text, index);
}

// What a parameter's value does, in words: ": attacks emphasised", ": fast
// attack smoother"; a switch's only where it is on.
struct Meaning {
    int parameter;
    const char* what;
};
// Attack, Release and the stereo mode are absent because their wording depends on the value;
// meaningOf handles them before it searches here. A parameter found in neither place is listed
// without a meaning.
constexpr Meaning kMeanings[] = {
    {params::kMasterGain, "output gain"},
    {params::kBypass, "audio passes untouched"},
    {params::kFastAttackSmoothing, "fast attack smoother"},
    {params::kFastReleaseSmoothing, "fast release smoother"},
    {params::kSlowAttackSmoothing, "slow attack smoother"},
    {params::kSlowReleaseSmoothing, "slow release smoother"},
    {params::kAttackDetectorDecay, "attack detector release"},
    {params::kReleaseDetectorDecay, "release detector release"},
    {params::kDelay, "compensation delay"},
    {plugin::kMix, "shaped against dry"},
    {plugin::kCeiling, "peaks kept under the ceiling level"},
    {plugin::kCeilingLevel, "ceiling level"},
    {plugin::kDetectorHighPass, "detector ignores the lows"},
    {plugin::kDetectorLowPass, "detector ignores the highs"},
    {plugin::kDetectorListen, "what the detector hears"},
    {plugin::kDeltaListen, "only what the shaping changes"},
};

std::string meaningOf(int index, int value)
{
    const int neutral = parameter(index).defaultValue;
    if (index == params::kAttack || index == params::kRelease) {
        const char* what = index == params::kAttack ? "attacks" : "tails";
        return std::string(what) + (value > neutral ? " emphasised" : value < neutral ? " suppressed" : " as they are");
    }
    if (index == plugin::kStereoMode) {
        // The value is the index, so it must stay within 0..2; a further mode needs a further
        // entry. The first entry only holds the place of 0, which returns an empty text before the
        // array is read.
        constexpr const char* kApart[] = {"", "left and right", "mid and side"};
        return value == 0 ? "" : std::string(kApart[value]) + " each their own gain";
    }
    // This must come before the search, or a switch turned off would be described by what it does
    // when on.
    if (parameter(index).isSwitch && value == 0) return "";
    for (const Meaning& m : kMeanings)
        if (index == m.parameter) return m.what;
    return "";
}

// The width of a column of `texts`, and two spaces after it.
template <class Text>
int columnWidth(const char* title, Text text)
{
    // The width starts from the title, so the heading fits even over shorter texts: "parameter"
    // has 9 letters and makes a column of at least 11.
    std::size_t width = std::char_traits<char>::length(title);
    for (int i = 0; i < parameterCount(); ++i) width = std::max(width, text(i).size());
    return int(width) + 2;
}

std::string padded(const std::string& text, int width)
{
    // A text wider than its column gets no padding; without the max, the negative difference would
    // turn into a huge size.
    return text + std::string(std::size_t(std::max(0, width - int(text.size()))), ' ');
}

}  // namespace

std::string settingSpelling(int param, int value)
{
    // Spaces are taken out so that the setting is a single shell word: "104 Hz" becomes "104Hz".
    std::string text = isWordStep(param, value) ? wordOf(param, value) : textOf(param, value);
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    // The neutral value must carry a sign, because quantityValue refuses a bare whole number on a
    // signed scale.
    if (row(param).scale == Scale::kSigned && value == parameter(param).defaultValue) text = "+0";
    return std::string(parameter(param).name) + "=" + text;
}

void applyPreset(PluginBytes& bytes, std::string_view name)
{
    // The view is copied into a string because presetNamed takes a C string, which needs its
    // terminating zero. A match replaces the whole array, including what earlier settings changed.
    if (const std::optional<int> preset = plugin::presetNamed(std::string(name).c_str())) {
        bytes = plugin::kPresets[*preset].values;
        return;
    }
    std::string names;
    for (const plugin::Preset& preset : plugin::kPresets)
        names += (names.empty() ? "" : ", ") + std::string(preset.symbol);
    throw usageError("no preset '" + std::string(name) + "'; the presets are " + names);
}

void applySetting(PluginBytes& bytes, std::string_view nameEqualsValue)
{
    // The text is split at the first equals sign; a later one stays in the value.
    const std::size_t equals = nameEqualsValue.find('=');
    if (equals == std::string_view::npos)
        throw usageError("'" + std::string(nameEqualsValue) + "': write --set NAME=VALUE");
    const int index = indexOfName(nameEqualsValue.substr(0, equals));
    // valueOf throws before anything is stored, so a refused value changes no byte. It gets the
    // whole setting as well, to quote it in messages.
    bytes[index] = static_cast<std::uint8_t>(valueOf(nameEqualsValue, nameEqualsValue.substr(equals + 1), index));
}

std::string settingsTable(const PluginBytes& bytes, bool withRanges, std::int32_t rate)
{
    // The widths are measured over all parameters before the first line is written, so that every
    // line uses the same columns.
    const int names = columnWidth("parameter", [](int i) { return std::string(parameter(i).name); });
    const int ranges = columnWidth("range", rangeText);
    const int defaults = columnWidth("default", [](int i) { return textOf(i, parameter(i).defaultValue); });
    std::string table = padded("parameter", names);
    if (withRanges) table += padded("range", ranges) + padded("default", defaults);
    table += "value\n";
    for (int i = 0; i < parameterCount(); ++i) {
        table += padded(parameter(i).name, names);
        if (withRanges) table += padded(rangeText(i), ranges) + padded(textOf(i, parameter(i).defaultValue), defaults);
        // The rate goes to the value column alone; the range and default texts are made without
        // one, as their widths were.
        table += textOf(i, bytes[i], rate) + "\n";
    }
    return table;
}

std::vector<std::string> changedSettings(const PluginBytes& bytes)
{
    std::vector<std::string> changed;
    for (int i = 0; i < parameterCount(); ++i)
        if (bytes[i] != parameter(i).defaultValue) {
            // Where meaningOf has nothing to say, as for a switch that is now off, the setting
            // stands without a colon.
            const std::string meaning = meaningOf(i, bytes[i]);
            changed.push_back(settingSpelling(i, bytes[i]) + (meaning.empty() ? "" : ": " + meaning));
        }
    return changed;
}

}  // namespace morvane::tools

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
#include "tools/render/tool_error.h"

namespace morvane::tools {

namespace {

using plugin::Scale;

const params::ParameterDescription& parameter(int index) { return params::parameter(index); }

int parameterCount() { return params::kParameterCount; }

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

std::string rangeText(int index)
{
    const params::ParameterDescription& info = parameter(index);
    if (info.isSwitch) return "off/on";
    return textOf(index, info.minimum) + ".." + textOf(index, info.maximum);
}

// What --set takes for `index`, in words.
std::string spellingRule(int index)
{
    const plugin::PluginParameter& row = plugin::pluginParameter(index);
    const std::string name = row.facts.name;
    if (row.scale == Scale::kOffOn) return name + " takes 0, 1, off or on";
    if (row.scale == Scale::kSigned)
        return name + " takes a whole number with its sign, " + rangeText(index) + " (0 neutral, written +0)";
    return name + " takes " + row.unit + ", " + rangeText(index);
}

int switchValue(std::string_view setting, std::string_view text, int index)
{
    const std::string v = lower(text);
    if (v == "0" || v == "off") return 0;
    if (v == "1" || v == "on") return 1;
    throw usageError("'" + std::string(setting) + "': " + spellingRule(index));
}

// A bare whole number in a byte's range is how 0.9.0 wrote the byte.
bool isOldByte(const plugin::WrittenNumber& n, const params::ParameterDescription& info)
{
    return !n.signWritten && n.unit.empty() && n.number == std::floor(n.number) && n.number >= info.minimum &&
           n.number <= info.maximum;
}

int byteValue(std::string_view setting, std::string_view text, int index)
{
    const plugin::PluginParameter& row = plugin::pluginParameter(index);
    const params::ParameterDescription& info = row.facts;
    const std::string wanted = lower(text);
    const std::optional<plugin::WrittenNumber> n = plugin::writtenNumber(wanted);
    const std::string quoted = "'" + std::string(setting) + "'";
    const bool signedScale = row.scale == Scale::kSigned;
    if (n && isOldByte(*n, info)) {
        // A 0 is the likeliest to be meant on the new scale, where it is
        // the neutral Attack or the unity gain.
        const bool zeroMeantNow = n->number == 0 && (signedScale || plugin::takesValuesBetweenBytes(index));
        throw usageError(
            quoted + " is 0.9.0's scale; write " + settingSpelling(index, int(n->number)) +
            (zeroMeantNow ? " (or " + settingSpelling(index, int(plugin::valueOfQuantity(index, 0))) + " for 0)" : ""));
    }
    const bool spelled = n && (signedScale ? n->signWritten && n->unit.empty() && n->number == std::floor(n->number)
                                           : n->unit == lower(row.unit));
    if (!spelled || !plugin::isQuantityInRange(index, n->number)) throw usageError(quoted + ": " + spellingRule(index));
    const double value = plugin::valueOfQuantity(index, n->number);
    if (value != std::floor(value)) {
        // The render tool runs the machine's bytes: of a Master Gain between
        // two, it names both.
        throw usageError(quoted + ": " + info.name + " moves in 0.9.0's steps here; write " +
                         settingSpelling(index, int(std::floor(value))) + " or " +
                         settingSpelling(index, int(std::ceil(value))));
    }
    return int(value);
}

// What a parameter's value does, in words: ": attacks emphasised", ": fast
// attack smoother".
struct Meaning {
    params::ParameterIndex parameter;
    const char* what;
};
constexpr Meaning kMeanings[] = {
    {params::kMasterGain, "output gain"},
    {params::kFastAttackSmoothing, "fast attack smoother"},
    {params::kFastReleaseSmoothing, "fast release smoother"},
    {params::kSlowAttackSmoothing, "slow attack smoother"},
    {params::kSlowReleaseSmoothing, "slow release smoother"},
    {params::kAttackDetectorDecay, "attack detector release"},
    {params::kReleaseDetectorDecay, "release detector release"},
    {params::kDelay, "compensation delay"},
};

std::string meaningOf(int index, int value)
{
    const int neutral = parameter(index).defaultValue;
    if (index == params::kBypass) return value ? "audio passes untouched" : "";
    if (index == params::kAttack || index == params::kRelease) {
        const char* what = index == params::kAttack ? "attacks" : "tails";
        return std::string(what) + (value > neutral ? " emphasised" : value < neutral ? " suppressed" : " as they are");
    }
    for (const Meaning& m : kMeanings)
        if (index == m.parameter) return m.what;
    return "";
}

}  // namespace

std::string settingSpelling(int param, int value)
{
    std::string text = param == params::kBypass ? (value ? "on" : "off") : textOf(param, value);
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    if (plugin::pluginParameter(param).scale == Scale::kSigned && value == parameter(param).defaultValue) text = "+0";
    return std::string(parameter(param).name) + "=" + text;
}

void applyPreset(ParameterBytes& bytes, std::string_view name)
{
    if (const std::optional<int> preset = plugin::presetNamed(std::string(name).c_str())) {
        const plugin::Preset& chosen = plugin::kPresets[*preset];
        // The render tool runs the machine's parameters alone: a preset that
        // sets the plugins' own controls would sound otherwise here.
        for (int p = params::kParameterCount; p < plugin::kPluginParameterCount; ++p)
            if (chosen.values[p] != plugin::pluginParameter(p).facts.defaultValue)
                throw usageError("the preset '" + std::string(chosen.symbol) + "' sets " +
                                 plugin::pluginParameter(p).facts.name +
                                 ", which only the plugins take; morvane-render would not sound as they do");
        std::copy_n(chosen.values.begin(), bytes.size(), bytes.begin());
        return;
    }
    std::string names;
    for (const plugin::Preset& preset : plugin::kPresets)
        names += (names.empty() ? "" : ", ") + std::string(preset.symbol);
    throw usageError("no preset '" + std::string(name) + "'; the presets are " + names);
}

void applySetting(ParameterBytes& bytes, std::string_view nameEqualsValue)
{
    const std::size_t equals = nameEqualsValue.find('=');
    if (equals == std::string_view::npos)
        throw usageError("'" + std::string(nameEqualsValue) + "': write --set NAME=VALUE");
    const int index = indexOfName(nameEqualsValue.substr(0, equals));
    const std::string_view value = nameEqualsValue.substr(equals + 1);
    bytes[index] = static_cast<std::uint8_t>(parameter(index).isSwitch ? switchValue(nameEqualsValue, value, index)
                                                                       : byteValue(nameEqualsValue, value, index));
}

std::string settingsTable(const ParameterBytes& bytes, bool withRanges, std::int32_t rate)
{
    std::string table = withRanges ? "parameter   range                  default    value\n" : "parameter   value\n";
    char column[96];
    for (int i = 0; i < parameterCount(); ++i) {
        std::snprintf(column, sizeof column, "%-11s ", parameter(i).name);
        table += column;
        if (withRanges) {
            std::snprintf(column, sizeof column, "%-22s %-10s ", rangeText(i).c_str(),
                          textOf(i, parameter(i).defaultValue).c_str());
            table += column;
        }
        table += textOf(i, bytes[i], rate) + "\n";
    }
    return table;
}

std::vector<std::string> changedSettings(const ParameterBytes& bytes)
{
    std::vector<std::string> changed;
    for (int i = 0; i < parameterCount(); ++i)
        if (bytes[i] != parameter(i).defaultValue) {
            const std::string meaning = meaningOf(i, bytes[i]);
            changed.push_back(settingSpelling(i, bytes[i]) + (meaning.empty() ? "" : ": " + meaning));
        }
    return changed;
}

}  // namespace morvane::tools

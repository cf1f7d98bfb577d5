#include "tools/render/parameter_settings.h"

#include <strings.h>
#include <charconv>
#include <cstdio>

#include <cmath>

#include "params/parameter_block.h"
#include "params/parameter_description.h"
#include "params/parameter_values.h"
#include "plugin/parameter_table.h"
#include "tools/render/tool_error.h"

namespace morvane::tools {

namespace {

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

std::string rangeText(const params::ParameterDescription& info)
{
    return std::to_string(info.minimum) + ".." + std::to_string(info.maximum);
}

int parseValue(std::string_view setting, std::string_view text, const params::ParameterDescription& info)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    const std::string range = rangeText(info);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw usageError("'" + std::string(setting) + "': the value must be a whole number in " + range);
    if (value < info.minimum || value > info.maximum)
        throw usageError("'" + std::string(setting) + "': " + info.name + " takes " + range);
    return value;
}

// The machine's text for a byte, or the empty string where it has none.
std::string textFor(RenderSession& session, int index, int value)
{
    const char* text = session.valueText(index, value);
    return text ? text : "";
}

// What a parameter's value does, in words, with the machine's text for it
// and its unit: "= 48: attacks emphasised", "= 103.66 Hz: fast attack
// smoother".
struct Meaning {
    params::ParameterIndex parameter;
    const char* what;
};
constexpr Meaning kMeanings[] = {
    {params::kFastAttackSmoothing, "fast attack smoother"},
    {params::kFastReleaseSmoothing, "fast release smoother"},
    {params::kSlowAttackSmoothing, "slow attack smoother"},
    {params::kSlowReleaseSmoothing, "slow release smoother"},
    {params::kAttackDetectorDecay, "attack detector release"},
    {params::kReleaseDetectorDecay, "release detector release"},
    {params::kDelay, "compensation delay"},
};

std::string meaningOf(RenderSession& session, int index, int value)
{
    const std::string text = textFor(session, index, value);
    const int neutral = parameter(index).defaultValue;
    if (index == params::kMasterGain) {
        char gain[48];
        std::snprintf(gain, sizeof gain, "= %+.1f dB output gain",
                      20.0 * std::log10(params::masterGainFromValue(value)));
        return gain;
    }
    if (index == params::kBypass) return value ? "= on: audio passes untouched" : "= off";
    if (index == params::kAttack || index == params::kRelease) {
        const char* what = index == params::kAttack ? "attacks" : "tails";
        return "= " + text + ": " + what +
               (value > neutral   ? " emphasised"
                : value < neutral ? " suppressed"
                                  : " as they are");
    }
    for (const Meaning& m : kMeanings)
        if (index == m.parameter) return "= " + text + " " + plugin::pluginParameter(index).unit + ": " + m.what;
    return text.empty() ? "" : "= " + text;
}

}  // namespace

void applySetting(ParameterBytes& bytes, std::string_view nameEqualsValue)
{
    const std::size_t equals = nameEqualsValue.find('=');
    if (equals == std::string_view::npos)
        throw usageError("'" + std::string(nameEqualsValue) + "': write --set NAME=VALUE");
    const int index = indexOfName(nameEqualsValue.substr(0, equals));
    bytes[index] =
        static_cast<std::uint8_t>(parseValue(nameEqualsValue, nameEqualsValue.substr(equals + 1), parameter(index)));
}

std::string settingsTable(RenderSession& session, const ParameterBytes& bytes, bool withRanges)
{
    std::string table = withRanges ? "parameter    range    default  value  text\n" : "parameter     value  text\n";
    char column[64];
    for (int i = 0; i < parameterCount(); ++i) {
        const params::ParameterDescription& info = parameter(i);
        std::snprintf(column, sizeof column, "%-12s ", info.name);
        table += column;
        if (withRanges) {
            std::snprintf(column, sizeof column, "%-8s %7d ", rangeText(info).c_str(), info.defaultValue);
            table += column;
        }
        std::snprintf(column, sizeof column, "%6d  ", bytes[i]);
        table += column + textFor(session, i, bytes[i]) + "\n";
    }
    return table;
}

std::vector<std::string> changedSettings(RenderSession& session, const ParameterBytes& bytes)
{
    std::vector<std::string> changed;
    for (int i = 0; i < parameterCount(); ++i)
        if (bytes[i] != parameter(i).defaultValue)
            changed.push_back(std::string(parameter(i).name) + " " + std::to_string(bytes[i]) + " " +
                              meaningOf(session, i, bytes[i]));
    return changed;
}

}  // namespace morvane::tools

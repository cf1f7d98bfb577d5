/*
 * Turns NAME=VALUE settings into the machine's parameter bytes and describes such bytes in text. A
 * parameter's index in the machine's own info is also its place in the bytes, and names, ranges
 * and defaults are read from there. Bytes start as the defaults, then settings are applied one by
 * one, a later one for the same name replacing an earlier. The two describing functions need a
 * session, since the text for a value comes from the machine.
 */
#include "tools/parameter_settings.h"

#include <strings.h>
#include <charconv>
#include <cstdio>

#include "host/machine_info.h"
#include "tools/tool_error.h"

namespace morvane::tools {

namespace {

// `index` is not checked; it must be from 0 to parameterCount() - 1.
const host::ParameterInfo& parameter(int index) { return *GetInfo()->parameters[index]; }

int parameterCount() { return GetInfo()->parameterCount; }

std::string validNames()
{
    std::string names;
    for (int i = 0; i < parameterCount(); ++i) names += (i ? ", " : "") + std::string(parameter(i).name);
    return names;
}

// Ignores case but wants the whole name; an unknown one throws with the list of valid names.
int indexOfName(std::string_view name)
{
    for (int i = 0; i < parameterCount(); ++i) {
        const char* candidate = parameter(i).name;
        // The lengths are compared first because strncasecmp looks only at name.size() characters:
        // "Master" would otherwise match "MasterGain".
        if (name.size() == std::char_traits<char>::length(candidate) &&
            strncasecmp(candidate, name.data(), name.size()) == 0)
            return i;
    }
    throw usageError("unknown parameter '" + std::string(name) + "'; the parameters are " + validNames());
}

std::string rangeText(const host::ParameterInfo& info)
{
    return std::to_string(info.minimum) + ".." + std::to_string(info.maximum);
}

int parseValue(std::string_view setting, std::string_view text, const host::ParameterInfo& info)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    const std::string range = rangeText(info);
    // from_chars skips no spaces and takes no plus sign. The end check refuses "12x", and a number
    // too large for an int lands here too.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw usageError("'" + std::string(setting) + "': the value must be a whole number in " + range);
    if (value < info.minimum || value > info.maximum)
        throw usageError("'" + std::string(setting) + "': " + info.name + " takes " + range);
    return value;
}

// The machine's text for a byte, or the empty string where it has none.
std::string textFor(MachineSession& session, int index, int value)
{
    const char* text = session.valueText(index, value);
    return text ? text : "";
}

}  // namespace

ParameterBytes defaultBytes()
{
    // Bytes beyond the machine's parameters stay zero.
    ParameterBytes bytes{};
    for (int i = 0; i < parameterCount(); ++i) bytes[i] = static_cast<std::uint8_t>(parameter(i).defaultValue);
    return bytes;
}

void applySetting(ParameterBytes& bytes, std::string_view nameEqualsValue)
{
    // Splits at the first sign, so "A=1=2" has the value "1=2", which is refused as no number.
    const std::size_t equals = nameEqualsValue.find('=');
    if (equals == std::string_view::npos)
        throw usageError("'" + std::string(nameEqualsValue) + "': write --set NAME=VALUE");
    const int index = indexOfName(nameEqualsValue.substr(0, equals));
    // The range is checked before the value is narrowed to a byte, and a refused setting leaves
    // `bytes` as they were.
    bytes[index] =
        static_cast<std::uint8_t>(parseValue(nameEqualsValue, nameEqualsValue.substr(equals + 1), parameter(index)));
}

std::string settingsTable(MachineSession& session, const ParameterBytes& bytes, bool withRanges)
{
    // The headings are spaced to match the printf widths below; change them together.
    std::string table = withRanges ? "parameter    range    default  value  text\n" : "parameter     value  text\n";
    char column[64];
    for (int i = 0; i < parameterCount(); ++i) {
        const host::ParameterInfo& info = parameter(i);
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

std::string changedSettings(MachineSession& session, const ParameterBytes& bytes)
{
    std::string changed;
    for (int i = 0; i < parameterCount(); ++i) {
        // A parameter set explicitly to its default is not listed.
        if (bytes[i] == parameter(i).defaultValue) continue;
        const std::string text = textFor(session, i, bytes[i]);
        // Gives entries such as "NAME 100 (TEXT)", without the parentheses where the machine has
        // no text.
        changed += (changed.empty() ? "" : ", ") + std::string(parameter(i).name) + " " + std::to_string(bytes[i]) +
                   (text.empty() ? "" : " (" + text + ")");
    }
    return changed.empty() ? "default settings" : changed;
}

}  // namespace morvane::tools

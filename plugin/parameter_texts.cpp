#include "plugin/parameter_texts.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "plugin/parameter_table.h"
#include "plugin/presets.h"

namespace morvane::plugin {

namespace {

std::string trimmedLower(const char* text)
{
    std::string s(text);
    const std::size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    s = s.substr(first, s.find_last_not_of(" \t") - first + 1);
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::optional<double> leadingNumber(const char* text)
{
    char* end = nullptr;
    const double x = std::strtod(text, &end);
    if (end == text || !std::isfinite(x)) return std::nullopt;
    return x;
}

}  // namespace

void parameterText(int param, std::int32_t value, char* out, std::size_t capacity)
{
    char own[params::kTextCapacity];
    std::snprintf(out, capacity, "%s", pluginParameter(param).text(value, own));
}

void meterText(double db, char* out, std::size_t capacity) { std::snprintf(out, capacity, "%+.1f dB", db); }

std::optional<std::int32_t> parameterValueOf(int param, const char* text)
{
    const params::ParameterDescription& info = pluginParameter(param).facts;
    const std::string wanted = trimmedLower(text);
    const std::optional<double> number = leadingNumber(wanted.c_str());
    std::optional<std::int32_t> nearest;
    double nearestDistance = HUGE_VAL;
    for (std::int32_t v = info.minimum; v <= info.maximum; ++v) {
        char shown[32];
        parameterText(param, v, shown, sizeof shown);
        if (trimmedLower(shown) == wanted) return v;
        const std::optional<double> shownNumber = leadingNumber(shown);
        if (number && shownNumber && std::fabs(*shownNumber - *number) < nearestDistance) {
            nearestDistance = std::fabs(*shownNumber - *number);
            nearest = v;
        }
    }
    return nearest;
}

std::optional<int> presetNamed(const char* text)
{
    const std::string wanted = trimmedLower(text);
    for (std::size_t i = 0; i < std::size(kPresets); ++i)
        if (trimmedLower(kPresets[i].name) == wanted) return int(i);
    return std::nullopt;
}

}  // namespace morvane::plugin

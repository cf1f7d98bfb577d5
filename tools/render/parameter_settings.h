// Parameter bytes set by name, checked against the parameters' description
// (params/parameter_description.h), and shown the way the host shows them: name, byte and the
// machine's text for the byte.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "params/parameter_description.h"
#include "tools/render/render_session.h"

namespace morvane::tools {

using params::defaultBytes;

// Applies "NAME=VALUE": NAME is a parameter name in any letter case, VALUE a
// whole number within that parameter's range. Throws a usage ToolError naming
// the valid names or the range otherwise.
void applySetting(ParameterBytes& bytes, std::string_view nameEqualsValue);

// One line per parameter: name, byte and the machine's text for it (the byte
// alone where the machine has no text); with `withRanges`, also its range and
// default.
std::string settingsTable(RenderSession& session, const ParameterBytes& bytes, bool withRanges);

// The parameters that differ from their defaults, each with its value, the
// machine's text for it and what it does ("Attack 112 = 48: attacks
// emphasised", "TC1a 100 = 220.67 Hz: fast attack smoother").
std::vector<std::string> changedSettings(RenderSession& session, const ParameterBytes& bytes);

}  // namespace morvane::tools

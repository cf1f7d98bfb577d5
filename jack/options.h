// The JACK program's command line: the client it asks for, or the text it
// prints instead (--help, --version, a refusal) and the status it exits with.
//
//   kv-morvane2-jack [--mono] [--preset NAME] [--name CLIENT] [--editor]
//   kv-morvane2-jack --help | --version
#pragma once

#include <cstddef>
#include <string>
#include <variant>

#include "plugin/presets.h"

namespace morvane::jack {

struct Options {
    int channels = 2;
    const plugin::Preset* preset = &plugin::kPresets[0];
    std::string clientName = "kv-morvane2";
    // A name the user chose is refused where another client holds it; the
    // default one is numbered by JACK instead.
    bool exactName = false;
    bool editor = false;
};

// The longest client name JACK takes, in bytes: jack_client_name_size()
// counts one more (JACK 2: two more, though its clients stop at 63 too).
inline constexpr std::size_t kMaxClientName = 63;

struct Exit {
    int status;       // 0 after --help or --version, 2 for a command line refused
    std::string out;  // for stdout
    std::string err;  // for stderr
};

// `argv` as main has it, the program's name first. The options are read in
// turn and the first --help, --version or fault decides; --editor is an
// option only where the build has the editor.
std::variant<Options, Exit> parseCommandLine(int argc, const char* const* argv, bool withEditor);

}  // namespace morvane::jack

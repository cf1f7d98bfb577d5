// kv-morvane2-jack: the shaper as a JACK client, for Linux without a plugin
// host (jack/client.h), set up from its command line (jack/options.h).
#include <cstdio>
#include <variant>

#include "jack/client.h"
#include "jack/options.h"

int main(int argc, char** argv)
{
    using namespace morvane::jack;
    const std::variant<Options, Exit> commandLine = parseCommandLine(argc, argv, kHasEditor);
    if (const Exit* exit = std::get_if<Exit>(&commandLine)) {
        std::fputs(exit->out.c_str(), stdout);
        std::fputs(exit->err.c_str(), stderr);
        return exit->status;
    }
    return runClient(std::get<Options>(commandLine));
}

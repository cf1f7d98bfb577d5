// The Windows test host: loads "kv morvane2.dll" as the host application
// does and checks it from the outside.
//   morvane-winhost GROUP LIBRARY-FILE [OUTPUTS-FILE]
#include <cstdio>
#include <cstring>

#include "check_groups.h"
#include "checks.h"

namespace {

using namespace morvane::winhost;

// Both the lookup in main and the usage text read this table, so an entry here is all it takes to
// make a declared group runnable by name.
const struct {
    const char* name;
    void (*run)(const GroupContext&);
} kGroups[] = {
    {"description", checkDescription},
    {"primary-table", checkPrimaryTable},
    {"secondary-table", checkSecondaryTable},
    {"setup", checkSetup},
    {"lifetime", checkLifetime},
    {"about-box", checkAboutBox},
    {"value-texts", checkValueTexts},
    {"audio", checkAudio},
    {"hostile-rates", checkHostileRates},
    {"hostile-call-sizes", checkHostileCallSizes},
    {"hostile-inputs", checkHostileInputs},
    {"hostile-parameter-bytes", checkHostileParameterBytes},
    {"hostile-value-texts", checkHostileValueTexts},
    {"hostile-load", checkHostileLoad},
    {"hostile-watch", checkHostileWatch},
    {"real-time", checkRealTime},
    {"stack-offsets", checkStackOffsets},
    {"write-outputs", writeLibraryOutputs},
    {"same-as-outputs", checkSameAsLibraryOutputs},
};

int usage()
{
    std::fprintf(stderr, "usage: morvane-winhost GROUP LIBRARY-FILE [OUTPUTS-FILE]\ngroups:");
    for (const auto& g : kGroups) std::fprintf(stderr, " %s", g.name);
    std::fprintf(stderr, "\n");
    // Distinct from 1, which means that checks failed.
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    // The program name counts too: 3 is a group and a library, 4 adds the outputs file.
    if (argc < 3 || argc > 4) return usage();
    for (const auto& g : kGroups) {
        if (std::strcmp(g.name, argv[1]) != 0) continue;
        // Lives until main returns, so the library stays loaded while the group runs and the
        // summary is printed.
        const LoadedLibrary library(argv[2]);
        CHECK(library.loaded()) << "LoadLibraryA(\"" << argv[2] << "\") failed";
        CHECK(library.getInfo() && library.createMachine()) << "GetInfo and CreateMachine must be exported by name";
        // Any failure so far means a missing library or export, and a group would then call
        // through a null address. Without a fourth argument the outputs path is empty.
        if (failedChecks() == 0) g.run({library, argc == 4 ? argv[3] : ""});
        std::printf("%s: %s (%d failed checks)\n", g.name, failedChecks() ? "FAILED" : "passed", failedChecks());
        return failedChecks() ? 1 : 0;
    }
    // Reached only when no group has the given name.
    return usage();
}

// The groups of checks the Windows test host runs, one per CTest test.
#pragma once

#include <optional>
#include <string>

#include "audio_scenarios.h"
#include "loaded_library.h"

namespace morvane::winhost {

struct GroupContext {
    const LoadedLibrary& library;
    std::string referencePath;  // the outputs file the group compares with (the native build's) or writes
};

// The outputs file named in `c`, checked to fit the shared scenarios and
// text cases; none (and a failed check) when the file is missing or stale.
std::optional<testing::ReferenceOutputs> readOutputsFile(const GroupContext& c);

void checkDescription(const GroupContext& c);
void checkPrimaryTable(const GroupContext& c);
void checkSecondaryTable(const GroupContext& c);
void checkSetup(const GroupContext& c);
void checkLifetime(const GroupContext& c);
void checkAboutBox(const GroupContext& c);
void checkValueTexts(const GroupContext& c);
void checkAudio(const GroupContext& c);
// The library's outputs and value texts written to the file named in `c`,
// and compared bit for bit with those of another library written so.
void writeLibraryOutputs(const GroupContext& c);
void checkSameAsLibraryOutputs(const GroupContext& c);
// The hostile tables (hostile_cases.h), and the watch they rely on.
void checkHostileRates(const GroupContext& c);
void checkHostileCallSizes(const GroupContext& c);
void checkHostileInputs(const GroupContext& c);
void checkHostileParameterBytes(const GroupContext& c);
void checkHostileValueTexts(const GroupContext& c);
void checkHostileLoad(const GroupContext& c);
void checkHostileWatch(const GroupContext& c);
// No allocation after CreateMachine; silence dies away to zeros, never
// subnormal.
void checkRealTime(const GroupContext& c);
// The groups above that call into the library, at every stack offset.
void checkStackOffsets(const GroupContext& c);

}  // namespace morvane::winhost

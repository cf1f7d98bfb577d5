// The groups that call the library's positions and exports, again with the
// stack pointer at every offset from 32-byte alignment a host may leave at a
// call: every position must work, balance the stack and give the same
// results (the audio bit for bit as this program's core) at each.
#include <cstdio>

#include "check_groups.h"
#include "checks.h"

namespace morvane::winhost {

void checkStackOffsets(const GroupContext& c)
{
    void (*const groups[])(const GroupContext&) = {
        checkDescription, checkPrimaryTable, checkSecondaryTable, checkSetup,
        checkLifetime,    checkAboutBox,     checkAudio,          checkHostileCallSizes,
    };
    for (int offset : possibleStackOffsets()) {
        setStackOffset(offset);
        const int before = failedChecks();
        for (auto group : groups) group(c);
        std::printf("stack %2d bytes past 32-byte alignment at each call: %d failed checks\n", offset,
                    failedChecks() - before);
    }
    setStackOffset(0);
}

}  // namespace morvane::winhost

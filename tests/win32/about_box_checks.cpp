// The About command, through the library's own call of MessageBoxA.
#include <climits>
#include <string>

#include "check_groups.h"
#include "checks.h"
#include "hosted_machine.h"

namespace morvane::winhost {

// Sends the machine About command 0 through call 8 and compares the message box the library asks
// for, then shows that other command numbers open none. Calls to MessageBoxA are recorded by a
// replacement, so without it the check stops early.
void checkAboutBox(const GroupContext& c)
{
    CHECK(c.library.messageBoxReplaced()) << "the library imports MessageBoxA from USER32";
    if (!c.library.messageBoxReplaced()) return;
    HostedMachine h(c.library);
    CHECK(h.machine.object != nullptr);
    if (!h.machine.object) return;
    // Empties the record, so that shown holds only the boxes of the command below.
    LoadedLibrary::takeMessageBoxCalls();

    CHECK_EQ(h.machine.call(8, {int32Argument(0)}).stackDelta, 0);
    const std::vector<MessageBoxCall> shown = LoadedLibrary::takeMessageBoxCalls();
    CHECK_EQ(shown.size(), 1u) << "one box for command 0";
    if (shown.size() == 1) {
        CHECK_EQ(shown[0].owner, 0u) << "no owner window";
        CHECK_EQ(shown[0].text, std::string("kv morvane2 v2.00 beta 1\n\n"));
        CHECK_EQ(shown[0].caption, std::string("About kv morvane2"));
        CHECK_EQ(shown[0].type, 0u) << "MB_OK, no icon";
    }

    // The neighbours of 0 and both ends of the int range.
    for (std::int32_t index : {1, -1, 2, INT_MAX, INT_MIN}) {
        CHECK_EQ(h.machine.call(8, {int32Argument(index)}).stackDelta, 0);
        CHECK(LoadedLibrary::takeMessageBoxCalls().empty()) << "no box for command " << std::int32_t(index);
    }
    CHECK(h.log.empty()) << "the About command needs nothing of the host";
    h.machine.call(0, {1});
}

}  // namespace morvane::winhost

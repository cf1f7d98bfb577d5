/*
 * Drives one hosted machine through its table positions. The setup, processing and text calls all
 * go through call, which notes a nonzero stack delta as text and still returns the result, so a
 * suite learns of it only by asking innerFault.
 */
#include "library_machine.h"

#include <cstring>
#include <utility>

#include "checks.h"

namespace morvane::winhost {

namespace {

constexpr int kDestroy = 0;
constexpr int kApplyParameters = 2;
constexpr int kValueText = 14;
constexpr int kProcessMonoBlock = 21;
constexpr int kProcessStereoBlock = 22;
constexpr int kPrepareRate = 23;

}  // namespace

LibraryMachine::~LibraryMachine()
{
    // Checked directly, since a fault noted in stackFaults_ would die unread with this object.
    // Without a machine there is no table to call.
    if (created()) CHECK_EQ(hosted_.machine.call(kDestroy, {int32Argument(1)}).stackDelta, 0) << "position 0";
}

ProbeResult LibraryMachine::call(int position, const std::vector<Word>& args)
{
    const ProbeResult r = hosted_.machine.call(position, args);
    if (r.stackDelta != 0)
        stackFaults_ +=
            "position " + std::to_string(position) + " moved the stack by " + std::to_string(r.stackDelta) + " bytes; ";
    return r;
}

void LibraryMachine::prepareRate() { call(kPrepareRate, {0}); }

void LibraryMachine::applyParameters(const hostile::Bytes& bytes)
{
    // The block is filled first, because the position called next takes no arguments.
    std::memcpy(hosted_.machine.parameterBlock(), bytes.data(), bytes.size());
    call(kApplyParameters);
}

bool LibraryMachine::process(bool stereo, float* samples, std::int32_t count, std::int32_t mode)
{
    return call(stereo ? kProcessStereoBlock : kProcessMonoBlock,
                {word(samples), int32Argument(count), int32Argument(mode)})
        .boolean();
}

const char* LibraryMachine::valueText(std::int32_t param, std::int32_t value)
{
    return reinterpret_cast<const char*>(call(kValueText, {int32Argument(param), int32Argument(value)}).result);
}

// Emptied as it is read, so each fault is reported once.
std::string LibraryMachine::innerFault() { return std::exchange(stackFaults_, {}); }

}  // namespace morvane::winhost

// Calls into an object's operation table exactly as the host does: the
// receiver in ECX, the 32-bit arguments pushed last to first, a call through
// the table slot, and the callee popping its arguments. The stack pointer
// is compared before the arguments and after the return, so a callee that
// pops too few or too many bytes shows as a nonzero stack delta.
#pragma once

#include <cstdint>
#include <vector>

namespace morvane::winhost {

using Word = std::uint32_t;

struct ProbeResult {
    Word eax;                // the result register, whole
    std::int32_t stackDelta;  // bytes the stack pointer moved over the call; 0 is right

    bool boolean() const { return (eax & 0xff) != 0; }  // a bool result lives in AL
};

// Calls position `position` of the table whose address is the first field
// of `object`.
ProbeResult callPosition(const void* object, int position, const std::vector<Word>& args = {});

// Calls a plain exported function with no arguments.
ProbeResult callExport(const void* function);

// The address of `p` as a 32-bit argument.
inline Word word(const void* p) { return Word(reinterpret_cast<std::uintptr_t>(p)); }

}  // namespace morvane::winhost

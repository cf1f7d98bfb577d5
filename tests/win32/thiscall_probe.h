// Calls into an object's operation table exactly as the host does. On 32-bit
// Windows (thiscall): the receiver in ECX, the 32-bit arguments pushed last
// to first, a call through the table slot, and the callee popping its
// arguments. On 64-bit Windows (the platform's one convention): the receiver
// in RCX, the first three arguments in RDX, R8 and R9, the rest on the stack
// above the 32 bytes of the callee's home area, and the caller cleaning up.
//
// The stack pointer at the call is placed a chosen number of bytes past
// 32-byte alignment (stackOffset(); on 64-bit Windows the platform keeps it
// 16-byte aligned, so 0 or 16), and is compared before the arguments and
// after the return, so a callee that pops too few or too many bytes shows as
// a nonzero stack delta.
#pragma once

#include <cstdint>
#include <vector>

namespace morvane::winhost {

// One argument or result register, as wide as an address.
using Word = std::uintptr_t;

struct ProbeResult {
    Word result;              // the result register (EAX, RAX), whole
    std::int32_t stackDelta;  // bytes the stack pointer moved over the call; 0 is right

    bool boolean() const { return (result & 0xff) != 0; }  // a bool result lives in AL
    // A 32-bit integer result, all a 64-bit callee defines of RAX.
    std::uint32_t int32() const { return std::uint32_t(result); }
};

// The most arguments an operation the host calls takes.
inline constexpr int kMaxArguments = 4;

// Bytes past 32-byte alignment of the stack pointer at every call the probe
// makes; a multiple of 4 below 32 (of 16 on 64-bit Windows). 0 at first.
int stackOffset();
void setStackOffset(int bytes);
// The offsets a host may call with on this platform.
std::vector<int> possibleStackOffsets();

// Calls position `position` of the table whose address is the first field
// of `object`.
ProbeResult callPosition(const void* object, int position, const std::vector<Word>& args = {});

// Calls a plain exported function with no arguments.
ProbeResult callExport(const void* function);

// Set in argument and result words that hold a host's value on 64-bit
// Windows, so that a value shows it passed whole; none on 32-bit Windows.
inline constexpr Word kUpperHalf = Word(0x5a5a5a5a00000000ull);

// A 32-bit integer argument as a host may pass it: on 64-bit Windows with
// an upper half that is not the caller's to define, which the callee must
// not read.
inline Word int32Argument(std::int32_t v) { return kUpperHalf | Word(std::uint32_t(v)); }

// The address of `p` as an argument word.
inline Word word(const void* p) { return reinterpret_cast<Word>(p); }

}  // namespace morvane::winhost

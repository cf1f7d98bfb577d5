// The host calls the machine's operations, and the machine the host's, with
// the receiver in ECX, the arguments on the stack and the callee popping them
// (thiscall) on 32-bit Windows. Elsewhere the platform's own member-function
// convention serves, since both sides are built by the same compiler.
#pragma once

#include <cstdint>

#if defined(_WIN32) && defined(__i386__)
#define MACHINE_CALL __attribute__((thiscall))
#else
#define MACHINE_CALL
#endif

namespace morvane::host {

// A forwarded value the machine passes through unchanged: a 32-bit integer or
// an address on the host's 32-bit platform, one pointer wide everywhere.
using HostWord = std::intptr_t;

}  // namespace morvane::host

// A table position whose operation the machine never calls and that takes
// nothing: it only holds its place in the host's table.
#define MORVANE_PLACEHOLDER(n) \
    virtual void MACHINE_CALL Reserved##n() {}

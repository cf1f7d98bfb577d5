// The host's objects that the machine calls, declared by table position.
// Only the positions the machine uses carry a meaning; the others hold their
// place. The host implements all of them. Each entry the machine calls is
// tagged with when it calls it, as in machine_object.h.
#pragma once

#include <cstdint>

#include "host/calling_convention.h"

namespace morvane::host {

class MachineBase;
class SecondaryInterface;

// The host's processing layer, which the machine owns from Setup on. The
// layer holds the machine's address so that the host's side reaches the
// machine's processing operations.
class HostLayer {
public:
    virtual void MACHINE_CALL End(std::int32_t flags) = 0;             // 0 [set-up]: ends and frees the layer
    virtual HostWord MACHINE_CALL Entry1(HostWord a, HostWord b) = 0;  // 1 [any]: forwarded
    virtual HostWord MACHINE_CALL Entry2(HostWord a) = 0;              // 2 [any]: forwarded
    virtual HostWord MACHINE_CALL Entry3(HostWord a, HostWord b) = 0;  // 3 [any]: forwarded
    virtual HostWord MACHINE_CALL Entry4(HostWord a, HostWord b) = 0;  // 4 [any]: forwarded
    virtual HostWord MACHINE_CALL Entry5(HostWord a, HostWord b, HostWord c) = 0;          // 5 [any]: forwarded
    virtual bool MACHINE_CALL Entry6(HostWord a, HostWord b, HostWord c) = 0;              // 6 [any]: forwarded
    virtual bool MACHINE_CALL Entry7(HostWord a, HostWord b, HostWord c, HostWord d) = 0;  // 7 [any]: forwarded
    virtual void MACHINE_CALL Setup(HostWord setupData) = 0;                               // 8 [set-up]: from Setup
    virtual void MACHINE_CALL Entry9(HostWord a) = 0;                                      // 9 [any]: forwarded

    MachineBase* machine;
};

// The host's services object; its positions 16 and 29 are the only ones the
// machine calls, each once, from Setup.
class HostCallbacks {
public:
    MORVANE_PLACEHOLDER(0)
    MORVANE_PLACEHOLDER(1)
    MORVANE_PLACEHOLDER(2)
    MORVANE_PLACEHOLDER(3)
    MORVANE_PLACEHOLDER(4)
    MORVANE_PLACEHOLDER(5)
    MORVANE_PLACEHOLDER(6)
    MORVANE_PLACEHOLDER(7)
    MORVANE_PLACEHOLDER(8)
    MORVANE_PLACEHOLDER(9)
    MORVANE_PLACEHOLDER(10)
    MORVANE_PLACEHOLDER(11)
    MORVANE_PLACEHOLDER(12)
    MORVANE_PLACEHOLDER(13)
    MORVANE_PLACEHOLDER(14)
    MORVANE_PLACEHOLDER(15)
    // 16 [set-up]: the layer for this machine, called with (-1, -1) from
    // Setup; never null.
    virtual HostLayer* MACHINE_CALL GetLayer(std::int32_t a, std::int32_t b) = 0;
    MORVANE_PLACEHOLDER(17)
    MORVANE_PLACEHOLDER(18)
    MORVANE_PLACEHOLDER(19)
    MORVANE_PLACEHOLDER(20)
    MORVANE_PLACEHOLDER(21)
    MORVANE_PLACEHOLDER(22)
    MORVANE_PLACEHOLDER(23)
    MORVANE_PLACEHOLDER(24)
    MORVANE_PLACEHOLDER(25)
    MORVANE_PLACEHOLDER(26)
    MORVANE_PLACEHOLDER(27)
    MORVANE_PLACEHOLDER(28)
    // 29 [set-up]: registers the machine's secondary interface, from Setup;
    // the result is not used.
    virtual void MACHINE_CALL RegisterSecondaryInterface(SecondaryInterface* secondary) = 0;
};

}  // namespace morvane::host

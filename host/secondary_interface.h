// The machine's second object, handed to the host in Setup. Its forwarding
// positions pass the host's calls to the layer, unchanged and in order, and
// give back the layer's result; positions 6 and 8 cross over to layer entries
// 5 and 4. It forwards through its own `layer`, not the machine's. Every
// position, the placeholders too, is [any] (tags as in machine_object.h).
#pragma once

#include <cstdint>

#include "host/host_services.h"

namespace morvane::host {

class SecondaryInterface {
public:
    virtual std::int32_t MACHINE_CALL Reserved0(HostWord a);                            // 0 [any]: 0
    virtual bool MACHINE_CALL Reserved1(HostWord a);                                    // 1 [any]: false
    virtual void MACHINE_CALL Reserved2(HostWord a, HostWord b);                        // 2 [any]
    virtual HostWord MACHINE_CALL ForwardToLayer1(HostWord a, HostWord b);              // 3 [any]
    virtual HostWord MACHINE_CALL ForwardToLayer2(HostWord a);                          // 4 [any]
    virtual HostWord MACHINE_CALL ForwardToLayer3(HostWord a, HostWord b);              // 5 [any]
    virtual HostWord MACHINE_CALL ForwardToLayer5(HostWord a, HostWord b, HostWord c);  // 6 [any]
    virtual void MACHINE_CALL Reserved7(HostWord a, HostWord b, HostWord c);            // 7 [any]
    virtual HostWord MACHINE_CALL ForwardToLayer4(HostWord a, HostWord b);              // 8 [any]
    virtual bool MACHINE_CALL Reserved9(HostWord a, HostWord b, HostWord c);            // 9 [any]: false
    MORVANE_PLACEHOLDER(10)
    MORVANE_PLACEHOLDER(11)
    MORVANE_PLACEHOLDER(12)
    MORVANE_PLACEHOLDER(13)
    MORVANE_PLACEHOLDER(14)
    MORVANE_PLACEHOLDER(15)
    MORVANE_PLACEHOLDER(16)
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
    MORVANE_PLACEHOLDER(29)
    MORVANE_PLACEHOLDER(30)
    MORVANE_PLACEHOLDER(31)
    MORVANE_PLACEHOLDER(32)
    MORVANE_PLACEHOLDER(33)
    MORVANE_PLACEHOLDER(34)
    MORVANE_PLACEHOLDER(35)
    MORVANE_PLACEHOLDER(36)
    MORVANE_PLACEHOLDER(37)
    MORVANE_PLACEHOLDER(38)
    MORVANE_PLACEHOLDER(39)
    MORVANE_PLACEHOLDER(40)
    MORVANE_PLACEHOLDER(41)

    HostLayer* layer = nullptr;  // written by the machine's Setup; not owned
};

}  // namespace morvane::host

/*
 * Passes the host's secondary calls on to the layer and answers the reserved positions with fixed
 * neutral results. The forwarding methods dereference the layer pointer, which is null until
 * LayeredMachineBase::Setup fills it in, so Setup has to come first.
 */
#include "host/secondary_interface.h"

#include "host/host_services.h"

namespace morvane::host {

std::int32_t SecondaryInterface::Reserved0(HostWord) { return 0; }
bool SecondaryInterface::Reserved1(HostWord) { return false; }
void SecondaryInterface::Reserved2(HostWord, HostWord) {}
HostWord SecondaryInterface::ForwardToLayer1(HostWord a, HostWord b) { return layer->Entry1(a, b); }
HostWord SecondaryInterface::ForwardToLayer2(HostWord a) { return layer->Entry2(a); }
HostWord SecondaryInterface::ForwardToLayer3(HostWord a, HostWord b) { return layer->Entry3(a, b); }
HostWord SecondaryInterface::ForwardToLayer5(HostWord a, HostWord b, HostWord c) { return layer->Entry5(a, b, c); }
void SecondaryInterface::Reserved7(HostWord, HostWord, HostWord) {}
// Defined here because it stands at position 8: the order follows the table, not the layer's entry
// numbers.
HostWord SecondaryInterface::ForwardToLayer4(HostWord a, HostWord b) { return layer->Entry4(a, b); }
bool SecondaryInterface::Reserved9(HostWord, HostWord, HostWord) { return false; }

}  // namespace morvane::host

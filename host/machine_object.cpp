#include "host/machine_object.h"

#include <algorithm>
#include <new>

#include "host/about_box.h"
#include "host/process_mode.h"
#include "params/value_text.h"

namespace morvane::host {

// --- MachineBase: the neutral behaviour of every position ---------------------

MachineBase* MachineBase::Destroy(std::int32_t flags)
{
    MachineBase* self = this;
    // Every machine class is trivially destructible, so releasing the storage
    // ends the object.
    if (flags & 1) ::operator delete(self);
    return self;
}

void MachineBase::Setup(HostWord) {}
void MachineBase::ApplyParameters() {}
bool MachineBase::ForwardToLayer6(HostWord, HostWord, HostWord) { return false; }
bool MachineBase::ForwardToLayer7(HostWord, HostWord, HostWord, HostWord) { return false; }
void MachineBase::Reserved5() {}
void MachineBase::ForwardToLayer9(HostWord) {}
void MachineBase::Reserved7() {}
void MachineBase::RunCommand(std::int32_t) {}
void MachineBase::Reserved9(HostWord) {}
void MachineBase::Reserved10(HostWord) {}
bool MachineBase::Reserved11(HostWord) { return false; }
void MachineBase::Reserved12(HostWord, HostWord, HostWord) {}
void MachineBase::Reserved13(HostWord) {}
const char* MachineBase::ValueText(std::int32_t, std::int32_t) { return nullptr; }
std::int32_t MachineBase::Reserved15() { return 0; }
bool MachineBase::Reserved16(HostWord, HostWord, HostWord) { return false; }
void MachineBase::Reserved17() {}
std::int32_t MachineBase::Reserved18(HostWord) { return -1; }

// --- LayeredMachineBase: setup and the layer ---------------------------------

// A layer is ended once: a host may end the object with bit 0 clear and
// later again with it set.
MachineBase* LayeredMachineBase::Destroy(std::int32_t flags)
{
    if (layer) {
        layer->End(1);
        layer = nullptr;
    }
    return MachineBase::Destroy(flags);
}

void LayeredMachineBase::Setup(HostWord setupData)
{
    HostLayer* attached = callbacks->GetLayer(-1, -1);
    layer = attached;
    attached->machine = this;
    SecondaryInterface* secondary = GetSecondaryInterface();
    secondary->layer = layer;
    callbacks->RegisterSecondaryInterface(secondary);
    layer->Setup(setupData);
}

bool LayeredMachineBase::ForwardToLayer6(HostWord a, HostWord b, HostWord c) { return layer->Entry6(a, b, c); }

bool LayeredMachineBase::ForwardToLayer7(HostWord a, HostWord b, HostWord c, HostWord d)
{
    return layer->Entry7(a, b, c, d);
}

void LayeredMachineBase::ForwardToLayer9(HostWord a) { layer->Entry9(a); }

// --- ShaperMachine ------------------------------------------------------------

namespace {

// Both processing positions: the call's result, the buffer shaped only where
// the mode asks for it.
bool processBlock(engine::ShaperEngine& engine, int channels, float* samples, std::int32_t count, std::int32_t mode)
{
    if (!shapes(mode)) {
        engine.rest();
        return writesOutput(mode);
    }
    engine.process(channels, samples, count);
    return true;
}

}  // namespace

ShaperMachine::ShaperMachine() : LayeredMachineBase(&parameters)
{
    // Until the host writes it, the block says "no change" everywhere.
    std::fill(std::begin(parameters.bytes), std::end(parameters.bytes), params::kNoValue);
}

void ShaperMachine::ApplyParameters() { engine.applyParameters(parameters, timing->sampleRate); }

void ShaperMachine::RunCommand(std::int32_t index)
{
    if (index == 0) showMessageBox(kAboutText, kAboutCaption);
}

const char* ShaperMachine::ValueText(std::int32_t param, std::int32_t value) { return params::valueText(param, value); }

SecondaryInterface* ShaperMachine::GetSecondaryInterface() { return &secondary; }

void ShaperMachine::Reserved20(HostWord) {}

bool ShaperMachine::ProcessMonoBlock(float* samples, std::int32_t count, std::int32_t mode)
{
    return processBlock(engine, 1, samples, count, mode);
}

bool ShaperMachine::ProcessStereoBlock(float* samples, std::int32_t count, std::int32_t mode)
{
    return processBlock(engine, 2, samples, count, mode);
}

void ShaperMachine::PrepareRate(HostWord) { engine.prepareRate(timing->sampleRate); }

void ShaperMachine::Reserved24(HostWord) {}

}  // namespace morvane::host

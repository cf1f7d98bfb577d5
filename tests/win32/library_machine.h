// A machine of the library reached only as the host reaches it: its timing
// record, its parameter block and its table positions, each called with
// thiscall through the probe. It is the hostile tables' machine under test;
// what the tables cannot see from the results is a call that leaves the
// stack unbalanced, which it reports as its inner fault.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hosted_machine.h"
#include "hostile_harness.h"

namespace morvane::winhost {

class LibraryMachine final : public hostile::MachineUnderTest {
public:
    explicit LibraryMachine(const LoadedLibrary& library) : hosted_(library) {}
    ~LibraryMachine() override;  // position 0 with the free flag
    LibraryMachine(const LibraryMachine&) = delete;
    LibraryMachine& operator=(const LibraryMachine&) = delete;

    bool created() const { return hosted_.machine.object != nullptr; }

    void setRate(std::int32_t rate) override { hosted_.timing.setRate(rate); }
    void prepareRate() override;
    void applyParameters(const hostile::Bytes& bytes) override;
    bool process(bool stereo, float* samples, std::int32_t count, std::int32_t mode) override;
    const char* valueText(std::int32_t param, std::int32_t value) override;
    // The positions that moved the stack since the last look, or empty.
    std::string innerFault() override;

private:
    ProbeResult call(int position, const std::vector<Word>& args = {});

    HostedMachine hosted_;
    std::string stackFaults_;
};

}  // namespace morvane::winhost

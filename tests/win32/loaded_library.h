// The library as the host holds it: loaded by its file name, its two
// exports found by name, its import of MessageBoxA replaced by a recorder
// so that the About box shows what it would show without waiting for a
// user, and its imports of the C runtime's malloc, calloc, realloc and free
// by counters that pass each call on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "thiscall_probe.h"

namespace morvane::winhost {

struct MessageBoxCall {
    Word owner;
    std::string text;
    std::string caption;
    Word type;
};

class LoadedLibrary {
public:
    // Loads `fileName` (resolved against the working folder) with LoadLibraryA.
    explicit LoadedLibrary(const std::string& fileName);
    ~LoadedLibrary();
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    bool loaded() const { return module_ != nullptr; }
    const void* getInfo() const { return getInfo_; }
    const void* createMachine() const { return createMachine_; }
    // True once the USER32 import slot of MessageBoxA, which held USER32's
    // own MessageBoxA, leads to the recorder.
    bool messageBoxReplaced() const { return messageBoxReplaced_; }
    // True once every one of the library's imports of the C runtime's
    // allocation functions (at least malloc and free) leads to a counter.
    bool allocationsCounted() const { return allocationsCounted_; }

    // Every MessageBoxA call the library made since the last take.
    static std::vector<MessageBoxCall> takeMessageBoxCalls();
    // The library's calls of the allocation functions so far.
    static long allocationCalls();

private:
    void* module_ = nullptr;
    const void* getInfo_ = nullptr;
    const void* createMachine_ = nullptr;
    bool messageBoxReplaced_ = false;
    bool allocationsCounted_ = false;
};

// A machine as the host sees it: the object's address and the header fields
// at their byte offsets, each one address wide: the table, the parameter
// block, two fields of the host's own, timing, callbacks, then the layer.
struct MachineView {
    void* object;

    static constexpr int kParameterBlockOffset = 1 * sizeof(Word);
    static constexpr int kHostFieldsOffset = 2 * sizeof(Word);
    static constexpr int kTimingOffset = 4 * sizeof(Word);
    static constexpr int kCallbacksOffset = 5 * sizeof(Word);
    static constexpr int kLayerOffset = 6 * sizeof(Word);

    Word field(int offset) const;
    void setField(int offset, Word value) const;
    std::uint8_t* parameterBlock() const { return reinterpret_cast<std::uint8_t*>(field(kParameterBlockOffset)); }
    ProbeResult call(int position, const std::vector<Word>& args = {}) const
    {
        return callPosition(object, position, args);
    }
};

// A new machine from the library's CreateMachine, or a null object.
MachineView createMachine(const LoadedLibrary& library);

// The host's timing record: the sample rate is its third 32-bit field.
struct HostTimingRecord {
    std::int32_t fields[3] = {0, 0, 44100};
    void setRate(std::int32_t rate) { fields[2] = rate; }
};

}  // namespace morvane::winhost

/*
 * Loads the library, looks up its two exports and then redirects some of its imports by
 * overwriting slots in its import address table. Only calls made through those slots reach the
 * recorder and the counters, so this program's own allocations are not counted. The message box
 * log and the allocation count belong to the process, not to one LoadedLibrary. Machines are then
 * created and read through raw addresses.
 */
#include "loaded_library.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace morvane::winhost {

namespace {

std::vector<MessageBoxCall>& messageBoxCalls()
{
    static std::vector<MessageBoxCall> calls;
    return calls;
}

int WINAPI recordMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    // The strings are copied, so the record stays valid whatever the library does with its
    // buffers. Returning at once keeps the test from waiting on a dialog.
    messageBoxCalls().push_back({word(owner), text ? text : "(null)", caption ? caption : "(null)", Word(type)});
    return IDOK;
}

// Calls are counted, not live blocks: one malloc and its free add 2. Nothing resets it, so a
// caller compares two readings.
long allocationCount = 0;

void* __cdecl countedMalloc(std::size_t size)
{
    ++allocationCount;
    return std::malloc(size);
}
void* __cdecl countedCalloc(std::size_t count, std::size_t size)
{
    ++allocationCount;
    return std::calloc(count, size);
}
void* __cdecl countedRealloc(void* p, std::size_t size)
{
    ++allocationCount;
    return std::realloc(p, size);
}
void __cdecl countedFree(void* p)
{
    ++allocationCount;
    std::free(p);
}

// The import address table slot through which `module` calls `function` of
// `dll`, found by name in the module's import directory; null if none.
void** importSlot(HMODULE module, const char* dll, const char* function)
{
    auto* base = reinterpret_cast<unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return nullptr;
    // The directory has no count; a descriptor with a zero Name ends it.
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name; ++d) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), dll) != 0) continue;
        // The loader overwrites the FirstThunk array with function addresses, so names must come
        // from the OriginalFirstThunk array. Both run in step: the name at index i belongs to slot
        // i.
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (int i = 0; names[i].u1.AddressOfData; ++i) {
            // An import by ordinal holds a number here, not the offset of a name, and must not be
            // followed as one.
            if (IMAGE_SNAP_BY_ORDINAL(names[i].u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names[i].u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0)
                return reinterpret_cast<void**>(&slots[i].u1.Function);
        }
    }
    return nullptr;
}

enum class Replaced { yes, no, notImported };

Replaced replaceImportIfAny(HMODULE module, const char* dll, const char* function, void* replacement)
{
    void** slot = importSlot(module, dll, function);
    if (!slot) return Replaced::notImported;
    HMODULE provider = GetModuleHandleA(dll);
    // Only a slot that still holds the provider's own function is replaced; one that already leads
    // elsewhere gives no.
    if (!provider || *slot != reinterpret_cast<void*>(GetProcAddress(provider, function))) return Replaced::no;
    DWORD protection = 0;
    // Import slots may lie in read-only pages, where the write below would fault.
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection)) return Replaced::no;
    *slot = replacement;
    // The last argument must be a valid pointer or the call fails, so the variable is reused for
    // the old value, no longer needed.
    VirtualProtect(slot, sizeof *slot, protection, &protection);
    return Replaced::yes;
}

bool replaceImport(HMODULE module, const char* dll, const char* function, void* replacement)
{
    return replaceImportIfAny(module, dll, function, replacement) == Replaced::yes;
}

// malloc and free must be imported; calloc and realloc are counted where they are.
bool countAllocations(HMODULE module)
{
    const struct {
        const char* name;
        void* counter;
        bool required;
    } functions[] = {
        {"malloc", reinterpret_cast<void*>(&countedMalloc), true},
        {"calloc", reinterpret_cast<void*>(&countedCalloc), false},
        {"realloc", reinterpret_cast<void*>(&countedRealloc), false},
        {"free", reinterpret_cast<void*>(&countedFree), true},
    };
    bool all = true;
    for (const auto& f : functions) {
        const Replaced r = replaceImportIfAny(module, "msvcrt.dll", f.name, f.counter);
        // A missing calloc passes, a missing malloc does not, and an imported function whose slot
        // could not be replaced fails either way. The loop goes on after a failure, so the rest
        // are still counted.
        all = all && (r == Replaced::yes || (r == Replaced::notImported && !f.required));
    }
    return all;
}

}  // namespace

LoadedLibrary::LoadedLibrary(const std::string& fileName)
{
    char path[MAX_PATH];
    // A full path names exactly one file, where a bare name would send LoadLibraryA through its
    // search order.
    if (GetFullPathNameA(fileName.c_str(), MAX_PATH, path, nullptr) == 0) return;
    HMODULE module = LoadLibraryA(path);
    if (!module) return;
    module_ = module;
    getInfo_ = reinterpret_cast<const void*>(GetProcAddress(module, "GetInfo"));
    createMachine_ = reinterpret_cast<const void*>(GetProcAddress(module, "CreateMachine"));
    // The slots exist only once the module is loaded, so calls made while LoadLibraryA runs are
    // neither recorded nor counted.
    messageBoxReplaced_ =
        replaceImport(module, "USER32.dll", "MessageBoxA", reinterpret_cast<void*>(&recordMessageBox));
    allocationsCounted_ = countAllocations(module);
}

LoadedLibrary::~LoadedLibrary()
{
    if (module_) FreeLibrary(static_cast<HMODULE>(module_));
}

std::vector<MessageBoxCall> LoadedLibrary::takeMessageBoxCalls()
{
    std::vector<MessageBoxCall> calls;
    // The swap leaves the shared log empty for the next take.
    calls.swap(messageBoxCalls());
    return calls;
}

long LoadedLibrary::allocationCalls() { return allocationCount; }

Word MachineView::field(int offset) const
{
    Word value;
    // Copying bytes reads the field without assuming a C++ type or alignment at that address.
    std::memcpy(&value, static_cast<const unsigned char*>(object) + offset, sizeof value);
    return value;
}

void MachineView::setField(int offset, Word value) const
{
    std::memcpy(static_cast<unsigned char*>(object) + offset, &value, sizeof value);
}

MachineView createMachine(const LoadedLibrary& library)
{
    return {reinterpret_cast<void*>(callExport(library.createMachine()).result)};
}

}  // namespace morvane::winhost

// Loading a plugin's module and finding its entry points, on Linux and on
// Windows (the test hosts run under Wine there).
#pragma once

#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace morvane::testing {

// The module at `path`, loaded for the rest of the process.
inline void* loadModule(const char* path)
{
#ifdef _WIN32
    void* module = reinterpret_cast<void*>(LoadLibraryA(path));
    if (!module) throw std::runtime_error(std::string("cannot load ") + path);
#else
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!module) throw std::runtime_error(std::string("cannot load ") + path + ": " + dlerror());
#endif
    return module;
}

inline void* moduleSymbol(void* module, const char* name)
{
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
#else
    return dlsym(module, name);
#endif
}

}  // namespace morvane::testing

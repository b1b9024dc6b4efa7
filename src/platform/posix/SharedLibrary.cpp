/*
 * Loads shared libraries with dlopen, finds symbols in them and closes them; null arguments give a
 * null result or do nothing.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>

namespace platform {

void* OpenSharedLibrary(const char* path, std::string* error) {
    if (!path || !*path) {
        if (error) *error = "no library name";
        return nullptr;
    }
    // Local binding: one library's symbols never satisfy another's.
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    // dlerror forgets its message once read, so it is called a single time and the result kept.
    if (!handle && error) {
        const char* why = dlerror();
        *error = why ? why : "unknown error";
    }
    return handle;
}

void* FindSharedSymbol(void* library, const char* name) {
    if (!library || !name) return nullptr;
    return dlsym(library, name);
}

void CloseSharedLibrary(void* library) {
    if (library) dlclose(library);
}

} // namespace platform

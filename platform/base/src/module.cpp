/*
 * Puts the dynamic loader behind module calls. LoadLibrary turns a wide path into a host path
 * through MapPath and opens it with dlopen. GetProcAddress and FreeLibrary pass the returned
 * handle to dlsym and dlclose, and GetModuleFileName and ModulePathFromAddress report where a
 * loaded object lives. Loader failures become error codes set with SetLastError.
 */
#include <dlfcn.h>
#include <link.h>
#include <platform/base/errors.h>
#include <platform/base/module.h>
#include <platform/base/paths.h>
#include <platform/base/text.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace {

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

std::string OwnProgramPath() {
    std::string buffer(PATH_MAX, '\0');
    // readlink writes no terminating zero, so the buffer is cut to the byte count it returns; an
    // error or an empty link gives an empty string.
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0) return {};
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

std::string ModulePath(HMODULE module) {
    link_map *map = nullptr;
    if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr)
        return {};
    // The link map gives the main program an empty name, so its path comes from /proc/self/exe
    // instead.
    if (map->l_name[0] == 0) return OwnProgramPath();  // the program itself
    char resolved[PATH_MAX];
    if (::realpath(map->l_name, resolved) != nullptr) return resolved;
    return map->l_name;
}

}  // namespace

HMODULE LoadLibrary(LPCWSTR fileName) {
    DWORD mapError = 0;
    auto path = vex::MapPath(fileName, &mapError);
    if (!path) {
        // A path that cannot be mapped is reported as a missing module rather than a missing path;
        // other mapping errors pass through.
        SetLastError(mapError == static_cast<DWORD>(ERROR_PATH_NOT_FOUND) ? ERROR_MOD_NOT_FOUND
                                                                          : mapError);
        return nullptr;
    }
    // A name without a folder is looked up beside the running program first.
    if (path->find('/') == std::string::npos) {
        std::string beside = OwnProgramPath();
        // Keeps the program's folder with its trailing slash: for /opt/app/bin/run and lib.so this
        // gives /opt/app/bin/lib.so. If that file does not exist, the bare name stays and dlopen
        // searches for it itself.
        beside = beside.substr(0, beside.find_last_of('/') + 1) + *path;
        struct stat st {};
        if (::stat(beside.c_str(), &st) == 0) path = beside;
    }
    void *handle = ::dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        struct stat st {};
        // A bare name, or a file that exists but failed to load, counts as a bad format; a path to
        // nothing counts as not found.
        const bool exists = path->find('/') == std::string::npos || ::stat(path->c_str(), &st) == 0;
        SetLastError(static_cast<DWORD>(exists ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND));
        return nullptr;
    }
    return static_cast<HMODULE>(handle);
}

BOOL FreeLibrary(HMODULE module) {
    if (module == nullptr) return Fail(ERROR_INVALID_HANDLE);
    if (::dlclose(module) != 0) return Fail(ERROR_INVALID_HANDLE);
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    if (module == nullptr || procName == nullptr) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_HANDLE));
        return nullptr;
    }
    ::dlerror();
    void *symbol = ::dlsym(module, procName);
    if (symbol == nullptr) {
        SetLastError(static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

DWORD GetModuleFileName(HMODULE module, LPWSTR fileName, DWORD size) {
    const std::string path = module == nullptr ? OwnProgramPath() : ModulePath(module);
    if (path.empty()) {
        SetLastError(
            static_cast<DWORD>(module == nullptr ? ERROR_GEN_FAILURE : ERROR_MOD_NOT_FOUND));
        return 0;
    }
    if (fileName == nullptr || size == 0) {
        SetLastError(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        return 0;
    }
    const std::u16string wide = vex::Utf8ToUtf16(path);
    // On truncation the buffer is filled to size - 1 units plus a zero, and size is returned: a
    // 10-unit path with size 8 copies 7 units and returns 8. On success the length without the
    // terminator is returned.
    if (wide.size() >= size) {
        wide.copy(fileName, size - 1);
        fileName[size - 1] = 0;
        SetLastError(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        return size;
    }
    wide.copy(fileName, wide.size());
    fileName[wide.size()] = 0;
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(wide.size());
}

namespace vex {

std::u16string ModulePathFromAddress(const void *address) {
    Dl_info info{};
    // dladdr finds the loaded object that contains the address; realpath resolves links, and the
    // raw name is used if that fails.
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
    char resolved[PATH_MAX];
    if (::realpath(info.dli_fname, resolved) != nullptr) return Utf8ToUtf16(resolved);
    return Utf8ToUtf16(info.dli_fname);
}

}  // namespace vex

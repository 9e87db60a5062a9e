// vexregsvr: registers an in-process server module by calling its DllRegisterServer, or with
// -u unregisters it by calling DllUnregisterServer.
#include <platform/base/errors.h>
#include <platform/base/module.h>
#include <platform/base/text.h>
#include <platform/com/runtime.h>

#include <cstdio>
#include <string>

namespace {

void Usage() {
    std::fprintf(stderr,
                 "usage: vexregsvr [-u] [-s] MODULE\n"
                 "  calls the module's DllRegisterServer (with -u its DllUnregisterServer)\n"
                 "  -s  print nothing on success\n");
}

}  // namespace

// Exit codes: 2 for bad usage, 3 when the module cannot be loaded, 4 when the entry point is
// missing, 5 when it returns a failure, and 0 otherwise.
int main(int argc, char **argv) {
    bool unregister = false;
    bool silent = false;
    const char *module = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Both dash and slash spellings are accepted for the two known options.
        if (arg == "-u" || arg == "/u") {
            unregister = true;
        } else if (arg == "-s" || arg == "/s") {
            silent = true;
        } else if (!arg.empty() && arg[0] == '-') {
            Usage();
            return 2;
        } else if (module == nullptr) {
            module = argv[i];
        } else {
            Usage();
            return 2;
        }
    }
    if (module == nullptr) {
        Usage();
        return 2;
    }
    // COM is initialized before the module is loaded so that its registration code runs inside an
    // apartment.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // LoadLibrary takes UTF-16, so the UTF-8 argument is converted first.
    const std::u16string path = vex::Utf8ToUtf16(module);
    HMODULE handle = LoadLibrary(path.c_str());
    if (handle == nullptr) {
        std::fprintf(stderr, "vexregsvr: cannot load %s (error %u)\n", module, GetLastError());
        CoUninitialize();
        return 3;
    }
    const char *entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto call = reinterpret_cast<DllRegisterServerFn>(GetProcAddress(handle, entry));
    int status = 0;
    if (call == nullptr) {
        std::fprintf(stderr, "vexregsvr: %s has no %s export\n", module, entry);
        status = 4;
    } else if (const HRESULT hr = call(); FAILED(hr)) {
        std::fprintf(stderr, "vexregsvr: %s in %s failed with 0x%08X\n", entry, module,
                     static_cast<unsigned>(hr));
        status = 5;
    } else if (!silent) {
        std::printf("%s in %s succeeded.\n", entry, module);
    }
    // Once the module has loaded, every outcome unloads it and uninitializes COM before returning.
    FreeLibrary(handle);
    CoUninitialize();
    return status;
}

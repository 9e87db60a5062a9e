/*
 * OpenUrl first hands the URL to the desktop's xdg-open. If that does not succeed, it falls back
 * to the command the registry associates with .htm pages, with the URL as the last argument.
 * OpenUrl counts results above 32 as success, and ErrorTextFor turns lower codes into messages.
 * SetUrlLaunchers can replace either launch step. The replacements live in one process-wide object
 * guarded by launchersLock and are copied out before use, so launches run without the lock held.
 * Children that may outlive a call are reaped on detached threads.
 */
#include <app/shell/url_launch.h>
#include <platform/base/text.h>
#include <platform/registry/registry.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace vex::shell {
namespace {

std::mutex launchersLock;
UrlLaunchers &Launchers() {
    static UrlLaunchers launchers;
    return launchers;
}

// Reaps a child that is left running, so that it never stays a zombie.
void ReapLater(pid_t child) {
    // The detached thread blocks in waitpid, retrying while interrupted, so the caller never waits
    // for the child.
    std::thread([child] {
        int status = 0;
        while (::waitpid(child, &status, 0) == -1 && errno == EINTR) {
        }
    }).detach();
}

// Starts the program; 0 and the child's id, or the errno of the failure.
int Spawn(const std::vector<std::string> &arguments, pid_t &child) {
    // The argv pointers point into arguments and stay valid only for this call.
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    // posix_spawnp searches PATH for argv[0] and returns the error number instead of setting
    // errno.
    return ::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ);
}

// The launch result of a program that could not be started.
INT_PTR FromSpawnError(int error) {
    // Any error not listed here counts as out of resources.
    switch (error) {
        case ENOENT:
            return kLaunchFileNotFound;
        case ENOTDIR:
            return kLaunchPathNotFound;
        case EACCES:
        case EPERM:
            return kLaunchAccessDenied;
        case ENOEXEC:
            return kLaunchBadFormat;
        case ENOMEM:
            return kLaunchOutOfMemory;
        default:
            return kLaunchOutOfResources;
    }
}

// The default value of a key under HKEY_CLASSES_ROOT; empty when it is missing or not text.
std::u16string ClassesRootDefault(const std::u16string &path) {
    vex::UniqueHKey key;
    // A key that cannot be opened gives an empty result.
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, key.Put()) != ERROR_SUCCESS)
        return {};
    DWORD type = 0, size = 0;
    // The first query only learns the type and byte size, and non-text types are rejected.
    if (RegQueryValueEx(key.Get(), nullptr, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || size < sizeof(char16_t))
        return {};
    // The byte size is halved into characters.
    std::u16string value(size / sizeof(char16_t), u'\0');
    if (RegQueryValueEx(key.Get(), nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(value.data()),
                        &size) != ERROR_SUCCESS)
        return {};
    // The second read may report fewer bytes than the first one did.
    value.resize(size / sizeof(char16_t));
    while (!value.empty() && value.back() == u'\0') value.pop_back();
    return value;
}

}  // namespace

UrlLaunchers SetUrlLaunchers(UrlLaunchers launchers) {
    std::lock_guard guard(launchersLock);
    // The previous launchers are returned so that a caller can put them back.
    std::swap(Launchers(), launchers);
    return launchers;
}

// The show value is not used for xdg-open.
INT_PTR OpenWithDesktop(const std::u16string &url, int) {
    pid_t child = 0;
    if (const int error = Spawn({"xdg-open", Utf16ToUtf8(url)}, child); error != 0) {
        // No URL handler at all: nothing is associated with links on this desktop.
        return error == ENOENT ? kLaunchNoAssociation : FromSpawnError(error);
    }
    // xdg-open hands the link on and ends; a handler that keeps it waiting counts as started.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    for (;;) {
        // Checks every 10 ms without blocking, for up to five seconds.
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) break;
        // Any waitpid failure other than an interruption ends the wait as started.
        if (done == -1 && errno != EINTR) return kLaunchStarted;
        if (std::chrono::steady_clock::now() >= deadline) {
            ReapLater(child);
            return kLaunchStarted;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A child ended by a signal counts as out of resources.
    if (!WIFEXITED(status)) return kLaunchOutOfResources;
    // xdg-open's exit codes: 1 bad arguments, 2 the file does not exist, 3 a required tool is
    // missing, 4 the action failed.
    switch (WEXITSTATUS(status)) {
        case 0:
            return kLaunchStarted;
        case 1:
            return kLaunchAssociationIncomplete;
        case 2:
            return kLaunchFileNotFound;
        case 3:
        case 4:
            return kLaunchNoAssociation;
        default:
            return kLaunchOutOfResources;
    }
}

// Quotes group spaces and tabs, and a doubled quote inside quotes gives one literal quote.
// Backslashes are plain characters. For example, a "" b gives [a, "", b]: the empty quoted pair
// still counts as an argument because it sets any.
std::vector<std::u16string> SplitCommandLine(const std::u16string &commandLine) {
    std::vector<std::u16string> arguments;
    std::u16string current;
    bool quoted = false, any = false;
    for (std::size_t i = 0; i < commandLine.size(); ++i) {
        const char16_t c = commandLine[i];
        if (c == u'"') {
            if (quoted && i + 1 < commandLine.size() && commandLine[i + 1] == u'"') {
                current += u'"';
                ++i;
            } else {
                quoted = !quoted;
            }
            any = true;
        } else if ((c == u' ' || c == u'\t') && !quoted) {
            if (any) arguments.push_back(std::move(current));
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any) arguments.push_back(std::move(current));
    return arguments;
}

INT_PTR RunCommandLine(const std::u16string &commandLine, const std::u16string &argument, int) {
    const std::vector<std::u16string> words = SplitCommandLine(commandLine);
    // An empty or all-blank command has no program to run.
    if (words.empty()) return kLaunchFileNotFound;
    std::vector<std::string> arguments;
    for (const std::u16string &word : words) arguments.push_back(Utf16ToUtf8(word));
    // The URL stays one argument, whatever it holds: a link must not add options or programs.
    arguments.push_back(Utf16ToUtf8(argument));
    pid_t child = 0;
    if (const int error = Spawn(arguments, child); error != 0) return FromSpawnError(error);
    // Started here means only that the spawn succeeded; the child is reaped in the background.
    ReapLater(child);
    return kLaunchStarted;
}

// Reads the .htm class, then that class's open command, and cuts it at "%1" (the quoted form
// first), so RunCommandLine can append the URL as its own argument. For example, "viewer.exe"
// --new "%1" becomes "viewer.exe" --new followed by a space. A command without %1 is kept whole.
std::u16string RegisteredBrowserCommand() {
    const std::u16string pageClass = ClassesRootDefault(u".htm");
    if (pageClass.empty()) return {};
    std::u16string command = ClassesRootDefault(pageClass + u"\\shell\\open\\command");
    std::size_t cut = command.find(u"\"%1\"");
    if (cut == std::u16string::npos) cut = command.find(u"%1");
    if (cut != std::u16string::npos) command.erase(cut);
    return command;
}

INT_PTR OpenUrl(const std::u16string &url, int show) {
    UrlLaunchers launchers;
    {
        std::lock_guard guard(launchersLock);
        // A copy, so the lock is released before any launcher runs.
        launchers = Launchers();
    }
    // An unset launcher falls back to the built-in one.
    auto desktop = launchers.openWithDesktop ? launchers.openWithDesktop : OpenWithDesktop;
    auto run = launchers.runCommandLine ? launchers.runCommandLine : RunCommandLine;
    INT_PTR result = desktop(url, show);
    if (result > 32) return result;
    const std::u16string command = RegisteredBrowserCommand();
    // With no registered browser, the desktop's failure code is returned unchanged.
    if (command.empty()) return result;
    return run(command, url, show);
}

// Codes 0 to 32 have fixed messages; anything else, such as -1, becomes "Unknown Error (-1)
// occurred."
std::u16string ErrorTextFor(INT_PTR result) {
    switch (result) {
        case 0:
            return u"The operating system is out\nof memory or resources.";
        case 2:
            return u"The specified file was not found.";
        case 3:
            return u"The specified path was not found.";
        case 5:
            return u"The operating system denied\naccess to the specified file.";
        case 8:
            return u"There was not enough memory to complete the operation.";
        case 11:
            return u"The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).";
        case 26:
            return u"A sharing violation occurred. ";
        case 27:
            return u"The filename association is\nincomplete or invalid.";
        case 28:
            return u"The DDE transaction could not\nbe completed because the request timed out.";
        case 29:
            return u"The DDE transaction failed.";
        case 30:
            return u"The DDE transaction could not\nbe completed because other DDE "
                   u"transactions\nwere being processed.";
        case 31:
            return u"There is no application associated\nwith the given filename extension.";
        case 32:
            return u"The specified dynamic-link library was not found.";
        default: {
            char text[64];
            std::snprintf(text, sizeof text, "Unknown Error (%lld) occurred.",
                          static_cast<long long>(result));
            return Utf8ToUtf16(text);
        }
    }
}

}  // namespace vex::shell

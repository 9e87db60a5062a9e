// Opening a web link the way a link control of the programs expects: ask the desktop first,
// then fall back to the command registered for ".htm" pages. Results follow the shell's
// convention: a value above 32 is success, 32 and below name the failure (ErrorTextFor).
#pragma once

#include <platform/base/win_types.h>

#include <functional>
#include <string>
#include <vector>

namespace vex::shell {

// Result codes of a failed launch.
inline constexpr INT_PTR kLaunchOutOfResources = 0;
inline constexpr INT_PTR kLaunchFileNotFound = 2;
inline constexpr INT_PTR kLaunchPathNotFound = 3;
inline constexpr INT_PTR kLaunchAccessDenied = 5;
inline constexpr INT_PTR kLaunchOutOfMemory = 8;
inline constexpr INT_PTR kLaunchBadFormat = 11;
inline constexpr INT_PTR kLaunchAssociationIncomplete = 27;
inline constexpr INT_PTR kLaunchNoAssociation = 31;
// What a successful launch gives.
inline constexpr INT_PTR kLaunchStarted = 42;

// The two ways of starting something, replaceable so that tests never start a browser.
struct UrlLaunchers {
    // Hands the URL to the desktop's URL handler (xdg-open); the shell's result code.
    std::function<INT_PTR(const std::u16string &url, int show)> openWithDesktop;
    // Starts a command line (program and arguments, quoted as on the platform) with one more
    // argument; a result above 31 is success.
    std::function<INT_PTR(const std::u16string &commandLine, const std::u16string &argument,
                          int show)>
        runCommandLine;
};

// Installs launchers for this process and returns the ones replaced; an empty function in
// `launchers` means the built-in one.
UrlLaunchers SetUrlLaunchers(UrlLaunchers launchers);

// The built-in launchers.
INT_PTR OpenWithDesktop(const std::u16string &url, int show);
// The last argument is passed as it is: blanks or quotes in it never make further arguments.
INT_PTR RunCommandLine(const std::u16string &commandLine, const std::u16string &argument, int show);

// The command registered for opening ".htm" pages (HKEY_CLASSES_ROOT\.htm → its class →
// "<class>\shell\open\command"), cut before its first placeholder ("\"%1\"", else "%1");
// empty when none is registered.
std::u16string RegisteredBrowserCommand();

// Opens the URL: the desktop first; when that fails and a browser command is registered, that
// command with the URL as its last argument. The result of the last step taken.
INT_PTR OpenUrl(const std::u16string &url, int show);

// The text that explains a failed result (without the "Unable to open hyperlink" heading).
std::u16string ErrorTextFor(INT_PTR result);

// Splits a command line into arguments: blanks separate, double quotes group ("" inside
// quotes is a quote).
std::vector<std::u16string> SplitCommandLine(const std::u16string &commandLine);

}  // namespace vex::shell

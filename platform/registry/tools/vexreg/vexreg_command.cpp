/*
 * Carries out the vexreg command line: RunVexreg checks the arguments and the root of KEY, then
 * hands off to one of five commands. query, set and delete call the registry directly. export and
 * import leave the .reg text work to ExportKey and ImportFile and only add file handling. Every
 * failure is written to err starting with "vexreg: ". The result is 0 on success, 2 for usage
 * errors and input that does not parse, and 1 when the registry or a file refuses.
 */
#include "vexreg_command.h"

#include <platform/base/error_names.h>
#include <platform/base/text.h>
#include <platform/registry/batch.h>
#include <platform/registry/registry.h>

#include <fstream>
#include <iterator>
#include <optional>

#include "key_names.h"
#include "reg_file.h"
#include "value_text.h"

namespace vex::tools::vexreg {
namespace {

constexpr const char *kUsage =
    "usage:\n"
    "  vexreg query KEY [NAME]           list the values and subkeys of KEY, or one value\n"
    "  vexreg set KEY NAME TYPE DATA     TYPE REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD,\n"
    "                                    REG_QWORD, REG_BINARY or REG_NONE\n"
    "  vexreg delete KEY [NAME]          one value, or the key with everything below it\n"
    "  vexreg export KEY FILE            write KEY and its subkeys as a .reg file\n"
    "  vexreg import FILE                apply a .reg file\n"
    "KEY starts with HKCU, HKEY_CURRENT_USER, HKCR or HKEY_CLASSES_ROOT. NAME (Default) or an\n"
    "empty NAME is the key's default value. REG_MULTI_SZ strings are separated by \\0.\n";

// ERROR_FILE_NOT_FOUND gets the tool's own wording, which covers a missing key and a missing value
// alike.
std::string ErrorText(LONG status) {
    if (status == ERROR_FILE_NOT_FOUND) return "the key or value does not exist";
    return Win32ErrorText(static_cast<DWORD>(status));
}

// Both "(Default)" and an empty argument select the default value, whose name is empty;
// DisplayName maps that back.
std::u16string ValueNameArg(const std::string &arg) {
    return arg == "(Default)" ? std::u16string() : Utf8ToUtf16(arg);
}

std::string DisplayName(const std::u16string &name) {
    return name.empty() ? "(Default)" : Utf16ToUtf8(name);
}

void PrintValue(std::ostream &out, const std::u16string &name, DWORD type,
                const std::vector<BYTE> &data) {
    out << "    " << DisplayName(name) << "    " << TypeName(type) << "    "
        << FormatData(type, data) << "\n";
}

// Asks for the size first, then reads into a buffer of that size. ERROR_MORE_DATA means the value
// outgrew the buffer between the calls; size then holds the new length and the loop retries. On
// success the data is cut to the size actually returned.
LONG ReadValue(HKEY key, const std::u16string &name, DWORD &type, std::vector<BYTE> &data) {
    DWORD size = 0;
    LONG status = RegQueryValueEx(key, name.c_str(), nullptr, &type, nullptr, &size);
    while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
        data.resize(size);
        status = RegQueryValueEx(key, name.c_str(), nullptr, &type, data.data(), &size);
        if (status == ERROR_SUCCESS) {
            data.resize(size);
            break;
        }
    }
    return status;
}

int Query(const KeyName &name, const std::optional<std::u16string> &valueName, std::ostream &out,
          std::ostream &err) {
    UniqueHKey key;
    LONG status = RegOpenKeyEx(name.root, name.path.c_str(), 0, KEY_READ, key.Put());
    if (status != ERROR_SUCCESS) {
        err << "vexreg: " << Utf16ToUtf8(FullKeyName(name)) << ": " << ErrorText(status) << "\n";
        return 1;
    }
    // The key's full name is printed before anything else, also when only one value is asked for.
    out << Utf16ToUtf8(FullKeyName(name)) << "\n";
    if (valueName) {
        DWORD type = 0;
        std::vector<BYTE> data;
        status = ReadValue(key.Get(), *valueName, type, data);
        if (status != ERROR_SUCCESS) {
            err << "vexreg: value " << DisplayName(*valueName) << ": " << ErrorText(status) << "\n";
            return 1;
        }
        PrintValue(out, *valueName, type, data);
        return 0;
    }
    // Room for the longest value name plus a terminator. nameSize is reset on each pass because
    // each call overwrites it with the name's length.
    std::vector<WCHAR> valueBuf(registry::kMaxValueNameLength + 1);
    for (DWORD i = 0;; ++i) {
        auto nameSize = static_cast<DWORD>(valueBuf.size());
        DWORD type = 0, size = 0;
        status =
            RegEnumValue(key.Get(), i, valueBuf.data(), &nameSize, nullptr, &type, nullptr, &size);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS) break;
        const std::u16string value(valueBuf.data(), nameSize);
        std::vector<BYTE> data;
        // A value that cannot be read is left out of the listing; the listing goes on with the
        // next one.
        if (ReadValue(key.Get(), value, type, data) == ERROR_SUCCESS)
            PrintValue(out, value, type, data);
    }
    // An empty line separates the values from the subkeys, which are printed as full key names.
    out << "\n";
    for (DWORD i = 0;; ++i) {
        WCHAR child[registry::kMaxKeyNameLength + 1];
        DWORD size = registry::kMaxKeyNameLength + 1;
        if (RegEnumKeyEx(key.Get(), i, child, &size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        out << Utf16ToUtf8(FullKeyName(name)) << "\\" << Utf16ToUtf8({child, size}) << "\n";
    }
    return 0;
}

int Set(const KeyName &name, const std::string &valueName, const std::string &typeName,
        const std::string &dataText, std::ostream &err) {
    // Type and data are checked before any key is created, so bad input leaves nothing behind.
    // Both checks return 2, while the root-key refusal after them returns 1.
    const auto type = ParseTypeName(typeName);
    if (!type) {
        err << "vexreg: unknown type " << typeName << "\n";
        return 2;
    }
    std::string problem;
    const auto data = ParseData(*type, dataText, problem);
    if (!data) {
        err << "vexreg: " << problem << "\n";
        return 2;
    }
    if (name.path.empty()) {
        err << "vexreg: values cannot be set on a root key\n";
        return 1;
    }
    UniqueHKey key;
    // Creates any missing keys along the path before setting the value.
    LONG status = RegCreateKeyEx(name.root, name.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                 nullptr, key.Put(), nullptr);
    if (status == ERROR_SUCCESS)
        status = RegSetValueEx(key.Get(), ValueNameArg(valueName).c_str(), 0, *type, data->data(),
                               static_cast<DWORD>(data->size()));
    if (status != ERROR_SUCCESS) {
        err << "vexreg: " << ErrorText(status) << "\n";
        return 1;
    }
    return 0;
}

int Delete(const KeyName &name, const std::optional<std::string> &valueName, std::ostream &err) {
    LONG status = ERROR_SUCCESS;
    if (valueName) {
        UniqueHKey key;
        // Deleting a value opens the key without creating it, so a missing key gives
        // ERROR_FILE_NOT_FOUND.
        status = RegOpenKeyEx(name.root, name.path.c_str(), 0, KEY_ALL_ACCESS, key.Put());
        if (status == ERROR_SUCCESS)
            status = RegDeleteValue(key.Get(), ValueNameArg(*valueName).c_str());
    } else if (name.path.empty()) {
        err << "vexreg: a root key cannot be deleted\n";
        return 1;
    } else {
        // Removes the key with every subkey and value below it.
        status = RegDeleteTree(name.root, name.path.c_str());
    }
    if (status != ERROR_SUCCESS) {
        err << "vexreg: " << ErrorText(status) << "\n";
        return 1;
    }
    return 0;
}

int Export(const KeyName &name, const std::string &file, std::ostream &err) {
    std::string bytes;
    // The registry is read before any file is opened, so a failed export leaves FILE untouched.
    const LONG status = ExportKey(name, bytes);
    if (status != ERROR_SUCCESS) {
        err << "vexreg: " << Utf16ToUtf8(FullKeyName(name)) << ": " << ErrorText(status) << "\n";
        return 1;
    }
    // Writes to FILE.part and renames it over FILE only after a successful flush; on any failure
    // the partial file is removed.
    const std::string temporary = file + ".part";
    {
        std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
        stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!stream.flush()) {
            err << "vexreg: cannot write " << file << "\n";
            std::remove(temporary.c_str());
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), file.c_str()) != 0) {
        err << "vexreg: cannot write " << file << "\n";
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}

int Import(const std::string &file, std::ostream &err) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        err << "vexreg: cannot read " << file << "\n";
        return 1;
    }
    // The whole file is read as raw bytes. Decoding, parsing and applying are left to ImportFile,
    // and its message is prefixed with the file name.
    const std::string bytes((std::istreambuf_iterator<char>(stream)), {});
    std::string problem;
    if (!ImportFile(bytes, problem)) {
        err << "vexreg: " << file << ": " << problem << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int RunVexreg(const std::vector<std::string> &args, std::ostream &out, std::ostream &err) {
    // No arguments prints the usage to err with status 2; -h or --help prints it to out with
    // status 0.
    if (args.empty() || args[0] == "-h" || args[0] == "--help") {
        (args.empty() ? err : out) << kUsage;
        return args.empty() ? 2 : 0;
    }
    const std::string &command = args[0];
    const std::size_t n = args.size();
    auto usage = [&] {
        err << kUsage;
        return 2;
    };
    // import is matched first because its argument is a file, not a key. n counts the command
    // itself, so query with a value name has n == 3.
    if (command == "import") return n == 2 ? Import(args[1], err) : usage();
    if (n < 2) return usage();
    const auto key = ParseKeyName(Utf8ToUtf16(args[1]));
    if (!key) {
        // An unrecognised root counts as a usage error, status 2.
        err << "vexreg: unknown root in " << args[1] << " (use HKCU or HKCR)\n";
        return 2;
    }
    if (command == "query" && (n == 2 || n == 3))
        return Query(*key, n == 3 ? std::optional(ValueNameArg(args[2])) : std::nullopt, out, err);
    if (command == "set" && n == 5) return Set(*key, args[2], args[3], args[4], err);
    if (command == "delete" && (n == 2 || n == 3))
        return Delete(*key, n == 3 ? std::optional(args[2]) : std::nullopt, err);
    if (command == "export" && n == 3) return Export(*key, args[2], err);
    // A known command with the wrong number of arguments, or an unknown command, gets the usage
    // text and status 2.
    return usage();
}

}  // namespace vex::tools::vexreg

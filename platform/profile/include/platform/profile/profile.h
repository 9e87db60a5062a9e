// INI ("private profile") files: sections of key=value lines. Section and key names compare
// without regard to case. Files are read as UTF-8, or as UTF-16 when they start with a
// byte-order mark; a line that is neither a section header, a comment nor key=value is skipped
// when reading and kept as it is when the file is rewritten. The path goes through the path
// mapping; a file name without a folder is taken from the current folder.
#pragma once

#include <platform/base/win_types.h>

// The value as an integer: leading blanks, a sign, then decimal digits or 0x and hex digits,
// up to the first other character ("55zz" reads 55; no digits read 0). The default when the
// file, section or key is missing.
UINT GetPrivateProfileInt(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName);

// Copies the value (surrounding quotes removed) or, when missing, the default (trailing blanks
// removed; null means empty) into the buffer of size characters, cut to size - 1 characters
// and terminated; returns the characters copied without the terminator. A null key lists the
// section's keys, a null section the file's sections: each name terminated, the list ended by
// one more terminator; when cut, the result is size - 2.
DWORD GetPrivateProfileString(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer,
                              DWORD size, LPCWSTR fileName);

// Sets a value, creating the file and section as needed; a null value deletes the key, a null
// key the whole section. The file is replaced atomically, so a failure or crash leaves either
// the old or the new file; lines the write does not change keep their bytes exactly (legacy
// single-byte text included), and new lines take the file's encoding and line end. A symbolic
// link is written through to the file it leads to. Fails (FALSE, GetLastError) with
// ERROR_ACCESS_DENIED for a file without write permission (also for the superuser), a folder, or
// a new file in a read-only folder; with ERROR_INVALID_PARAMETER, writing nothing, for what
// could not be read back: a key that is blank, has surrounding blanks, contains '=' or starts
// with '[' or ';', a section name with ']' or surrounding blanks, a line break anywhere, or
// text the file's encoding cannot hold. Calls are traced on the "profile" channel.
BOOL WritePrivateProfileString(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName);

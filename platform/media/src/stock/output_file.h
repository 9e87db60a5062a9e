// The file behind the File Writer: opened through the platform's CreateFile (its path mapping,
// sharing lock and error codes), then read and written with positioned calls on a descriptor
// of its own, so that a write costs one system call and never moves a shared file position.
//
// Write-behind: while a regular file grows, a thread of its own asks the kernel to write each
// finished stretch of it to the disk (the data only, without waiting for the writer). Dirty
// data in memory stays small, the flush at close has only the last stretch and the rewritten
// header left to do, and a failure of the disk shows during the recording rather than at its
// end. The streaming thread never waits for the disk.
#pragma once

#include <platform/base/win_types.h>

#include <cstddef>
#include <memory>
#include <string>

namespace vex::media {

class OutputFile {
public:
    // Stretches the write-behind hands to the kernel, at least.
    static constexpr LONGLONG kWriteBehindStretch = 8ll << 20;

    OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    ~OutputFile();

    // `empty`: the file is emptied (created when missing); otherwise kept as it is.
    HRESULT Open(const std::u16string &name, bool empty);
    bool IsOpen() const { return fd_ >= 0; }

    // Writes all of `data` at `offset`; a short write (a full disk) fails with its cause.
    // A failure the write-behind met is returned here too.
    HRESULT WriteAt(LONGLONG offset, const void *data, std::size_t length);
    // Reads up to `length` bytes at `offset`; fewer at the end of the file.
    HRESULT ReadAt(LONGLONG offset, void *data, std::size_t length, std::size_t *got);
    HRESULT Size(LONGLONG *size) const;
    HRESULT Truncate(LONGLONG size);
    // The file's data on the disk (a device without storage behind it has nothing to flush).
    HRESULT Flush();
    // Flushes and closes; the first failure. Closing a closed file does nothing.
    HRESULT Close();

private:
    class WriteBehind;

    HANDLE handle_ = INVALID_HANDLE_VALUE;  // holds the sharing lock while open
    int fd_ = -1;
    std::unique_ptr<WriteBehind> writeBehind_;
};

}  // namespace vex::media

// Where an audio renderer's PCM goes: the desktop's sound server, or a silent sink that keeps
// the same pace when no server is reachable.
#pragma once

#include <platform/media/types.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

namespace vex::media::detail {

struct PcmFormat {
    int rate = 48000;
    int channels = 2;
    int bits = 16;  // 16 or 24, little-endian signed
    int BytesPerFrame() const { return channels * bits / 8; }
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Queues all of the data, waiting while the device's buffer is full. False when the output
    // failed (the server went away) or `cancel` was set while waiting.
    virtual bool Write(const BYTE *data, std::size_t length, const std::atomic<bool> &cancel) = 0;
    // Paused output holds what was queued; flushing drops it.
    virtual void Pause(bool paused) = 0;
    virtual void Flush() = 0;
    // Waits (bounded by what is queued) until the queued data has been played.
    virtual void Drain(const std::atomic<bool> &cancel) = 0;
    // The time of the data played so far (100-ns units, since the output was opened); false
    // while not known.
    virtual bool PlayedTime(REFERENCE_TIME *time) = 0;
    virtual bool Failed() const = 0;
    virtual bool Silent() const = 0;
};

// The sound server (the PulseAudio protocol; PULSE_SERVER picks the server); null with the
// reason when none is reachable or it refuses the format.
std::unique_ptr<AudioOutput> OpenServerOutput(const PcmFormat &format, const std::string &name,
                                              std::string *why);
// Discards the data at the rate it would play.
std::unique_ptr<AudioOutput> OpenSilentOutput(const PcmFormat &format);

}  // namespace vex::media::detail

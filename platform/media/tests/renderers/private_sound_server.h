// A private sound server for tests: a PulseAudio daemon with one null sink, its own socket and
// state directory, and PULSE_SERVER pointing at it while it lives.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vex::media::test {

class PrivateSoundServer {
public:
    PrivateSoundServer();
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer &) = delete;
    PrivateSoundServer &operator=(const PrivateSoundServer &) = delete;

    bool Running() const { return pid_ > 0; }
    const std::string &Why() const { return why_; }
    // Stops the daemon (a server that goes away mid-stream).
    void Kill();
    // Records `seconds` of the null sink's monitor as 48 kHz stereo 16-bit frames.
    std::vector<short> RecordMonitor(double seconds) const;

private:
    std::string dir_;
    std::string socket_;
    std::string why_;
    pid_t pid_ = -1;
};

}  // namespace vex::media::test

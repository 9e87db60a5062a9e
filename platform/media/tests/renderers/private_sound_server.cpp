/*
 * Starts a private PulseAudio daemon for the tests in a new temporary directory, with a null sink
 * and a Unix socket that accepts anonymous clients, and points PULSE_SERVER in this process at
 * that socket. The constructor forks and execs the daemon, then waits for the socket; each failure
 * path leaves a reason in why_ and no child process left running. RecordMonitor connects a record
 * stream to the null sink's monitor to capture what the renderers played. Kill stops the daemon
 * and does nothing on later calls; the destructor kills it, clears PULSE_SERVER and deletes the
 * directory.
 */
#include "private_sound_server.h"

#include <pulse/error.h>
#include <pulse/simple.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace vex::media::test {

PrivateSoundServer::PrivateSoundServer() {
    // mkdtemp replaces the X's in place, so afterwards pattern holds the created directory's name.
    char pattern[] = "/tmp/vex-sound-XXXXXX";
    if (!mkdtemp(pattern)) {
        why_ = "no temporary directory";
        return;
    }
    dir_ = pattern;
    socket_ = dir_ + "/native";
    const std::string protocol =
        "module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1";
    const pid_t pid = fork();
    if (pid == 0) {
        // HOME and the runtime and state paths point into the temporary directory, so the daemon's
        // files go there and not to the user's. Its output goes to daemon.log in the same place.
        setenv("HOME", dir_.c_str(), 1);
        setenv("PULSE_RUNTIME_PATH", (dir_ + "/run").c_str(), 1);
        setenv("PULSE_STATE_PATH", (dir_ + "/state").c_str(), 1);
        const std::string log = dir_ + "/daemon.log";
        freopen(log.c_str(), "w", stdout);
        freopen(log.c_str(), "a", stderr);
        execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
               "--use-pid-file=no", "--disallow-module-loading", "-L", protocol.c_str(), "-L",
               "module-null-sink sink_name=vexnull rate=48000 channels=2", nullptr);
        // Reached only if exec fails; the parent's waitpid then sees the child exit and reports
        // that the daemon did not start.
        _exit(127);
    }
    if (pid < 0) {
        why_ = "fork failed";
        return;
    }
    pid_ = pid;
    // Polls every 50 ms, about 5 s in all. The socket appearing means the daemon is ready; the
    // child exiting means it failed to start.
    for (int i = 0; i < 100; ++i) {
        if (std::filesystem::exists(socket_)) {
            setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            why_ = "the pulseaudio daemon did not start (is it installed?)";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Kill();
    why_ = "the pulseaudio daemon did not open its socket";
}

PrivateSoundServer::~PrivateSoundServer() {
    Kill();
    unsetenv("PULSE_SERVER");
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

void PrivateSoundServer::Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    // SIGTERM first, with up to 2 s of waiting in 20 ms steps; then SIGKILL and a blocking wait,
    // so the child is reaped on both paths.
    for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}

std::vector<short> PrivateSoundServer::RecordMonitor(double seconds) const {
    pa_sample_spec sampleFormat{};
    sampleFormat.format = PA_SAMPLE_S16LE;
    sampleFormat.rate = 48000;
    sampleFormat.channels = 2;
    int error = 0;
    const std::string server = "unix:" + socket_;
    pa_simple *rec = pa_simple_new(server.c_str(), "vex test", PA_STREAM_RECORD, "vexnull.monitor",
                                   "monitor", &sampleFormat, nullptr, nullptr, &error);
    if (!rec) return {};
    // seconds * 48000 frames of two shorts each. pa_simple_read blocks until the buffer is full,
    // so the call takes about `seconds`. A failed connection or read returns an empty vector.
    std::vector<short> frames(static_cast<std::size_t>(seconds * 48000) * 2);
    if (pa_simple_read(rec, frames.data(), frames.size() * sizeof(short), &error) < 0)
        frames.clear();
    pa_simple_free(rec);
    return frames;
}

}  // namespace vex::media::test

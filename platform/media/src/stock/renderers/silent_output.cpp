// The silent sink: discards PCM at the pace it would play, so that a graph without a sound
// server keeps its timing.
#include <chrono>
#include <mutex>
#include <thread>

#include "audio_output.h"

namespace vex::media::detail {
namespace {

using Clock = std::chrono::steady_clock;

class SilentOutput final : public AudioOutput {
public:
    explicit SilentOutput(const PcmFormat &format) : format_(format) {}

    bool Write(const BYTE *, std::size_t length, const std::atomic<bool> &cancel) override {
        std::unique_lock lock(mutex_);
        if (!paused_ && PlayedLocked() >= queued_) {
            // Starved: play on from now rather than catching up in one jump.
            playedBefore_ = queued_;
            resumedAt_ = Clock::now();
        }
        queued_ += static_cast<REFERENCE_TIME>(length /
                                               static_cast<std::size_t>(format_.BytesPerFrame())) *
                   UNITS / format_.rate;
        // Keep at most 100 ms ahead of the played position, as the server would.
        while (!cancel.load() && queued_ - PlayedLocked() > UNITS / 10) {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            lock.lock();
        }
        return !cancel.load();
    }

    void Pause(bool paused) override {
        std::lock_guard lock(mutex_);
        if (paused == paused_) return;
        if (paused) {
            playedBefore_ = PlayedLocked();
        } else {
            resumedAt_ = Clock::now();
        }
        paused_ = paused;
    }

    void Flush() override {
        std::lock_guard lock(mutex_);
        queued_ = PlayedLocked();
    }

    void Drain(const std::atomic<bool> &cancel) override {
        std::unique_lock lock(mutex_);
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        while (!paused_ && !cancel.load() && PlayedLocked() < queued_ && Clock::now() < deadline) {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            lock.lock();
        }
    }

    bool PlayedTime(REFERENCE_TIME *time) override {
        std::lock_guard lock(mutex_);
        *time = PlayedLocked();
        return true;
    }

    bool Failed() const override { return false; }
    bool Silent() const override { return true; }

private:
    // What has "played": the time running since the last resume, up to what was queued.
    REFERENCE_TIME PlayedLocked() const {
        if (paused_) return playedBefore_;
        const auto ran =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - resumedAt_);
        return std::min(queued_, playedBefore_ + static_cast<REFERENCE_TIME>(ran.count() / 100));
    }

    PcmFormat format_;
    mutable std::mutex mutex_;
    bool paused_ = true;
    REFERENCE_TIME playedBefore_ = 0;
    REFERENCE_TIME queued_ = 0;
    Clock::time_point resumedAt_ = Clock::now();
};

}  // namespace

std::unique_ptr<AudioOutput> OpenSilentOutput(const PcmFormat &format) {
    return std::make_unique<SilentOutput>(format);
}

}  // namespace vex::media::detail

// The sound-server output: one playback stream on a threaded main loop of the PulseAudio client
// library. Writes wait for room in the server's buffer, which paces the stream at the card's rate.
#include <pulse/pulseaudio.h>

#include <chrono>
#include <thread>

#include "audio_output.h"

namespace vex::media::detail {
namespace {

using namespace std::chrono_literals;

// Owns one threaded main loop, context and playback stream. Every call from the renderer's thread
// takes the loop's lock through Lock, while the library's callbacks only signal the loop so that
// waits in Open wake. failed_ is atomic so Failed can read it without the lock.
class PulseOutput final : public AudioOutput {
public:
    ~PulseOutput() override { Close(); }

    // Steps: create the loop, create a context named after the stream, start the loop's thread,
    // connect without spawning a server and wait for READY. Then create a stream in the requested
    // format with a 100 ms target, connect it and wait for READY. Any failure returns false with
    // the reason in `why`, and the destructor's Close releases what was made.
    bool Open(const PcmFormat &format, const std::string &name, std::string *why) {
        format_ = format;
        loop_ = pa_threaded_mainloop_new();
        if (!loop_) return Fail(why, "no main loop");
        pa_proplist *props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, name.c_str());
        context_ =
            pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), name.c_str(), props);
        pa_proplist_free(props);
        if (!context_) return Fail(why, "no context");
        pa_context_set_state_callback(context_, &PulseOutput::Signal, this);
        if (pa_threaded_mainloop_start(loop_) < 0) return Fail(why, "main loop did not start");
        // Held for the rest of Open; pa_threaded_mainloop_wait releases it while waiting so the
        // state callbacks can run.
        Lock lock(loop_);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return Fail(why, pa_strerror(pa_context_errno(context_)));
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(state))
                return Fail(why, pa_strerror(pa_context_errno(context_)));
            pa_threaded_mainloop_wait(loop_);
        }
        pa_sample_spec sampleFormat{};
        // Only 24 bits maps to S24LE; any other width is sent as S16LE.
        sampleFormat.format = format.bits == 24 ? PA_SAMPLE_S24LE : PA_SAMPLE_S16LE;
        sampleFormat.rate = static_cast<uint32_t>(format.rate);
        sampleFormat.channels = static_cast<uint8_t>(format.channels);
        if (!pa_sample_spec_valid(&sampleFormat)) return Fail(why, "format not playable");
        stream_ = pa_stream_new(context_, name.c_str(), &sampleFormat, nullptr);
        if (!stream_) return Fail(why, pa_strerror(pa_context_errno(context_)));
        pa_stream_set_state_callback(stream_, &PulseOutput::Signal, this);
        pa_stream_set_write_callback(stream_, &PulseOutput::Writable, this);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength =
            static_cast<uint32_t>(pa_usec_to_bytes(100000, &sampleFormat));  // 100 ms queued
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(-1);
        // Interpolated, auto-updated timing lets pa_stream_get_time move between server reports.
        // Because it need not be monotonic, ClockTime handles a position that goes back.
        const auto flags = static_cast<pa_stream_flags_t>(
            PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_NOT_MONOTONIC |
            PA_STREAM_ADJUST_LATENCY);
        if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0)
            return Fail(why, pa_strerror(pa_context_errno(context_)));
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(stream_);
            if (state == PA_STREAM_READY) break;
            if (!PA_STREAM_IS_GOOD(state))
                return Fail(why, pa_strerror(pa_context_errno(context_)));
            pa_threaded_mainloop_wait(loop_);
        }
        return true;
    }

    // Writes as much as the server has room for, rounded down to whole frames. Example with 4-byte
    // frames: room 10 writes 8; room 3 rounds to 0 and one frame is written anyway. A stream that
    // stops being READY marks the output failed.
    bool Write(const BYTE *data, std::size_t length, const std::atomic<bool> &cancel) override {
        while (length > 0) {
            if (cancel.load()) return false;
            std::size_t room = 0;
            {
                Lock lock(loop_);
                if (!GoodLocked()) {
                    failed_ = true;
                    return false;
                }
                const std::size_t writable = pa_stream_writable_size(stream_);
                // (size_t)-1 is the library's error value; it is treated as no room.
                if (writable != static_cast<std::size_t>(-1)) room = writable;
                if (room > 0) {
                    const std::size_t frame = static_cast<std::size_t>(format_.BytesPerFrame());
                    std::size_t n = std::min(room, length);
                    n -= n % frame;
                    if (n == 0) n = std::min(length, frame);
                    // No free callback is given, so the library copies the data and the caller's
                    // buffer may be reused at once.
                    if (pa_stream_write(stream_, data, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
                        failed_ = true;
                        return false;
                    }
                    data += n;
                    length -= n;
                    continue;
                }
            }
            // No room: the server asks for more within a fragment; a short sleep keeps the wait
            // cancellable without a second wake-up path.
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    // Cork and flush are started and left to finish on their own; a stream that is not READY is
    // ignored.
    void Pause(bool paused) override {
        Lock lock(loop_);
        if (GoodLocked()) Operate(pa_stream_cork(stream_, paused ? 1 : 0, nullptr, nullptr));
    }
    void Flush() override {
        Lock lock(loop_);
        if (GoodLocked()) Operate(pa_stream_flush(stream_, nullptr, nullptr));
    }

    // The drain is started under the lock, then polled every 2 ms without it. It stops when the
    // operation ends, the stream fails, `cancel` is set or 2 seconds pass, and the operation is
    // released under the lock.
    void Drain(const std::atomic<bool> &cancel) override {
        pa_operation *op = nullptr;
        {
            Lock lock(loop_);
            if (!GoodLocked()) return;
            op = pa_stream_drain(stream_, nullptr, nullptr);
        }
        if (!op) return;
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        for (;;) {
            {
                Lock lock(loop_);
                if (pa_operation_get_state(op) != PA_OPERATION_RUNNING || !GoodLocked()) break;
            }
            if (cancel.load() || std::chrono::steady_clock::now() > deadline) break;
            std::this_thread::sleep_for(2ms);
        }
        Lock lock(loop_);
        pa_operation_unref(op);
    }

    bool PlayedTime(REFERENCE_TIME *time) override {
        Lock lock(loop_);
        if (!GoodLocked()) return false;
        pa_usec_t usec = 0;
        if (pa_stream_get_time(stream_, &usec) < 0) return false;
        *time = static_cast<REFERENCE_TIME>(usec) * 10;
        return true;
    }

    bool Failed() const override { return failed_.load(); }
    bool Silent() const override { return false; }

private:
    // The main loop's lock, taken from outside its thread.
    struct Lock {
        explicit Lock(pa_threaded_mainloop *loop) : loop_(loop) {
            pa_threaded_mainloop_lock(loop_);
        }
        ~Lock() { pa_threaded_mainloop_unlock(loop_); }
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;
        pa_threaded_mainloop *loop_;
    };

    // A template, so one function serves both the context and the stream state callbacks.
    template <class T>
    static void Signal(T *, void *self) {
        pa_threaded_mainloop_signal(static_cast<PulseOutput *>(self)->loop_, 0);
    }
    // Only wakes a waiter; Write itself polls with short sleeps rather than waiting on this
    // signal.
    static void Writable(pa_stream *, std::size_t, void *self) {
        pa_threaded_mainloop_signal(static_cast<PulseOutput *>(self)->loop_, 0);
    }

    // The caller must hold the loop's lock.
    bool GoodLocked() const {
        return context_ && stream_ && pa_context_get_state(context_) == PA_CONTEXT_READY &&
               pa_stream_get_state(stream_) == PA_STREAM_READY;
    }

    // An operation started under the lock; nothing waits for it.
    void Operate(pa_operation *op) {
        if (op) pa_operation_unref(op);
    }

    bool Fail(std::string *why, const char *what) {
        if (why) *why = what;
        return false;
    }

    // The loop's thread is stopped first, so no callback runs while the stream and then the
    // context are released. Each pointer is checked, so a partly finished Open tears down too.
    void Close() {
        if (loop_) pa_threaded_mainloop_stop(loop_);
        if (stream_) {
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        if (loop_) pa_threaded_mainloop_free(loop_);
        stream_ = nullptr;
        context_ = nullptr;
        loop_ = nullptr;
    }

    PcmFormat format_;
    pa_threaded_mainloop *loop_ = nullptr;
    pa_context *context_ = nullptr;
    pa_stream *stream_ = nullptr;
    std::atomic<bool> failed_{false};
};

}  // namespace

std::unique_ptr<AudioOutput> OpenServerOutput(const PcmFormat &format, const std::string &name,
                                              std::string *why) {
    auto out = std::make_unique<PulseOutput>();
    // On failure the partly opened output is destroyed here, and its Close releases whatever Open
    // had created.
    if (!out->Open(format, name, why)) return nullptr;
    return out;
}

}  // namespace vex::media::detail

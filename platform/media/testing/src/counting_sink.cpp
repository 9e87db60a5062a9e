/*
 * Implements the counting sink. Its one input pin checks each offered type against the optional
 * accept predicate, and on Receive and EndOfStream it calls back into the filter, which records
 * under mutex_ and wakes waiters through changed_. Receive and EndOfStream take the filter's
 * stream lock, so recording happens on the delivering thread while tests read copies of the
 * counters and data under mutex_. Held samples stay referenced in held_ until ReleaseHeld or the
 * destructor swaps them out.
 */
#include <platform/base/exception_barrier.h>
#include <platform/media/errors.h>
#include <platform/media/testing/counting_sink.h>

#include <thread>

namespace vex::media::test {

class CountingSink::Pin final : public CBaseInputPin {
public:
    explicit Pin(CountingSink *sink)
        : CBaseInputPin("counting sink input", sink, u"In"), sink_(sink) {}

    HRESULT CheckMediaType(const CMediaType *type) override {
        // A null accept function lets every type through; otherwise the predicate alone decides,
        // and a refusal is reported as VFW_E_TYPE_NOT_ACCEPTED.
        return !sink_->options_.accept || sink_->options_.accept(*type) ? S_OK
                                                                        : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT Receive(IMediaSample *sample) override {
        return ExceptionBarrier([&] {
            // The stream lock is held across the base check, the sleep and Record, so one sample
            // is handled at a time.
            std::lock_guard stream(sink_->StreamLock());
            HRESULT hr = CBaseInputPin::Receive(sample);
            // Any result other than S_OK from the base checks is passed back, and the sample is
            // not counted.
            if (hr != S_OK) return hr;
            if (sink_->options_.receiveTime.count() > 0)
                std::this_thread::sleep_for(sink_->options_.receiveTime);
            sink_->Record(sample);
            return S_OK;
        });
    }
    HRESULT EndOfStream() override {
        std::lock_guard stream(sink_->StreamLock());
        HRESULT hr = CBaseInputPin::EndOfStream();
        // Only an end-of-stream that the base class accepted is counted.
        if (hr == S_OK) sink_->RecordEndOfStream();
        return hr;
    }

private:
    CountingSink *sink_;
};

CountingSink::CountingSink() : CountingSink(Options{}) {}

CountingSink::CountingSink(Options options)
    : CBaseFilter("Counting Sink", nullptr, CLSID_CountingSink),
      options_(std::move(options)),
      pin_(new Pin(this)) {}

CountingSink::~CountingSink() {
    ReleaseHeld();
    delete pin_;
}

CBasePin *CountingSink::GetPin(int n) {
    return n == 0 ? pin_ : nullptr;
}

IPin *CountingSink::InputPin() {
    return pin_;
}

const CMediaType &CountingSink::ConnectionType() const {
    return pin_->CurrentMediaType();
}

void CountingSink::Record(IMediaSample *sample) {
    BYTE *data = nullptr;
    sample->GetPointer(&data);
    const LONG length = sample->GetActualDataLength();
    REFERENCE_TIME start = -1, stop = -1;
    // A sample without times is recorded with start -1, the same value the harness uses to mean no
    // times.
    if (FAILED(sample->GetTime(&start, &stop))) start = -1;
    std::lock_guard lock(mutex_);
    // Only the actual data length is copied, so a 10-byte payload in a 1 MB buffer leaves last_ 10
    // bytes long.
    last_.assign(data, data + length);
    starts_.push_back(start);
    // The reference kept here stops the sample from going back to its allocator until ReleaseHeld,
    // which lets a test drain the upstream allocator.
    if (options_.holdSamples) held_.emplace_back(sample);
    ++count_;
    // notify_all wakes every waiting WaitForCount and WaitForEndOfStream caller, and each one
    // rechecks its own predicate.
    changed_.notify_all();
}

void CountingSink::RecordEndOfStream() {
    std::lock_guard lock(mutex_);
    ++eos_;
    changed_.notify_all();
}

LONGLONG CountingSink::Count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

LONGLONG CountingSink::EndOfStreamCount() const {
    std::lock_guard lock(mutex_);
    return eos_;
}

std::vector<BYTE> CountingSink::LastData() const {
    std::lock_guard lock(mutex_);
    return last_;
}

std::vector<REFERENCE_TIME> CountingSink::StartTimes() const {
    std::lock_guard lock(mutex_);
    return starts_;
}

bool CountingSink::WaitForCount(LONGLONG n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate is checked before waiting, so a count already reached returns true at once.
    // False means the timeout passed with count_ still below n.
    return changed_.wait_for(lock, timeout, [&] { return count_ >= n; });
}

bool CountingSink::WaitForEndOfStream(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Waits for at least one end-of-stream, not for a particular number of them.
    return changed_.wait_for(lock, timeout, [&] { return eos_ > 0; });
}

void CountingSink::ReleaseHeld() {
    std::vector<vex::ComPtr<IMediaSample>> held;
    {
        std::lock_guard lock(mutex_);
        // The samples are swapped out under the lock and released when held goes out of scope,
        // after mutex_ is dropped.
        held.swap(held_);
    }
}

}  // namespace vex::media::test

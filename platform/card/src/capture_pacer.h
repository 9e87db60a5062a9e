// The clock a capture pin's streaming thread follows. A stream is a run of units (a picture
// frame, an audio buffer); unit k starts at a stream time the pin computes from the card's drift
// and is delivered once complete, at the start of unit k + 1. The card holds only its newest
// units: one older than those when the thread gets to it (downstream held the buffers) is gone,
// and a unit lost on the bus is gone too; after either, the next sample is a discontinuity.
// Samples carry the units' own times, never closed up. Nothing is delivered while the filter is
// not running, the card is unplugged, or the signal is not the one the pin is connected for.
#pragma once

#include <platform/card/card_state.h>

#include <cstdint>
#include <functional>

#include "capture_filter.h"

namespace vex::card {

class CapturePacer {
public:
    enum class Loss {
        Late,  // older than the units the card holds
        Bus,   // lost on the bus
    };

    // What the pacer asks of the pin's stream.
    struct Stream {
        // Whether the card's signal is the one the pin is connected for.
        std::function<bool(const CardState &)> fits;
        // How many parts per million the card's clock for this stream runs fast.
        std::function<int(const CardState &)> driftPpm;
        // The stream time at which unit `k` starts on a clock running `ppm` fast.
        std::function<REFERENCE_TIME(LONGLONG k, int ppm)> startOf;
        // Units [first, first + count) are gone (optional).
        std::function<void(LONGLONG first, LONGLONG count, Loss why)> lost;
    };

    // `ringUnits`: how many complete units the card holds.
    CapturePacer(CaptureFilter &card, const CSourceStream &pin, LONGLONG ringUnits, Stream stream);

    // For a new streaming thread: the count starts at unit 0, the first sample is a
    // discontinuity, and bus losses follow `seed`.
    void Restart(uint64_t seed);

    // Waits until the next unit is complete and still held by the card; `card` is the record it
    // was taken under. False when the pin is asked to stop.
    bool WaitForUnit(CardState &card);

    // The unit to deliver and its times.
    LONGLONG Unit() const { return next_; }
    REFERENCE_TIME UnitStart() const { return StartOf(next_); }
    REFERENCE_TIME UnitStop() const { return StartOf(next_ + 1); }

    // Stamps `sample` with the unit's times, as a sync point and, when something was lost or
    // the stream (re)locked before it, a discontinuity; then moves on to the next unit.
    void Delivered(IMediaSample *sample);

private:
    REFERENCE_TIME StartOf(LONGLONG k) const { return stream_.startOf(k, ppm_); }
    void Lose(LONGLONG first, LONGLONG count, Loss why);

    CaptureFilter &card_;
    const CSourceStream &pin_;
    const LONGLONG ringUnits_;
    const Stream stream_;

    // Streaming thread only:
    LONGLONG next_ = 0;  // the next unit to deliver
    bool locked_ = false;
    bool discontinuity_ = true;
    int ppm_ = 0;
    uint64_t random_ = 0;
};

}  // namespace vex::card

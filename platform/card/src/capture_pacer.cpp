/*
 * Implements the unit clock a capture pin's streaming thread follows. Restart resets the count for
 * a new thread; WaitForUnit loops until unit next_ is complete and still on the card, reporting
 * skipped units as Late or Bus losses through the stream's optional callback; Delivered stamps the
 * sample and advances. Restart, each relock and each loss set the discontinuity flag, and only
 * Delivered clears it.
 */
#include "capture_pacer.h"

#include <utility>

namespace vex::card {
namespace {

// An xorshift step on the caller's state; the same seed gives the same sequence of bus-loss draws.
uint64_t NextRandom(uint64_t &s) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
}

}  // namespace

CapturePacer::CapturePacer(CaptureFilter &card, const CSourceStream &pin, LONGLONG ringUnits,
                           Stream stream)
    : card_(card), pin_(pin), ringUnits_(ringUnits), stream_(std::move(stream)) {}

void CapturePacer::Restart(uint64_t seed) {
    next_ = 0;
    locked_ = false;
    discontinuity_ = true;
    random_ = seed;
}

bool CapturePacer::WaitForUnit(CardState &card) {
    for (;;) {
        if (pin_.StopRequested()) return false;
        if (!card_.Running()) {
            WaitIdle();
            continue;
        }
        const REFERENCE_TIME now = card_.StreamNow();
        if (!card_.CardRecord(card)) {
            card_.ReportDeviceLost();
            locked_ = false;
            WaitIdle();
            continue;
        }
        if (!stream_.fits(card)) {
            locked_ = false;
            WaitIdle();
            continue;
        }
        ppm_ = stream_.driftPpm(card);
        if (!locked_) {
            // (Re)locked: the first unit is the first one that starts from now on.
            locked_ = true;
            discontinuity_ = true;
            while (StartOf(next_) < now) ++next_;
        }
        const REFERENCE_TIME due = StartOf(next_ + 1);
        if (now < due) {
            WaitShortly(now, due);
            continue;
        }
        // Only the newest ringUnits_ complete units are still on the card.
        LONGLONG newest = next_;
        while (StartOf(newest + 2) <= now) ++newest;
        // Example: next_ 10, newest 14, ringUnits_ 3 gives kept 12, so units 10 and 11 are
        // reported Late and 12 to 14 remain.
        if (newest - next_ >= ringUnits_) {
            const LONGLONG kept = newest - ringUnits_ + 1;
            Lose(next_, kept - next_, Loss::Late);
            next_ = kept;
        }
        // One draw per unit: with dropPerThousand 5, a draw below 5 out of 0 to 999 skips the unit
        // as a Bus loss.
        if (card.dropPerThousand > 0 &&
            static_cast<int>(NextRandom(random_) % 1000) < card.dropPerThousand) {
            Lose(next_, 1, Loss::Bus);
            ++next_;
            continue;
        }
        return true;
    }
}

void CapturePacer::Lose(LONGLONG first, LONGLONG count, Loss why) {
    discontinuity_ = true;
    if (stream_.lost) stream_.lost(first, count, why);
}

void CapturePacer::Delivered(IMediaSample *sample) {
    REFERENCE_TIME start = UnitStart(), stop = UnitStop();
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    sample->SetDiscontinuity(discontinuity_ ? TRUE : FALSE);
    discontinuity_ = false;
    ++next_;
}

}  // namespace vex::card

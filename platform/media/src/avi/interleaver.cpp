/*
 * Holds chunks from several streams and releases them in time order, one group of duration_ at a
 * time. Add first asks PassesAtOnce, which also records the stream's latest key; otherwise it
 * queues the chunk and EmitReady releases each group GroupReady allows, through EmitGroup.
 * EndStream stops a stream from holding groups back, Drain releases everything, and MustWait tells
 * a producer in full mode to pause. Configure must come first, since it sizes the per-stream state
 * the other calls index.
 */
#include "interleaver.h"

#include <algorithm>

namespace vex::media::avi {

// groupEnd_ starts at duration_, so the first group holds keys below it. writtenEnd_ starts at
// INT64_MIN, so nothing passes at once before a group is written.
void Interleaver::Configure(InterleavingMode mode, REFERENCE_TIME duration, REFERENCE_TIME preroll,
                            std::vector<bool> audio) {
    mode_ = mode;
    duration_ = std::max<REFERENCE_TIME>(duration, 10'000);  // at least 1 ms a group
    preroll_ = std::max<REFERENCE_TIME>(preroll, 0);
    groupEnd_ = duration_;
    writtenEnd_ = INT64_MIN;
    streams_.assign(audio.size(), Stream{});
    for (std::size_t i = 0; i < audio.size(); ++i) streams_[i].audio = audio[i];
    pendingBytes_ = 0;
}

// Audio is keyed earlier by the preroll: with a preroll of 5,000,000, audio at 12,000,000 sorts as
// 7,000,000.
REFERENCE_TIME Interleaver::KeyOf(const PendingChunk &c) const {
    return streams_[static_cast<std::size_t>(c.stream)].audio ? c.time - preroll_ : c.time;
}

// Chunks of an out-of-range stream, and every chunk when not interleaving, pass. A stream with
// chunks still queued never passes, so its chunks keep their order.
bool Interleaver::PassesAtOnce(int stream, REFERENCE_TIME time) {
    if (mode_ == INTERLEAVE_NONE || mode_ == INTERLEAVE_NONE_BUFFERED || stream < 0 ||
        static_cast<std::size_t>(stream) >= streams_.size())
        return true;
    auto &s = streams_[static_cast<std::size_t>(stream)];
    const REFERENCE_TIME key = s.audio ? time - preroll_ : time;
    s.lastKey = std::max(s.lastKey, key);
    // Its group is already in the file: it goes out at once, ahead of the open group, rather
    // than waiting for a stream that may run far ahead (sources without a clock, or with
    // another time base) to pass the open group's end.
    return mode_ == INTERLEAVE_CAPTURE && key < writtenEnd_ && s.pending.empty();
}

void Interleaver::Add(PendingChunk chunk, std::vector<PendingChunk> &out) {
    if (PassesAtOnce(chunk.stream, chunk.time)) {
        out.push_back(std::move(chunk));
        return;
    }
    pendingBytes_ += chunk.data.size();
    streams_[static_cast<std::size_t>(chunk.stream)].pending.push_back(std::move(chunk));
    EmitReady(out);
}

void Interleaver::EndStream(int stream, std::vector<PendingChunk> &out) {
    if (stream < 0 || static_cast<std::size_t>(stream) >= streams_.size()) return;
    streams_[static_cast<std::size_t>(stream)].ended = true;
    EmitReady(out);
}

// anyPast means some stream has reached groupEnd_; allPast means each stream has reached it or
// ended. Full mode needs allPast, while capture takes either.
bool Interleaver::GroupReady() const {
    bool anyPast = false, allPast = true, anyPending = false;
    for (const auto &s : streams_) {
        anyPending = anyPending || !s.pending.empty();
        if (s.lastKey >= groupEnd_)
            anyPast = true;
        else if (!s.ended)
            allPast = false;
    }
    if (!anyPending) return false;
    if (mode_ == INTERLEAVE_FULL) return allPast;
    return anyPast || allPast;
}

void Interleaver::EmitReady(std::vector<PendingChunk> &out) {
    // Past kPendingLimit, everything is released whether ready or not.
    if (pendingBytes_ > kPendingLimit) {
        Drain(out);
        return;
    }
    while (GroupReady()) {
        // Nothing pending before the group's end: jump to the group of the earliest chunk.
        REFERENCE_TIME earliest = INT64_MAX;
        for (const auto &s : streams_)
            for (const auto &c : s.pending) earliest = std::min(earliest, KeyOf(c));
        // Skips empty groups: with duration_ 1,000,000, groupEnd_ 3,000,000 and the earliest key
        // 7,500,000, groupEnd_ becomes 3,000,000 + 4,000,000 + 1,000,000 = 8,000,000, the end of
        // that key's group.
        if (earliest >= groupEnd_)
            groupEnd_ += (earliest - groupEnd_) / duration_ * duration_ + duration_;
        // Moving groupEnd_ can leave no stream past it, so readiness is checked again.
        if (!GroupReady()) break;
        EmitGroup(groupEnd_, out);
        groupEnd_ += duration_;
    }
}

// writtenEnd_ only grows, so PassesAtOnce compares against the furthest group written;
// stable_partition keeps each stream's own order.
void Interleaver::EmitGroup(REFERENCE_TIME end, std::vector<PendingChunk> &out) {
    writtenEnd_ = std::max(writtenEnd_, end);
    for (int pass = 0; pass < 2; ++pass) {  // audio first, then the rest
        for (auto &s : streams_) {
            if (s.audio != (pass == 0)) continue;
            auto split =
                std::stable_partition(s.pending.begin(), s.pending.end(),
                                      [&](const PendingChunk &c) { return KeyOf(c) < end; });
            for (auto it = s.pending.begin(); it != split; ++it) {
                pendingBytes_ -= it->data.size();
                out.push_back(std::move(*it));
            }
            s.pending.erase(s.pending.begin(), split);
        }
    }
}

// Unlike EmitReady it ignores readiness and loops until nothing is queued.
void Interleaver::Drain(std::vector<PendingChunk> &out) {
    for (;;) {
        REFERENCE_TIME earliest = INT64_MAX;
        for (const auto &s : streams_)
            for (const auto &c : s.pending) earliest = std::min(earliest, KeyOf(c));
        if (earliest == INT64_MAX) break;
        if (earliest >= groupEnd_)
            groupEnd_ += (earliest - groupEnd_) / duration_ * duration_ + duration_;
        EmitGroup(groupEnd_, out);  // holds at least the earliest chunk
        groupEnd_ += duration_;
    }
}

bool Interleaver::MustWait(int stream) const {
    if (mode_ != INTERLEAVE_FULL || stream < 0 ||
        static_cast<std::size_t>(stream) >= streams_.size())
        return false;
    // Once half of kPendingLimit is held nothing waits, so the queue can drain.
    if (pendingBytes_ > kPendingLimit / 2) return false;
    // A stream waits only when it is a whole group past the open group's end while another live
    // stream has not reached that end.
    if (streams_[static_cast<std::size_t>(stream)].lastKey < groupEnd_ + duration_) return false;
    for (std::size_t i = 0; i < streams_.size(); ++i)
        if (static_cast<int>(i) != stream && !streams_[i].ended && streams_[i].lastKey < groupEnd_)
            return true;
    return false;
}

}  // namespace vex::media::avi

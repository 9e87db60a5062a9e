// Decides the order in which the multiplexer's chunks go into the file.
//
//   none (and none, buffered)  as they arrive
//   capture                    in groups of the interleave duration: a group is written as soon
//                              as any stream has data past its end; within a group each stream's
//                              chunks are written together, audio before video. Never blocks: a
//                              stream that lags lands in a later group; a chunk whose group is
//                              already written goes out at once, so a stream far behind another
//                              is never held back.
//   full                       a group is written only when every stream that has not ended has
//                              data past its end; a stream a whole group ahead of that waits
//                              (MustWait) so that the file keeps the exact layout.
//
// Audio streams are placed `preroll` earlier than their time, so that a player has that much
// audio in hand when the picture starts. More than kPendingLimit bytes waiting makes the
// interleaver write everything it holds rather than grow without bound.
#pragma once

#include <platform/media/device_interfaces.h>
#include <platform/media/types.h>

#include <cstdint>
#include <vector>

namespace vex::media::avi {

struct PendingChunk {
    int stream = 0;
    REFERENCE_TIME time = 0;  // the sample's start
    std::vector<BYTE> data;
    bool keyFrame = true;
    std::uint32_t units = 1;
};

class Interleaver {
public:
    static constexpr std::size_t kPendingLimit = 256u << 20;

    // `audio[i]`: stream i is audio (placed first within a group and moved by the preroll).
    void Configure(InterleavingMode mode, REFERENCE_TIME duration, REFERENCE_TIME preroll,
                   std::vector<bool> audio);
    InterleavingMode Mode() const { return mode_; }

    // Takes a chunk; appends what may be written now, in order, to `out`.
    void Add(PendingChunk chunk, std::vector<PendingChunk> &out);
    // Takes note of a chunk of `stream` at `time` and tells whether it goes into the file at
    // once, right after what Add has given out so far: then the caller writes it itself
    // (from the sample, without a copy) instead of adding it.
    bool PassesAtOnce(int stream, REFERENCE_TIME time);
    // Stream `stream` will send nothing more.
    void EndStream(int stream, std::vector<PendingChunk> &out);
    // Everything held, in order.
    void Drain(std::vector<PendingChunk> &out);
    // Full interleaving: the stream is a whole group ahead of a stream still sending.
    bool MustWait(int stream) const;
    std::size_t PendingBytes() const { return pendingBytes_; }

private:
    REFERENCE_TIME KeyOf(const PendingChunk &c) const;
    bool GroupReady() const;
    void EmitGroup(REFERENCE_TIME end, std::vector<PendingChunk> &out);
    void EmitReady(std::vector<PendingChunk> &out);

    struct Stream {
        std::vector<PendingChunk> pending;
        REFERENCE_TIME lastKey = INT64_MIN;
        bool ended = false;
        bool audio = false;
    };
    InterleavingMode mode_ = INTERLEAVE_CAPTURE;
    REFERENCE_TIME duration_ = 10'000'000;
    REFERENCE_TIME preroll_ = 0;
    REFERENCE_TIME groupEnd_ = 10'000'000;
    REFERENCE_TIME writtenEnd_ = INT64_MIN;  // everything before it has been written
    std::vector<Stream> streams_;
    std::size_t pendingBytes_ = 0;
};

}  // namespace vex::media::avi

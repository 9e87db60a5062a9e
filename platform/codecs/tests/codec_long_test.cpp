// Long recordings (label "long"): a minute per combination, sync still within 40 ms at its
// end; ten minutes of sound from a card whose clock drifts by 100 ppm and which loses buffers.
#include "drift_checks.h"
#include "recording_checks.h"

namespace codecs_test {
namespace {

class LongRecording : public ::testing::TestWithParam<Combination> {
protected:
    RegisteredModule module_;
};

TEST_P(LongRecording, MinuteStaysInSync) {
    RecordProbeAndPlay(GetParam(), 1798,
                       module_.Folder() / (std::string("minute") + GetParam().extension));
}

TEST(LongRecordingSound, TenMinutesOfDriftingCardClockAndLostBuffersStayInSync) {
    for (const DriftCase &c : kDriftCases) CheckDrift(c, 600);
}

INSTANTIATE_TEST_SUITE_P(Codecs, LongRecording, ::testing::ValuesIn(kCombinations),
                         [](const auto &param) { return std::string(param.param.name); });

}  // namespace
}  // namespace codecs_test

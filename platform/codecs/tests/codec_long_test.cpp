// Long recordings (label "long"): a minute per combination, sync still within 40 ms at its
// end.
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

INSTANTIATE_TEST_SUITE_P(Codecs, LongRecording, ::testing::ValuesIn(kCombinations),
                         [](const auto &param) { return std::string(param.param.name); });

}  // namespace
}  // namespace codecs_test

// Shared by the card's tests: a fixture with a state folder and a registry of its own, a way to
// run vexcard, and a sink that reads the frame number of every picture it gets.
#pragma once

#include <gtest/gtest.h>
#include <platform/card/card_devices.h>
#include <platform/card/picture.h>
#include <platform/com/runtime.h>
#include <platform/media/clock.h>
#include <platform/media/errors.h>
#include <platform/media/graph.h>
#include <platform/media/pins.h>
#include <platform/testing/temp_folder.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace vex::card::test {

class CardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        vex::media::RegisterMediaClasses();
        RegisterCardDevices();
    }
    void TearDown() override { CoUninitialize(); }

    // Runs vexcard with the test's state folder; its exit status, output in `out`.
    int Vexcard(const std::string &args, std::string *out = nullptr) {
        const std::string command =
            "VEX_CARD_DIR='" + folder.path().string() + "' " + VEX_VEXCARD + " " + args + " 2>&1";
        FILE *pipe = ::popen(command.c_str(), "r");
        if (!pipe) return -1;
        std::string text;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
        const int status = ::pclose(pipe);
        if (out) *out = text;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    CardTable Table() { return StateStore(folder.path().string()).Load(); }

    vex::testing::TempFolder folder;
    vex::testing::ScopedEnv cardDir{"VEX_CARD_DIR", folder.path().string()};
    vex::testing::ScopedEnv registryDir{"VEX_REGISTRY_DIR", folder.path().string()};
};

inline vex::ComPtr<IGraphBuilder> NewGraph() {
    vex::ComPtr<IGraphBuilder> graph;
    EXPECT_EQ(vex::media::CreateFilterGraph(nullptr, IGraphBuilder::iid,
                                            graph.ReleaseAndGetVoidAddress()),
              S_OK);
    return graph;
}

inline vex::ComPtr<IBaseFilter> NewCapture(int card = 0) {
    vex::ComPtr<IBaseFilter> filter;
    EXPECT_EQ(CreateCaptureFilter(card, IBaseFilter::iid, filter.ReleaseAndGetVoidAddress()), S_OK);
    return filter;
}

inline vex::ComPtr<IPin> PinOf(IBaseFilter *filter, const char16_t *name) {
    vex::ComPtr<IPin> pin;
    EXPECT_EQ(filter->FindPin(name, pin.ReleaseAndGetAddressOf()), S_OK);
    return pin;
}

template <class I>
vex::ComPtr<I> As(IUnknown *object) {
    vex::ComPtr<I> out;
    EXPECT_EQ(object->QueryInterface(I::iid, out.ReleaseAndGetVoidAddress()), S_OK);
    return out;
}

// What a FrameSink saw of one sample.
struct SeenFrame {
    LONGLONG number;       // the frame number read from the picture, -1 when unreadable
    LONGLONG top, bottom;  // the numbers the two fields carry
    REFERENCE_TIME start, stop;
    bool discontinuity;
    DWORD typeFlags;         // the sample's type-specific flags
    REFERENCE_TIME arrival;  // the system clock when it arrived
};

// A renderer that takes video of the card's formats and reads each frame's number back.
class FrameSink final : public CBaseFilter {
public:
    FrameSink() : CBaseFilter("frame sink", nullptr, GUID_NULL), pin_(this) {}
    int GetPinCount() override { return 1; }
    CBasePin *GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }

    // The format to read the pictures as (by default the first format of the connection's size
    // and rate: 1080i59.94 and 1080p29.97 share both).
    void Expect(const VideoFormat &format) { pin_.expected = &format; }

    std::vector<SeenFrame> Frames() {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    // A fresh reference to a new sink.
    static vex::ComPtr<IBaseFilter> Make(FrameSink **sink) {
        *sink = new FrameSink;
        vex::ComPtr<IBaseFilter> filter(*sink);
        return filter;
    }

private:
    class Pin final : public CBaseInputPin {
    public:
        explicit Pin(FrameSink *sink)
            : CBaseInputPin("frame sink input", sink, u"In"), sink_(sink) {}
        HRESULT CheckMediaType(const CMediaType *type) override {
            return type->majortype == MEDIATYPE_Video && type->subtype == MEDIASUBTYPE_YUY2 &&
                           type->formattype == FORMAT_VideoInfo
                       ? S_OK
                       : VFW_E_TYPE_NOT_ACCEPTED;
        }
        HRESULT SetMediaType(const CMediaType *type) override {
            VIDEOINFOHEADER vih;
            std::memcpy(&vih, type->pbFormat, sizeof vih);
            format_ = FindVideoFormatBySize(vih.bmiHeader.biWidth, vih.bmiHeader.biHeight,
                                            vih.AvgTimePerFrame);
            return CBaseInputPin::SetMediaType(type);
        }
        HRESULT Receive(IMediaSample *sample) override {
            std::lock_guard stream(sink_->StreamLock());
            const HRESULT hr = CBaseInputPin::Receive(sample);
            if (hr != S_OK) return hr;
            SeenFrame f{};
            f.arrival = vex::media::SystemClock::Now();
            BYTE *data = nullptr;
            sample->GetPointer(&data);
            const VideoFormat *format = expected ? expected : format_;
            const bool whole = format && sample->GetActualDataLength() >= format->ImageSize();
            f.number = whole ? ReadFrameNumber(*format, data) : -1;
            f.top = whole ? ReadFieldNumber(data, format->width, format->height, 0) : -1;
            f.bottom = whole ? ReadFieldNumber(data, format->width, format->height, 1) : -1;
            if (FAILED(sample->GetTime(&f.start, &f.stop))) f.start = f.stop = -1;
            f.discontinuity = sample->IsDiscontinuity() == S_OK;
            vex::ComPtr<IMediaSample2> sample2;
            AM_SAMPLE2_PROPERTIES p{};
            if (SUCCEEDED(
                    sample->QueryInterface(IMediaSample2::iid, sample2.ReleaseAndGetVoidAddress())))
                sample2->GetProperties(sizeof p, reinterpret_cast<BYTE *>(&p));
            f.typeFlags = p.dwTypeSpecificFlags;
            std::lock_guard lock(sink_->mutex_);
            sink_->frames_.push_back(f);
            return S_OK;
        }
        const VideoFormat *expected = nullptr;  // set before the graph runs

    private:
        FrameSink *sink_;
        const VideoFormat *format_ = nullptr;  // the connection's
    };

    Pin pin_;
    std::mutex mutex_;
    std::vector<SeenFrame> frames_;  // guarded by mutex_
};

}  // namespace vex::card::test

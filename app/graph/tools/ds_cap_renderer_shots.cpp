// Shows the card's test picture through each video renderer type, created and placed the way the
// capture layer does it, in a window of another shape, and saves a picture of each window.
//   ds_cap_renderer_shots OUTPUT_DIR      (needs a display: scripts/screenshots.sh runs it)
#include <app/graph/ds_cap.h>
#include <platform/com/runtime.h>
#include <platform/media/graph.h>
#include <platform/media/stock_filters.h>
#include <platform/ui/window.h>

#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

// CDSCap as the preview build leaves it: a capture graph, a video window, previewing.
class ShowcaseCap : public CDSCap {
public:
    // Sets the protected state the capture layer's preview build would set, so CreateVideoRenderer
    // and SetVideoPosition act as if a preview were running in this window.
    ShowcaseCap(IGraphBuilder *graph, HWND window) {
        m_pCaptureGraph = graph;
        m_hVideoWnd = window;
        m_nGraphState = kPreviewing;
    }
    IBaseFilter *Renderer() const { return m_pVideoRenderer.Get(); }
    IBaseFilter *Mixer() const { return m_pOverlayMixer.Get(); }
};

// Returns the first pin of the wanted direction, or null; the check on pins also covers a failed
// EnumPins.
vex::ComPtr<IPin> PinOf(IBaseFilter *filter, PIN_DIRECTION wanted) {
    vex::ComPtr<IEnumPins> pins;
    filter->EnumPins(pins.ReleaseAndGetAddressOf());
    vex::ComPtr<IPin> pin;
    while (pins && pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        PIN_DIRECTION direction{};
        pin->QueryDirection(&direction);
        if (direction == wanted) return pin;
    }
    return {};
}

// Runs the Qt event loop for the given time so the windows paint and the renderer draws, sleeping
// 5 ms per pass so the loop does not spin.
void Pump(std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

// Exits with 2 without an output folder, with 1 when any renderer could not be made or any picture
// could not be saved, and with 0 otherwise.
int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    QApplication app(argc, argv);
    CoInitializeEx(nullptr, 0);
    WNDCLASSW wc{};
    // The window procedure does nothing special, since these windows only host the video.
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = u"RendererShowcase";
    RegisterClass(&wc);

    struct Shot {
        int type;
        const char *name;
    } shots[] = {{1, "overlay"}, {2, "vmr7"}, {3, "vmr9"}, {4, "evr"}};
    int status = 0;
    for (const auto &shot : shots) {
        // A wide window for a 4:3 picture: bars left and right.
        HWND window = CreateWindowEx(0, u"RendererShowcase", u"video", WS_POPUP | WS_VISIBLE, 0, 0,
                                     800, 360, nullptr, nullptr, nullptr, nullptr);
        vex::ComPtr<IGraphBuilder> graph;
        vex::media::CreateFilterGraph(nullptr, IGraphBuilder::iid,
                                      graph.ReleaseAndGetVoidAddress());
        vex::media::TestVideoFormat format;
        format.width = 640;
        format.height = 480;
        vex::ComPtr<IBaseFilter> source;
        vex::media::CreateTestVideoSource(format, IBaseFilter::iid,
                                          source.ReleaseAndGetVoidAddress());
        graph->AddFilter(source.Get(), u"Test Picture");
        ShowcaseCap cap(graph.Get(), window);
        HRESULT hr = cap.CreateVideoRenderer(graph.Get(), shot.type, false);
        // A failed renderer skips the shot but makes the final status 1, so the run continues with
        // the remaining types.
        if (FAILED(hr)) {
            std::fprintf(stderr, "%s: renderer not created (0x%08x)\n", shot.name,
                         cap.GetLastGraphError());
            status = 1;
            continue;
        }
        // Type 1 routes source to mixer to renderer and then configures the overlay window; every
        // other type connects the source straight to the renderer.
        if (shot.type == 1) {
            graph->ConnectDirect(PinOf(source.Get(), PINDIR_OUTPUT).Get(),
                                 PinOf(cap.Mixer(), PINDIR_INPUT).Get(), nullptr);
            graph->ConnectDirect(PinOf(cap.Mixer(), PINDIR_OUTPUT).Get(),
                                 PinOf(cap.Renderer(), PINDIR_INPUT).Get(), nullptr);
            cap.ConfigureOverlayVideoWindow(false);
        } else {
            graph->ConnectDirect(PinOf(source.Get(), PINDIR_OUTPUT).Get(),
                                 PinOf(cap.Renderer(), PINDIR_INPUT).Get(), nullptr);
        }
        vex::ComPtr<IMediaControl> control;
        graph->QueryInterface(IMediaControl::iid, control.ReleaseAndGetVoidAddress());
        control->Run();
        // Waits first so the graph is running before the video is placed.
        Pump(std::chrono::milliseconds(300));
        RECT client{};
        GetClientRect(window, &client);
        // GetClientRect's left and top are 0, so right and bottom are the client width and height,
        // 800 by 360 here.
        cap.SetVideoPosition(client.right, client.bottom);
        Pump(std::chrono::milliseconds(600));
        const std::string path = out + "/renderer_" + shot.name + ".png";
        QWidget *widget = vex::ui::WidgetOf(window);
        // A window without a Qt widget counts as a failed save, the same as a grab that cannot be
        // written.
        const bool saved = widget && widget->grab().save(QString::fromStdString(path));
        std::printf("%s %s\n", saved ? "wrote" : "could not write", path.c_str());
        if (!saved) status = 1;
        // Stops the graph, releases the renderers, drops the graph, destroys the window, then
        // pumps so the destruction is processed before the next shot's window is created.
        control->Stop();
        cap.ReleaseRenderers();
        graph.Reset();
        DestroyWindow(window);
        Pump(std::chrono::milliseconds(50));
    }
    CoUninitialize();
    return status;
}

// page_showcase: the encoder's property page in the platform's property frame, for a filter
// made by the loaded module, with "Interlace Enabled" just checked (so Apply is enabled); saved
// as a picture of the screen.
//   mjpg_page_showcase OUTPUT.png     (scripts/screenshots.sh runs it under Xvfb)
#include <platform/base/module.h>
#include <platform/base/text.h>
#include <platform/com/runtime.h>
#include <platform/media/interfaces.h>
#include <platform/ui/controls.h>
#include <platform/ui/message_box.h>
#include <platform/ui/property_page.h>
#include <platform/ui/window.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr CLSID kFilterClsid = vex::MakeGuid("743F2291-B762-42FC-9C0C-3014A5A628FE");
constexpr CLSID kPageClsid = vex::MakeGuid("743F2293-B762-42FC-9C0C-3014A5A628FE");
constexpr int kInterlace = 1001, kQuality = 1021;

// The page's dialog: the child of `parent` that holds the quality bar.
HWND FindPageDialog(HWND parent) {
    return vex::ui::FindChild(parent,
                              [](HWND child) { return GetDlgItem(child, kQuality) != nullptr; });
}

void Settle(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mjpg_page_showcase OUTPUT.png\n");
        return 2;
    }
    // The filter keeps its settings in the registry: a throw-away one for this run.
    std::string registry = (std::filesystem::temp_directory_path() / "vexshow-XXXXXX").string();
    if (!mkdtemp(registry.data())) return 1;
    setenv("VEX_REGISTRY_DIR", registry.c_str(), 1);

    QApplication app(argc, argv);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const HMODULE module = LoadLibrary(vex::Utf8ToUtf16(PL_ENC_MJPG_DS).c_str());
    if (!module) {
        std::fprintf(stderr, "mjpg_page_showcase: cannot load %s\n", PL_ENC_MJPG_DS);
        return 1;
    }
    vex::com::RegisterBuiltinClass(kPageClsid, [module](IUnknown *outer, REFIID riid, void **out) {
        return vex::com::CreateFromModule(module, kPageClsid, outer, riid, out);
    });
    int status = 1;
    {
        vex::ComPtr<IBaseFilter> filter;
        if (FAILED(vex::com::CreateFromModule(module, kFilterClsid, nullptr, IBaseFilter::iid,
                                              filter.ReleaseAndGetVoidAddress())))
            return 1;
        const std::string output = argv[1];
        vex::ui::SetPropertyFrameHook([&](HWND frame) {
            if (const HWND dialog = FindPageDialog(frame))
                SendMessage(GetDlgItem(dialog, kInterlace), BM_CLICK, 0, 0);
            Settle(800);
            RECT r{};
            GetWindowRect(frame, &r);
            const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(
                0, r.left, r.top, r.right - r.left, r.bottom - r.top);
            status = shot.save(QString::fromStdString(output)) ? 0 : 1;
            if (status != 0) std::fprintf(stderr, "mjpg_page_showcase: cannot write %s\n", argv[1]);
            SendMessage(GetDlgItem(frame, IDCANCEL), BM_CLICK, 0, 0);
        });
        IUnknown *objects[] = {filter.Get()};
        if (FAILED(OleCreatePropertyFrame(nullptr, 40, 40, u"Palomir MJPG Video Encoder", 1,
                                          objects, 1, &kPageClsid, 0, 0, nullptr)))
            status = 1;
        vex::ui::SetPropertyFrameHook(nullptr);
    }
    vex::com::UnregisterBuiltinClass(kPageClsid);
    CoUninitialize();
    std::filesystem::remove_all(registry);
    return status;
}

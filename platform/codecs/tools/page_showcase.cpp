// page_showcase: the MPEG-2 and the H.264 encoder's property page in the platform's property
// frame, each for a filter made by the loaded module with one value just changed (so Apply is
// enabled); saved as pictures of the screen.
//   codecs_page_showcase MPEG2.png H264.png     (scripts/screenshots.sh runs it under Xvfb)
#include <codecs/codec_ids.h>
#include <platform/base/module.h>
#include <platform/base/text.h>
#include <platform/com/runtime.h>
#include <platform/media/interfaces.h>
#include <platform/ui/controls.h>
#include <platform/ui/dialog.h>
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

constexpr int kFirstLabel = 1100, kFirstEdit = 1300;

// The page's dialog: the child of `parent` that holds the parameter rows.
HWND FindPageDialog(HWND parent) {
    return vex::ui::FindChild(parent,
                              [](HWND child) { return GetDlgItem(child, kFirstLabel) != nullptr; });
}

void Settle(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Shows the filter's page in the frame, types `gop` into the GOP length row and saves the frame.
bool Shoot(HMODULE module, REFCLSID filterClsid, REFCLSID pageClsid, const char16_t *caption,
           const char16_t *gop, const std::string &output) {
    vex::com::RegisterBuiltinClass(
        pageClsid, [module, pageClsid](IUnknown *outer, REFIID riid, void **out) {
            return vex::com::CreateFromModule(module, pageClsid, outer, riid, out);
        });
    bool saved = false;
    {
        vex::ComPtr<IBaseFilter> filter;
        if (FAILED(vex::com::CreateFromModule(module, filterClsid, nullptr, IBaseFilter::iid,
                                              filter.ReleaseAndGetVoidAddress())))
            return false;
        vex::ui::SetPropertyFrameHook([&](HWND frame) {
            if (const HWND dialog = FindPageDialog(frame)) {
                for (int row = 0; row < 12; ++row) {
                    char16_t name[64] = {};
                    GetDlgItemText(dialog, kFirstLabel + row, name, 64);
                    if (std::u16string(name) != u"GOP Length") continue;
                    SetDlgItemText(dialog, kFirstEdit + row, gop);
                    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(kFirstEdit + row, EN_CHANGE),
                                reinterpret_cast<LPARAM>(GetDlgItem(dialog, kFirstEdit + row)));
                }
            }
            Settle(800);
            RECT r{};
            GetWindowRect(frame, &r);
            const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(
                0, r.left, r.top, r.right - r.left, r.bottom - r.top);
            saved = shot.save(QString::fromStdString(output));
            SendMessage(GetDlgItem(frame, IDCANCEL), BM_CLICK, 0, 0);
        });
        IUnknown *objects[] = {filter.Get()};
        if (FAILED(OleCreatePropertyFrame(nullptr, 40, 40, caption, 1, objects, 1, &pageClsid, 0, 0,
                                          nullptr)))
            saved = false;
        vex::ui::SetPropertyFrameHook(nullptr);
    }
    vex::com::UnregisterBuiltinClass(pageClsid);
    if (!saved) std::fprintf(stderr, "codecs_page_showcase: cannot write %s\n", output.c_str());
    return saved;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: codecs_page_showcase MPEG2.png H264.png\n");
        return 2;
    }
    // The filters read nothing from the registry, but a run must never write the user's.
    std::string registry = (std::filesystem::temp_directory_path() / "vexshow-XXXXXX").string();
    if (!mkdtemp(registry.data())) return 1;
    setenv("VEX_REGISTRY_DIR", registry.c_str(), 1);

    QApplication app(argc, argv);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const HMODULE module = LoadLibrary(vex::Utf8ToUtf16(VEX_CODECS_MODULE).c_str());
    if (!module) {
        std::fprintf(stderr, "codecs_page_showcase: cannot load %s\n", VEX_CODECS_MODULE);
        return 1;
    }
    using namespace vex::codecs;
    const bool ok = Shoot(module, CLSID_Mpeg2VideoEncoder, CLSID_Mpeg2EncoderPropertyPage,
                          kMpeg2VideoEncoderName, u"12", argv[1]) &&
                    Shoot(module, CLSID_H264VideoEncoder, CLSID_H264EncoderPropertyPage,
                          kH264VideoEncoderName, u"60", argv[2]);
    CoUninitialize();
    std::filesystem::remove_all(registry);
    return ok ? 0 : 1;
}

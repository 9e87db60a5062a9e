// Makes the renderers creatable by class id once the library is loaded.
#include <platform/com/runtime.h>
#include <platform/media/audio_renderers.h>
#include <platform/media/video_renderers.h>

namespace vex::media {
namespace {

// Registers seven class ids with their factories; both audio ids lead to the same renderer class.
struct RendererRegistration {
    RendererRegistration() {
        com::RegisterBuiltinClass(CLSID_AudioRender, CreateWaveOutRenderer);
        com::RegisterBuiltinClass(CLSID_DSoundRender, CreateDSoundRenderer);
        com::RegisterBuiltinClass(CLSID_OverlayMixer, CreateOverlayMixer);
        com::RegisterBuiltinClass(CLSID_VideoRenderer, CreateVideoRenderer);
        com::RegisterBuiltinClass(CLSID_VideoMixingRenderer, CreateVmr7);
        com::RegisterBuiltinClass(CLSID_VideoMixingRenderer9, CreateVmr9);
        com::RegisterBuiltinClass(CLSID_EnhancedVideoRenderer, CreateEvr);
    }
};
// A namespace-scope object, so the registrations run during static initialisation when the library
// is loaded.
const RendererRegistration g_rendererRegistration;

}  // namespace
}  // namespace vex::media

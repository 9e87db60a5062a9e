// Makes the renderers creatable by class id once the library is loaded.
#include <platform/com/runtime.h>
#include <platform/media/audio_renderers.h>

namespace vex::media {
namespace {

struct RendererRegistration {
    RendererRegistration() {
        com::RegisterBuiltinClass(CLSID_AudioRender, CreateWaveOutRenderer);
        com::RegisterBuiltinClass(CLSID_DSoundRender, CreateDSoundRenderer);
    }
};
const RendererRegistration g_rendererRegistration;

}  // namespace
}  // namespace vex::media

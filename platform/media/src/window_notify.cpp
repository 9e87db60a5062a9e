// The default notification target: graph events posted to the platform's windows.
#include <platform/media/notify.h>
#include <platform/ui/notify.h>

namespace vex::media {
namespace {

class WindowNotifyTarget final : public INotifyTarget {
public:
    bool PostNotifyMessage(OAHWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
        return vex::ui::PostWindowNotification(static_cast<std::intptr_t>(window), message, wParam,
                                               lParam);
    }
};

}  // namespace

INotifyTarget *DefaultNotifyTarget() {
    static WindowNotifyTarget target;
    return &target;
}

}  // namespace vex::media

// Resource sets built in memory for the bar and accelerator tests, made the current resource
// module while a ResourceScope lives.
#pragma once

#include <platform/ui/resource_data.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <memory>

namespace vex::ui::test {

// PNG bytes of an image.
inline ImageData PngOf(const QImage &image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    ImageData data;
    data.encoded.assign(bytes.begin(), bytes.end());
    return data;
}

class ResourceScope {
public:
    ResourceScope(std::uintptr_t moduleNumber, std::shared_ptr<ResourceSet> set)
        : module_(reinterpret_cast<HINSTANCE>(moduleNumber)), previous_(AfxGetResourceHandle()) {
        RegisterResourceSet(module_, std::move(set));
        AfxSetResourceHandle(module_);
    }
    ~ResourceScope() {
        AfxSetResourceHandle(previous_);
        UnregisterResourceSet(module_);
    }
    ResourceScope(const ResourceScope &) = delete;
    ResourceScope &operator=(const ResourceScope &) = delete;
    HINSTANCE Module() const { return module_; }

private:
    HINSTANCE module_;
    HINSTANCE previous_;
};

}  // namespace vex::ui::test

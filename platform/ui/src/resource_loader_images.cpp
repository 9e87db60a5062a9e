// Icons, cursors and bitmaps: handles over decoded images, and their Qt side.
#include <platform/base/errors.h>
#include <platform/base/paths.h>
#include <platform/ui/resources.h>

#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QStyle>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

namespace vex::ui {
namespace {

// The object behind an icon, cursor or bitmap handle; the handle is its address.
struct ImageObject {
    UINT type = IMAGE_BITMAP;  // IMAGE_BITMAP, IMAGE_ICON or IMAGE_CURSOR
    QImage image;
    POINT hotSpot{0, 0};
    // When 0 or above, image stays null and Qt supplies the picture at the moment it is used.
    int standardCursor = -1;  // a Qt::CursorShape for the platform's cursors
    int standardIcon = -1;    // a QStyle::StandardPixmap for the platform's icons
    // A shared object is never freed by Destroy.
    bool shared = false;
};

struct ImageRegistry {
    std::mutex lock;
    // Every handle given out and not yet destroyed. All handle checks go through this set.
    std::set<const ImageObject *> live;
    // Shared icons and cursors by the resources they come from (null: the platform's own),
    // type, id and size. The sets are kept, so a freed module's set is never mistaken for
    // that of a module loaded later at the same handle.
    std::map<std::tuple<const ResourceSet *, UINT, UINT, int, int>, std::unique_ptr<ImageObject>>
        shared;
    std::vector<std::shared_ptr<const ResourceSet>> keep;
};

ImageRegistry &Images() {
    static ImageRegistry registry;
    return registry;
}

// The same parse used for raw resource names: an integer id, or "#digits" up to 65535.
std::optional<UINT> NumberOf(LPCWSTR name) {
    if (name == nullptr) return std::nullopt;
    if (IS_INTRESOURCE(name)) return static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name));
    if (name[0] != u'#' || name[1] == 0) return std::nullopt;
    UINT value = 0;
    for (LPCWSTR p = name + 1; *p != 0; ++p) {
        if (*p < u'0' || *p > u'9' || value > 6553) return std::nullopt;
        value = value * 10 + static_cast<UINT>(*p - u'0');
    }
    return value <= 0xFFFF ? std::optional<UINT>(value) : std::nullopt;
}

// -1 means the id is not one of the platform's cursors, so it is looked up as a resource instead.
int StandardCursorShape(UINT id) {
    switch (id) {
        case 32512:
            return Qt::ArrowCursor;
        case 32513:
            return Qt::IBeamCursor;
        case 32514:
            return Qt::WaitCursor;
        case 32515:
            return Qt::CrossCursor;
        case 32516:
            return Qt::UpArrowCursor;
        case 32642:
            return Qt::SizeFDiagCursor;
        case 32643:
            return Qt::SizeBDiagCursor;
        case 32644:
            return Qt::SizeHorCursor;
        case 32645:
            return Qt::SizeVerCursor;
        case 32646:
            return Qt::SizeAllCursor;
        case 32648:
            return Qt::ForbiddenCursor;
        case 32649:
            return Qt::PointingHandCursor;
        case 32650:
            return Qt::BusyCursor;
        case 32651:
            return Qt::WhatsThisCursor;
        default:
            return -1;
    }
}

// -1 means the id is not one of the platform's icons.
int StandardIconPixmap(UINT id) {
    switch (id) {
        case 32512:
            return QStyle::SP_DesktopIcon;
        case 32513:
            return QStyle::SP_MessageBoxCritical;
        case 32514:
            return QStyle::SP_MessageBoxQuestion;
        case 32515:
            return QStyle::SP_MessageBoxWarning;
        case 32516:
            return QStyle::SP_MessageBoxInformation;
        default:
            return -1;
    }
}

// Any type other than icon or cursor is treated as a bitmap.
int ResourceKind(UINT type) {
    return type == IMAGE_ICON ? RT_ICON : type == IMAGE_CURSOR ? RT_CURSOR : RT_BITMAP;
}

// A size of 0 or less keeps that side of the image. For example, a 64x48 image with cx 32 and cy 0
// becomes 32x48, with the aspect ratio ignored.
QImage Scaled(QImage image, int cx, int cy) {
    if (image.isNull() || (cx <= 0 && cy <= 0)) return image;
    if (cx <= 0) cx = image.width();
    if (cy <= 0) cy = image.height();
    if (cx == image.width() && cy == image.height()) return image;
    return image.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Takes ownership: the object lives until Destroy frees it, and its address is the handle.
ImageObject *Register(std::unique_ptr<ImageObject> object) {
    auto &registry = Images();
    std::lock_guard guard(registry.lock);
    registry.live.insert(object.get());
    return object.release();
}

// Applies only with a null module; a module's own resource with the same id is looked up as usual.
bool IsStandard(HINSTANCE module, UINT id, UINT type) {
    return module == nullptr && ((type == IMAGE_CURSOR && StandardCursorShape(id) >= 0) ||
                                 (type == IMAGE_ICON && StandardIconPixmap(id) >= 0));
}

// A new image object from the module's resource, or null with the error set.
std::unique_ptr<ImageObject> FromModule(HINSTANCE module, UINT id, UINT type, int cx, int cy) {
    auto object = std::make_unique<ImageObject>();
    object->type = type;
    // Standard objects carry no image, so cx and cy do not apply to them.
    if (IsStandard(module, id, type)) {
        if (type == IMAGE_CURSOR) object->standardCursor = StandardCursorShape(id);
        if (type == IMAGE_ICON) object->standardIcon = StandardIconPixmap(id);
        return object;
    }
    const ImageData *data = FindImage(module, id, ResourceKind(type));
    if (data == nullptr) return nullptr;  // FindImage set the error
    // An image that cannot be decoded fails with ERROR_INVALID_DATA.
    object->image = Scaled(DecodeImage(*data), cx, cy);
    if (object->image.isNull()) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_DATA));
        return nullptr;
    }
    object->hotSpot = data->hotSpot;
    return object;
}

// Returns one handle per set, type, id and size. LoadIcon twice gives the same handle, while
// LoadImage with LR_SHARED at 16x16 gives another.
HANDLE Shared(HINSTANCE module, UINT id, UINT type, int cx, int cy) {
    auto &registry = Images();
    std::shared_ptr<const ResourceSet> set;
    // Standard images skip the set lookup and are keyed with a null set.
    if (!IsStandard(module, id, type)) {
        set = FindResourceSet(module);
        if (!set) {
            SetLastError(static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
            return nullptr;
        }
    }
    const auto key = std::make_tuple(set.get(), type, id, cx, cy);
    {
        std::lock_guard guard(registry.lock);
        auto it = registry.shared.find(key);
        if (it != registry.shared.end()) return reinterpret_cast<HANDLE>(it->second.get());
    }
    // The object is built outside the lock, so two threads may each build one.
    auto object = FromModule(module, id, type, cx, cy);
    if (!object) return nullptr;
    object->shared = true;
    std::lock_guard guard(registry.lock);
    // try_emplace leaves the object unmoved if the key already exists, and the losing copy is
    // destroyed on return.
    auto [it, added] = registry.shared.try_emplace(key, std::move(object));
    if (added) {  // else another thread was first
        registry.live.insert(it->second.get());
        // The set is kept once per new entry, so its address cannot be reused while the entry
        // stands.
        if (set) registry.keep.push_back(std::move(set));
    }
    return reinterpret_cast<HANDLE>(it->second.get());
}

// A copy of a live object's data, or nullopt for a bad handle.
std::optional<ImageObject> Snapshot(const void *handle, std::optional<UINT> type = {}) {
    auto &registry = Images();
    std::lock_guard guard(registry.lock);
    const auto *object = static_cast<const ImageObject *>(handle);
    if (handle == nullptr || registry.live.count(object) == 0) return std::nullopt;
    // Icons and cursors share one handle type; bitmaps are apart.
    if (type && (*type == IMAGE_BITMAP) != (object->type == IMAGE_BITMAP)) return std::nullopt;
    return *object;
}

// bitmap is true for DeleteObject. DestroyIcon and DestroyCursor pass false, and each of them
// accepts either an icon or a cursor.
BOOL Destroy(const void *handle, bool bitmap) {
    auto &registry = Images();
    std::unique_ptr<ImageObject> doomed;
    {
        std::lock_guard guard(registry.lock);
        auto *object = static_cast<ImageObject *>(const_cast<void *>(handle));
        if (handle == nullptr || registry.live.count(object) == 0 ||
            (object->type == IMAGE_BITMAP) != bitmap) {
            SetLastError(static_cast<DWORD>(ERROR_INVALID_HANDLE));
            return FALSE;
        }
        if (object->shared) return TRUE;  // shared images stay until the process ends
        registry.live.erase(object);
        // The object is deleted when doomed leaves scope, which happens after the guard has
        // released the lock.
        doomed.reset(object);
    }
    return TRUE;
}

// QPixmap needs at least a QGuiApplication, so pixmap-based icons and cursors check this first.
bool HaveGuiApplication() {
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

// The style is used only when a QApplication exists; otherwise a null icon is returned.
QIcon StandardIcon(int pixmap) {
    if (qobject_cast<QApplication *>(QCoreApplication::instance()) == nullptr) return {};
    return QApplication::style()->standardIcon(static_cast<QStyle::StandardPixmap>(pixmap));
}

}  // namespace

QImage ImageOf(HBITMAP bitmap) {
    auto object = Snapshot(bitmap, IMAGE_BITMAP);
    return object ? object->image : QImage();
}

QImage ImageOf(HICON icon) {
    auto object = Snapshot(icon, IMAGE_ICON);
    if (!object) return {};
    if (object->standardIcon >= 0) {
        const QIcon standard = StandardIcon(object->standardIcon);
        // A standard icon is rendered at 32x32. Without a QApplication the result is a null image.
        return standard.isNull() ? QImage() : standard.pixmap(32, 32).toImage();
    }
    return object->image;
}

QIcon IconOf(HICON icon) {
    auto object = Snapshot(icon, IMAGE_ICON);
    // A cursor handle also passes here, because Snapshot's type test only separates bitmaps from
    // the other two.
    if (!object || !HaveGuiApplication()) return {};
    if (object->standardIcon >= 0) return StandardIcon(object->standardIcon);
    if (object->image.isNull()) return {};
    return QIcon(QPixmap::fromImage(object->image));
}

QCursor CursorOf(HCURSOR cursor) {
    auto object = Snapshot(cursor, IMAGE_CURSOR);
    // A bad handle gives the arrow rather than an empty cursor.
    if (!object) return QCursor(Qt::ArrowCursor);
    if (object->standardCursor >= 0)
        return QCursor(static_cast<Qt::CursorShape>(object->standardCursor));
    if (object->image.isNull() || !HaveGuiApplication()) return QCursor(Qt::ArrowCursor);
    return QCursor(QPixmap::fromImage(object->image), static_cast<int>(object->hotSpot.x),
                   static_cast<int>(object->hotSpot.y));
}

}  // namespace vex::ui

// Always shared and at natural size, so DestroyIcon on the result returns TRUE but keeps the
// object.
HICON LoadIcon(HINSTANCE module, LPCWSTR name) {
    const auto id = vex::ui::NumberOf(name);
    if (!id) {
        SetLastError(static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
        return nullptr;
    }
    return static_cast<HICON>(vex::ui::Shared(module, *id, IMAGE_ICON, 0, 0));
}

HCURSOR LoadCursor(HINSTANCE module, LPCWSTR name) {
    const auto id = vex::ui::NumberOf(name);
    if (!id) {
        SetLastError(static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
        return nullptr;
    }
    return static_cast<HCURSOR>(vex::ui::Shared(module, *id, IMAGE_CURSOR, 0, 0));
}

BOOL DestroyIcon(HICON icon) {
    return vex::ui::Destroy(icon, false);
}

BOOL DestroyCursor(HCURSOR cursor) {
    return vex::ui::Destroy(cursor, false);
}

// Each call makes a new, unshared object, which DeleteObject frees.
HBITMAP LoadBitmap(HINSTANCE module, LPCWSTR name) {
    const auto id = vex::ui::NumberOf(name);
    if (!id) {
        SetLastError(static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
        return nullptr;
    }
    auto object = vex::ui::FromModule(module, *id, IMAGE_BITMAP, 0, 0);
    return object ? reinterpret_cast<HBITMAP>(vex::ui::Register(std::move(object))) : nullptr;
}

BOOL DeleteObject(HBITMAP bitmap) {
    return vex::ui::Destroy(bitmap, true);
}

HANDLE LoadImage(HINSTANCE module, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
    if (type != IMAGE_BITMAP && type != IMAGE_ICON && type != IMAGE_CURSOR) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        return nullptr;
    }
    // Applies to icons and cursors only, and before the file branch, so an icon file loaded with
    // cx 0 is scaled to 32x32.
    if ((flags & LR_DEFAULTSIZE) != 0 && type != IMAGE_BITMAP) {
        if (cx == 0) cx = 32;
        if (cy == 0) cy = 32;
    }
    // Here name is a path, which MapPath resolves. If mapping fails, its error is kept; a file
    // that fails to load gives ERROR_FILE_NOT_FOUND. File images are never shared and have a 0,0
    // hot spot.
    if ((flags & LR_LOADFROMFILE) != 0) {
        DWORD error = 0;
        const auto path = vex::MapPath(name, &error);
        QImage image;
        if (!path || !image.load(QString::fromStdString(*path))) {
            SetLastError(static_cast<DWORD>(!path ? error : ERROR_FILE_NOT_FOUND));
            return nullptr;
        }
        auto object = std::make_unique<vex::ui::ImageObject>();
        object->type = type;
        object->image = vex::ui::Scaled(image, cx, cy);
        return vex::ui::Register(std::move(object));
    }
    const auto id = vex::ui::NumberOf(name);
    if (!id) {
        SetLastError(static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
        return nullptr;
    }
    // LR_SHARED is ignored for bitmaps, which always get a new object.
    if ((flags & LR_SHARED) != 0 && type != IMAGE_BITMAP)
        return vex::ui::Shared(module, *id, type, cx, cy);
    auto object = vex::ui::FromModule(module, *id, type, cx, cy);
    return object ? vex::ui::Register(std::move(object)) : nullptr;
}

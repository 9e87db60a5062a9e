// Font handles over QFont, the face-name mapping and the dialog base units.
#include <platform/ui/font.h>

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace vex::ui {
namespace {

// A font handle is the address of one of these, cast to HFONT. The field log keeps the LOGFONTW as
// given, and font is the QFont built from it. A stock object is never freed by DeleteObject.
struct FontObject {
    QFont font;
    LOGFONTW log{};
    bool stock = false;
};

// The live set holds every handle handed out, so Lookup can reject stray or already deleted
// handles. The lock guards both containers.
struct FontTable {
    std::mutex lock;
    std::set<FontObject *> live;
    std::map<QString, FontObject *> shared;  // FontHandleFor's fonts, by QFont::key()
};
FontTable &Fonts() {
    // Allocated and never destroyed, so the table stays usable from other statics' destructors.
    static auto *table = new FontTable;
    return *table;
}

FontObject *Lookup(HFONT font) {
    auto *object = reinterpret_cast<FontObject *>(font);
    std::lock_guard guard(Fonts().lock);
    // An unknown or deleted handle yields nullptr instead of a dangling object.
    return Fonts().live.count(object) ? object : nullptr;
}

HFONT Register(FontObject *object) {
    std::lock_guard guard(Fonts().lock);
    Fonts().live.insert(object);
    return reinterpret_cast<HFONT>(object);
}

// Only ASCII letters are folded, which is enough for the lowercase keys of FaceTable.
std::u16string Lower(std::u16string_view text) {
    std::u16string lower(text);
    for (auto &c : lower) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return lower;
}

constexpr char16_t kSansJapanese[] = u"Noto Sans CJK JP";
constexpr char16_t kSerifJapanese[] = u"Noto Serif CJK JP";
constexpr char16_t kMonoJapanese[] = u"Noto Sans Mono CJK JP";

// Faces of the design and the installed family used for each (Debian's fonts-noto-cjk). Every
// one covers Japanese, since the Japanese language module writes Japanese text in all of them.
const std::map<std::u16string, const char16_t *> &FaceTable() {
    // Keys must stay lowercase, because MapFontFace looks them up through Lower.
    static const std::map<std::u16string, const char16_t *> table = {
        {u"ms ui gothic", kSansJapanese},   {u"ms gothic", kSansJapanese},
        {u"ms pgothic", kSansJapanese},     {u"meiryo", kSansJapanese},
        {u"meiryo ui", kSansJapanese},      {u"yu gothic", kSansJapanese},
        {u"yu gothic ui", kSansJapanese},   {u"ms shell dlg", kSansJapanese},
        {u"ms shell dlg 2", kSansJapanese}, {u"ms sans serif", kSansJapanese},
        {u"tahoma", kSansJapanese},         {u"verdana", kSansJapanese},
        {u"arial", kSansJapanese},          {u"segoe ui", kSansJapanese},
        {u"system", kSansJapanese},         {u"ms mincho", kSerifJapanese},
        {u"ms pmincho", kSerifJapanese},    {u"times new roman", kSerifJapanese},
        {u"courier new", kMonoJapanese},    {u"courier", kMonoJapanese},
        {u"terminal", kMonoJapanese},
    };
    return table;
}

QString ToQString(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Points at 96 pixels per inch, rounded as MulDiv rounds.
int PointsToPixels(int points) {
    // The +36 is half of 72, so the result rounds to nearest. For example, 8 points gives
    // (768+36)/72 = 11 pixels. The result is never below 1.
    return std::max(1, (points * 96 + 36) / 72);
}

QFont FontFromLog(const LOGFONTW &log) {
    QFont font;
    // The face ends at the first NUL, or after LF_FACESIZE units if there is none.
    const std::u16string face(log.lfFaceName,
                              std::find(log.lfFaceName, log.lfFaceName + LF_FACESIZE, u'\0'));
    const QString mapped = ToQString(MapFontFace(face.empty() ? u"MS Shell Dlg" : face));
    // The Japanese sans family is listed second as a fallback for faces that are missing or
    // unmapped.
    font.setFamilies({mapped, ToQString(kSansJapanese)});
    // A height of zero means the default of 8 points, which is 11 pixels.
    int pixels = PointsToPixels(8);
    if (log.lfHeight < 0) {
        // A negative height is the character height in pixels, used as is.
        pixels = -log.lfHeight;
    } else if (log.lfHeight > 0) {
        // A cell height: the character height is that less the internal leading.
        font.setPixelSize(log.lfHeight);
        if (QGuiApplication::instance()) {
            const QFontMetrics metrics(font);
            // The pixel size is scaled by height over the font's line height. For example, with a
            // cell of 16 and a measured height of 19, 256/19 gives 13 pixels.
            pixels = std::max(1, log.lfHeight * log.lfHeight / std::max(1, metrics.height()));
        } else {
            // QFontMetrics needs an application, so without one the cell height is taken as the
            // character height.
            pixels = log.lfHeight;
        }
    }
    font.setPixelSize(pixels);
    font.setWeight(static_cast<QFont::Weight>(
        std::clamp<int>(log.lfWeight == FW_DONTCARE ? FW_NORMAL : log.lfWeight, 1, 1000)));
    font.setItalic(log.lfItalic != 0);
    font.setUnderline(log.lfUnderline != 0);
    font.setStrikeOut(log.lfStrikeOut != 0);
    return font;
}

LOGFONTW LogFromFont(const QFont &font) {
    LOGFONTW log{};
    // The height is always returned negative, meaning a character height. A point-sized font is
    // converted at 96 DPI.
    log.lfHeight = font.pixelSize() > 0 ? -font.pixelSize() : -PointsToPixels(font.pointSize());
    log.lfWeight = font.weight();
    log.lfItalic = font.italic() ? 1 : 0;
    log.lfUnderline = font.underline() ? 1 : 0;
    log.lfStrikeOut = font.strikeOut() ? 1 : 0;
    log.lfCharSet = DEFAULT_CHARSET;
    const QString family = font.families().isEmpty() ? font.family() : font.families().front();
    // At most LF_FACESIZE-1 UTF-16 units are copied, each 2 bytes. The zeroed log keeps the name
    // NUL-terminated.
    const auto count = std::min<qsizetype>(family.size(), LF_FACESIZE - 1);
    std::memcpy(log.lfFaceName, family.utf16(), static_cast<std::size_t>(count) * 2);
    return log;
}

FontObject *DefaultGuiFontObject() {
    // Built once on first use and registered as stock, so deleting this handle is a no-op.
    static FontObject *object = [] {
        auto *made = new FontObject;
        made->font = DialogFont(u"MS Shell Dlg", 8, FW_NORMAL, false);
        made->log = LogFromFont(made->font);
        made->stock = true;
        Register(made);
        return made;
    }();
    return object;
}

}  // namespace

std::u16string MapFontFace(std::u16string_view face) {
    const auto found = FaceTable().find(Lower(face));
    // Unknown faces pass through unchanged with their original case.
    return found == FaceTable().end() ? std::u16string(face) : std::u16string(found->second);
}

QFont DialogFont(std::u16string_view face, int pointSize, int weight, bool italic) {
    QFont font;
    font.setFamilies({ToQString(MapFontFace(face)), ToQString(kSansJapanese)});
    // A size of zero or less falls back to 8 points. A weight of zero or less falls back to 400.
    font.setPixelSize(PointsToPixels(pointSize > 0 ? pointSize : 8));
    font.setWeight(static_cast<QFont::Weight>(std::clamp(weight > 0 ? weight : 400, 1, 1000)));
    font.setItalic(italic);
    return font;
}

SIZE DialogBaseUnits(const QFont &font) {
    if (!QGuiApplication::instance()) {
        // No font engine without an application: the figures of an 8-point face.
        return SIZE{6, 13};
    }
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The string holds 52 letters, so width/26 is twice the average advance, and (x+1)/2 rounds
    // it. A width of 312 gives (12+1)/2 = 6.
    return SIZE{(width / 26 + 1) / 2, metrics.height()};
}

QFont QFontOf(HFONT font) {
    if (FontObject *object = Lookup(font)) return object->font;
    // Null or unknown handles get the default GUI font instead of failing.
    return DefaultGuiFontObject()->font;
}

HFONT FontHandleFor(const QFont &font) {
    const QString key = font.key();
    {
        std::lock_guard guard(Fonts().lock);
        // Equal fonts share one handle, keyed by QFont::key().
        if (auto found = Fonts().shared.find(key); found != Fonts().shared.end()) {
            return reinterpret_cast<HFONT>(found->second);
        }
    }
    // The object is built outside the lock. If another thread inserted the same key meanwhile,
    // emplace fails, this copy is discarded and the existing handle is returned.
    auto *object = new FontObject;
    object->font = font;
    object->log = LogFromFont(font);
    object->stock = true;  // shared: never deleted
    std::lock_guard guard(Fonts().lock);
    auto [it, added] = Fonts().shared.emplace(key, object);
    if (!added) {
        delete object;
        return reinterpret_cast<HFONT>(it->second);
    }
    Fonts().live.insert(object);
    return reinterpret_cast<HFONT>(object);
}

}  // namespace vex::ui

HFONT CreateFontIndirect(const LOGFONTW *font) {
    if (!font) return nullptr;
    auto *object = new vex::ui::FontObject;
    object->log = *font;
    // The last unit is forced to NUL, so FontFromLog's scan and GetObject's copy always see a
    // terminated name.
    object->log.lfFaceName[LF_FACESIZE - 1] = u'\0';
    object->font = vex::ui::FontFromLog(object->log);
    return vex::ui::Register(object);
}

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                 DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                 DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCWSTR face) {
    // Width, escapement, orientation, precision, quality and pitch are only stored in the log,
    // where GetObject returns them unchanged. FontFromLog does not use them.
    LOGFONTW log{};
    log.lfHeight = height;
    log.lfWidth = width;
    log.lfEscapement = escapement;
    log.lfOrientation = orientation;
    log.lfWeight = weight;
    log.lfItalic = static_cast<BYTE>(italic != 0);
    log.lfUnderline = static_cast<BYTE>(underline != 0);
    log.lfStrikeOut = static_cast<BYTE>(strikeOut != 0);
    log.lfCharSet = static_cast<BYTE>(charSet);
    log.lfOutPrecision = static_cast<BYTE>(outPrecision);
    log.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    log.lfQuality = static_cast<BYTE>(quality);
    log.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    if (face) {
        // Longer names are cut to LF_FACESIZE-1 units. The zeroed log terminates them.
        for (int i = 0; i < LF_FACESIZE - 1 && face[i]; ++i) log.lfFaceName[i] = face[i];
    }
    return CreateFontIndirect(&log);
}

BOOL DeleteObject(HFONT font) {
    auto *object = vex::ui::Lookup(font);
    if (!object) return FALSE;
    // Stock and shared handles report success but stay alive and valid.
    if (object->stock) return TRUE;
    {
        std::lock_guard guard(vex::ui::Fonts().lock);
        vex::ui::Fonts().live.erase(object);
    }
    delete object;
    return TRUE;
}

HGDIOBJ GetStockObject(int index) {
    if (index == DEFAULT_GUI_FONT) return vex::ui::DefaultGuiFontObject();
    return nullptr;
}

int GetObject(HFONT font, int size, LPVOID out) {
    auto *object = vex::ui::Lookup(font);
    if (!object || !out || size <= 0) return 0;
    // Copies the smaller of size and the LOGFONTW, and returns the byte count copied.
    const auto count = std::min<std::size_t>(static_cast<std::size_t>(size), sizeof(LOGFONTW));
    std::memcpy(out, &object->log, count);
    return static_cast<int>(count);
}

CFont::~CFont() {
    DeleteObject();
}

BOOL CFont::CreateFontIndirect(const LOGFONTW *font) {
    // Refuses to replace a handle this wrapper already owns. Call DeleteObject first.
    if (m_hObject) return FALSE;
    m_hObject = ::CreateFontIndirect(font);
    return m_hObject ? TRUE : FALSE;
}

BOOL CFont::CreatePointFont(int pointSize, LPCWSTR face) {
    LOGFONTW log{};
    // pointSize is in tenths of a point, so 90 gives (8640+360)/720 = 12 pixels, rounded to
    // nearest.
    log.lfHeight = -std::max(1, (pointSize * 96 + 360) / 720);
    log.lfWeight = FW_NORMAL;
    log.lfCharSet = DEFAULT_CHARSET;
    if (face) {
        for (int i = 0; i < LF_FACESIZE - 1 && face[i]; ++i) log.lfFaceName[i] = face[i];
    }
    return CreateFontIndirect(&log);
}

BOOL CFont::DeleteObject() {
    if (!m_hObject) return FALSE;
    const BOOL done = ::DeleteObject(m_hObject);
    // The handle is cleared even when deletion fails, so the destructor's call returns FALSE
    // harmlessly.
    m_hObject = nullptr;
    return done;
}

int CFont::GetLogFont(LOGFONTW *font) const {
    return ::GetObject(m_hObject, sizeof(LOGFONTW), font);
}

CFont *CFont::FromHandle(HFONT font) {
    // One borrowed wrapper per handle, kept for the process's life (handles are few).
    static std::mutex lock;
    static auto *wrappers = new std::map<HFONT, CFont *>;
    if (!font) return nullptr;
    std::lock_guard guard(lock);
    auto &wrapper = (*wrappers)[font];
    if (!wrapper) {
        wrapper = new CFont;
        // The wrapper shares the caller's handle rather than creating one.
        wrapper->m_hObject = font;
    }
    return wrapper;
}

// Compiled resource data (platform/ui/rc/resource_format.h) into a ResourceSet.
#include <platform/ui/resources.h>

#include "resource_format.h"

namespace vex::ui {
namespace {

using vex::rc::ByteReader;

// Each menu item is stored as id, text and flags, followed by its own child list, which the
// recursion reads. Every item therefore carries a child count, even a leaf.
void ReadMenuItems(ByteReader &r, std::vector<MenuItemTemplate> &items, int depth) {
    // Each item takes at least 14 bytes; a menu nests a few levels, never hundreds.
    const std::uint32_t count = r.Count(14);
    // Past depth 32 the reader is put in a failed state. That ends this loop and every enclosing
    // one through their Ok checks, and the whole decode returns null, which bounds the recursion.
    if (depth > 32) r.Fail();
    for (std::uint32_t i = 0; i < count && r.Ok(); ++i) {
        MenuItemTemplate item;
        item.id = r.U16();
        item.text = r.Text();
        item.flags = r.U32();
        ReadMenuItems(r, item.children, depth + 1);
        items.push_back(std::move(item));
    }
}

// The same layout serves all three image kinds: the hot spot first, then the encoded bytes.
ImageData ReadImage(ByteReader &r) {
    ImageData image;
    image.hotSpot.x = r.I32();
    image.hotSpot.y = r.I32();
    image.encoded = r.Bytes();
    return image;
}

// Fields are read in a fixed order. Each item holds a U16, two texts, two U32s and four I16s, and
// 26 bytes is the minimum passed to Count for it.
DialogTemplate ReadDialog(ByteReader &r) {
    DialogTemplate d;
    d.caption = r.Text();
    d.fontFace = r.Text();
    d.pointSize = r.U16();
    d.fontWeight = r.U16();
    d.italic = r.U8() != 0 ? TRUE : FALSE;
    d.style = r.U32();
    d.exStyle = r.U32();
    d.x = r.I16();
    d.y = r.I16();
    d.cx = r.I16();
    d.cy = r.I16();
    const std::uint32_t count = r.Count(26);
    for (std::uint32_t i = 0; i < count && r.Ok(); ++i) {
        DialogItemTemplate item;
        item.id = r.U16();
        item.className = r.Text();
        item.text = r.Text();
        item.style = r.U32();
        item.exStyle = r.U32();
        item.x = r.I16();
        item.y = r.I16();
        item.cx = r.I16();
        item.cy = r.I16();
        d.items.push_back(std::move(item));
    }
    return d;
}

// present is set before reading. A failed read still makes the whole decode return null. For a
// repeated key, the later value wins.
void ReadVersion(ByteReader &r, ResourceSet &set) {
    auto &info = set.fixedVersion;
    info.present = true;
    for (auto &v : info.fileVersion) v = r.U16();
    for (auto &v : info.productVersion) v = r.U16();
    info.fileFlags = r.U32();
    info.fileType = r.U32();
    info.language = r.U16();
    info.codePage = r.U16();
    const std::uint32_t count = r.Count(8);
    for (std::uint32_t i = 0; i < count && r.Ok(); ++i) {
        std::u16string key = r.Text();
        set.version[std::move(key)] = r.Text();
    }
}

}  // namespace

// Expected layout: the magic, a 4-byte length of the record area, then records, each a U16 kind, a
// U32 id, a U32 length and a body. Bytes after the record area are ignored. Bad magic, short data
// or any damaged record gives null.
std::shared_ptr<const ResourceSet> DecodeResourceData(const void *data, std::size_t size) {
    if (data == nullptr || size < vex::rc::kHeaderSize) return nullptr;
    const auto *bytes = static_cast<const unsigned char *>(data);
    if (std::memcmp(bytes, vex::rc::kMagic, sizeof vex::rc::kMagic) != 0) return nullptr;
    ByteReader header(bytes + sizeof vex::rc::kMagic, 4);
    const std::uint32_t recordBytes = header.U32();
    // size >= kHeaderSize was checked above, so this subtraction cannot wrap.
    if (recordBytes > size - vex::rc::kHeaderSize) return nullptr;
    ByteReader records(bytes + vex::rc::kHeaderSize, recordBytes);
    auto set = std::make_shared<ResourceSet>();
    while (records.Ok() && !records.AtEnd()) {
        const std::uint16_t kind = records.U16();
        const std::uint32_t id = records.U32();
        const std::uint32_t length = records.U32();
        // Gives a reader over the body only. If the length runs past the record area, records
        // fails and the decode returns null below.
        ByteReader r = records.Sub(length);
        if (!records.Ok()) break;
        bool known = true;
        switch (kind) {
            case RT_STRING:
                // For a repeated id, the later record replaces the earlier one for these kinds.
                set->strings[id] = r.Text();
                break;
            case RT_DIALOG:
                set->dialogs[id] = ReadDialog(r);
                break;
            case RT_TOOLBAR: {
                ToolBarTemplate bar;
                bar.buttonWidth = r.U16();
                bar.buttonHeight = r.U16();
                const std::uint32_t count = r.Count(2);
                for (std::uint32_t i = 0; i < count && r.Ok(); ++i) bar.commands.push_back(r.U16());
                set->toolbars[id] = std::move(bar);
                break;
            }
            case RT_ACCELERATOR: {
                std::vector<AccelEntry> table;
                const std::uint32_t count = r.Count(5);
                for (std::uint32_t i = 0; i < count && r.Ok(); ++i) {
                    AccelEntry entry;
                    entry.fVirt = r.U8();
                    entry.key = r.U16();
                    entry.cmd = r.U16();
                    table.push_back(entry);
                }
                set->accelerators[id] = std::move(table);
                break;
            }
            case RT_BITMAP:
                set->bitmaps[id] = ReadImage(r);
                break;
            case RT_ICON:
                set->icons[id] = ReadImage(r);
                break;
            case RT_CURSOR:
                set->cursors[id] = ReadImage(r);
                break;
            case RT_MENU:
                // Items are appended into set->menus[id], so two menu records with the same id end
                // up as one list holding both sets of items.
                ReadMenuItems(r, set->menus[id], 0);
                break;
            case RT_VERSION:
                // The id is not checked here; lookups later answer only for id 1.
                ReadVersion(r, *set);
                break;
            default:
                known = false;
                break;  // a kind this loader does not know: left out
        }
        // A record must be read exactly: anything else means damaged data.
        if (!r.Ok() || (known && !r.AtEnd())) return nullptr;
    }
    // Catches a record header that could not be read, and the break taken on an overlong body.
    if (!records.Ok()) return nullptr;
    return set;
}

}  // namespace vex::ui

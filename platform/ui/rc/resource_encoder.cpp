#include "resource_encoder.h"

#include <cstdio>

#include "resource_format.h"

namespace vex::rc {
namespace {

using vex::ui::MenuItemTemplate;

constexpr std::uint16_t kCursor = 1, kBitmap = 2, kIcon = 3, kMenu = 4, kDialog = 5, kString = 6,
                        kAccelerator = 9, kVersion = 16, kToolBar = 241;

void Record(ByteWriter &out, std::uint16_t kind, std::uint32_t id, ByteWriter &payload) {
    out.U16(kind);
    out.U32(id);
    out.U32(static_cast<std::uint32_t>(payload.Size()));
    out.Append(payload.Data());
}

void MenuItems(ByteWriter &w, const std::vector<MenuItemTemplate> &items) {
    w.U32(static_cast<std::uint32_t>(items.size()));
    for (const auto &item : items) {
        w.U16(item.id);
        w.Text(item.text);
        w.U32(item.flags);
        MenuItems(w, item.children);
    }
}

void Images(ByteWriter &out, std::uint16_t kind, const std::map<UINT, vex::ui::ImageData> &images) {
    for (const auto &[id, image] : images) {
        ByteWriter w;
        w.I32(image.hotSpot.x);
        w.I32(image.hotSpot.y);
        w.Bytes(image.encoded);
        Record(out, kind, id, w);
    }
}

}  // namespace

std::vector<unsigned char> EncodeResources(const vex::ui::ResourceSet &set) {
    ByteWriter records;
    for (const auto &[id, text] : set.strings) {
        ByteWriter w;
        w.Text(text);
        Record(records, kString, id, w);
    }
    for (const auto &[id, d] : set.dialogs) {
        ByteWriter w;
        w.Text(d.caption);
        w.Text(d.fontFace);
        w.U16(d.pointSize);
        w.U16(d.fontWeight);
        w.U8(d.italic ? 1 : 0);
        w.U32(d.style);
        w.U32(d.exStyle);
        for (short v : {d.x, d.y, d.cx, d.cy}) w.I16(v);
        w.U32(static_cast<std::uint32_t>(d.items.size()));
        for (const auto &item : d.items) {
            w.U16(item.id);
            w.Text(item.className);
            w.Text(item.text);
            w.U32(item.style);
            w.U32(item.exStyle);
            for (short v : {item.x, item.y, item.cx, item.cy}) w.I16(v);
        }
        Record(records, kDialog, id, w);
    }
    for (const auto &[id, bar] : set.toolbars) {
        ByteWriter w;
        w.U16(bar.buttonWidth);
        w.U16(bar.buttonHeight);
        w.U32(static_cast<std::uint32_t>(bar.commands.size()));
        for (WORD cmd : bar.commands) w.U16(cmd);
        Record(records, kToolBar, id, w);
    }
    for (const auto &[id, table] : set.accelerators) {
        ByteWriter w;
        w.U32(static_cast<std::uint32_t>(table.size()));
        for (const auto &entry : table) {
            w.U8(entry.fVirt);
            w.U16(entry.key);
            w.U16(entry.cmd);
        }
        Record(records, kAccelerator, id, w);
    }
    Images(records, kBitmap, set.bitmaps);
    Images(records, kIcon, set.icons);
    Images(records, kCursor, set.cursors);
    for (const auto &[id, items] : set.menus) {
        ByteWriter w;
        MenuItems(w, items);
        Record(records, kMenu, id, w);
    }
    if (set.fixedVersion.present) {
        const auto &info = set.fixedVersion;
        ByteWriter w;
        for (WORD v : info.fileVersion) w.U16(v);
        for (WORD v : info.productVersion) w.U16(v);
        w.U32(info.fileFlags);
        w.U32(info.fileType);
        w.U16(info.language);
        w.U16(info.codePage);
        w.U32(static_cast<std::uint32_t>(set.version.size()));
        for (const auto &[key, value] : set.version) {
            w.Text(key);
            w.Text(value);
        }
        Record(records, kVersion, kVersionRecordId, w);
    }
    ByteWriter out;
    for (char c : kMagic) out.U8(static_cast<std::uint8_t>(c));
    out.U32(static_cast<std::uint32_t>(records.Size()));
    out.Append(records.Data());
    return std::move(out.Data());
}

std::string WriteCppSource(const std::vector<unsigned char> &data, const std::string &origin) {
    std::string out;
    out += "// Compiled resources of " + origin + ", written by vexrc: do not edit.\n";
    out += "extern \"C\" __attribute__((visibility(\"default\"), used, retain, section(\"";
    out += kResourceSection;
    out += "\"), aligned(8))) const unsigned char ";
    out += kResourceSymbol;
    out += "[" + std::to_string(data.size()) + "] = {";
    char hex[8];
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i % 16 == 0) out += "\n   ";
        std::snprintf(hex, sizeof hex, " 0x%02x,", data[i]);
        out += hex;
    }
    out += "\n};\n";
    return out;
}

}  // namespace vex::rc

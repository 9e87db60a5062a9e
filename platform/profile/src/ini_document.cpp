#include "ini_document.h"

#include <platform/base/text.h>

namespace vex::profile {
namespace {

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f';
}

std::u16string Trim(std::u16string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return std::u16string(s);
}

}  // namespace

IniLine ParseLine(const std::u16string &text) {
    IniLine line;
    line.text = text;
    const std::u16string t = Trim(text);
    if (t.empty() || t[0] == u';') return line;
    if (t[0] == u'[') {
        const auto close = t.find(u']');
        if (close == std::u16string::npos) return line;
        line.kind = IniLine::kSection;
        line.name = Trim(std::u16string_view(t).substr(1, close - 1));
        return line;
    }
    const auto eq = t.find(u'=');
    if (eq == std::u16string::npos) return line;
    line.name = Trim(std::u16string_view(t).substr(0, eq));
    if (line.name.empty()) return line;
    line.kind = IniLine::kEntry;
    line.value = Trim(std::u16string_view(t).substr(eq + 1));
    return line;
}

IniDocument ParseIni(const std::string &bytes) {
    IniDocument doc;
    std::u16string text;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
        doc.encoding = IniDocument::kUtf16Le;
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<char16_t>(byte(i) | (byte(i + 1) << 8)));
    } else if (bytes.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) {
        doc.encoding = IniDocument::kUtf16Be;
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<char16_t>((byte(i) << 8) | byte(i + 1)));
    } else if (bytes.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
        doc.encoding = IniDocument::kUtf8Bom;
        text = Utf8ToUtf16(std::string_view(bytes).substr(3));
    } else {
        text = Utf8ToUtf16(bytes);
    }
    doc.crlf = text.find(u"\r\n") != std::u16string::npos;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find(u'\n', start);
        if (end == std::u16string::npos) end = text.size();
        std::u16string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == u'\r') line.pop_back();
        doc.lines.push_back(ParseLine(line));
        start = end + 1;
    }
    return doc;
}

std::string SerialiseIni(const IniDocument &doc) {
    std::u16string text;
    for (const auto &line : doc.lines) {
        text += line.text;
        text += doc.crlf ? u"\r\n" : u"\n";
    }
    std::string out;
    switch (doc.encoding) {
        case IniDocument::kUtf8:
            return Utf16ToUtf8(text);
        case IniDocument::kUtf8Bom:
            return "\xEF\xBB\xBF" + Utf16ToUtf8(text);
        case IniDocument::kUtf16Le:
            out = "\xFF\xFE";
            for (char16_t c : text)
                out.push_back(static_cast<char>(c & 0xFF)),
                    out.push_back(static_cast<char>(c >> 8));
            return out;
        case IniDocument::kUtf16Be:
            out = "\xFE\xFF";
            for (char16_t c : text)
                out.push_back(static_cast<char>(c >> 8)),
                    out.push_back(static_cast<char>(c & 0xFF));
            return out;
    }
    return out;
}

}  // namespace vex::profile

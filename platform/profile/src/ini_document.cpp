/*
 * Turns the bytes of an INI file into lines and back. ParseIni picks the encoding from a leading
 * byte-order mark and splits the body at line feeds on whole code units. For each line it keeps
 * the raw bytes and line end beside the decoded, classified text. SerialiseIni writes the mark and
 * then, for each line, its kept bytes, or its text freshly encoded when none are kept. Big-endian
 * UTF-16 reuses the little-endian codec by swapping byte pairs. Encodable lets a caller refuse
 * text that the encoding would not give back.
 */
#include "ini_document.h"

#include <platform/base/text.h>

#include <string_view>

namespace vex::profile {
namespace {

// Line feed is not a blank because lines are already split at it.
bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f';
}

std::u16string Trim(std::u16string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return std::u16string(s);
}

// Swaps each pair of bytes in place; an odd last byte stays where it is.
std::string SwapBytePairs(std::string bytes) {
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
    return bytes;
}

std::u16string Decode(IniDocument::Encoding encoding, std::string_view bytes) {
    switch (encoding) {
        case IniDocument::kUtf16Le:
            return DecodeUtf16Le(bytes);
        case IniDocument::kUtf16Be:
            return DecodeUtf16Le(SwapBytePairs(std::string(bytes)));
        default:
            return Utf8ToUtf16(bytes);
    }
}

std::string Encode(IniDocument::Encoding encoding, std::u16string_view text) {
    switch (encoding) {
        case IniDocument::kUtf16Le:
            return EncodeUtf16Le(text);
        case IniDocument::kUtf16Be:
            return SwapBytePairs(EncodeUtf16Le(text));
        default:
            return Utf16ToUtf8(text);
    }
}

std::string_view ByteOrderMark(IniDocument::Encoding encoding) {
    switch (encoding) {
        case IniDocument::kUtf8Bom:
            return "\xEF\xBB\xBF";
        case IniDocument::kUtf16Le:
            return "\xFF\xFE";
        case IniDocument::kUtf16Be:
            return "\xFE\xFF";
        default:
            return "";
    }
}

// The marks are tested in this order, and bytes with none of them are read as UTF-8 without a
// mark.
IniDocument::Encoding EncodingOf(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE")) return IniDocument::kUtf16Le;
    if (bytes.starts_with("\xFE\xFF")) return IniDocument::kUtf16Be;
    if (bytes.starts_with("\xEF\xBB\xBF")) return IniDocument::kUtf8Bom;
    return IniDocument::kUtf8;
}

}  // namespace

// Classification works on the trimmed text, but `text` keeps the line as read. For example, "  [
// Main ] x" is the section "Main" (what follows ']' is ignored), " ;k=v" is a comment, and "=v"
// has an empty name, so it stays kOther.
IniLine ParseLine(const std::u16string &text) {
    IniLine line;
    line.text = text;
    const std::u16string t = Trim(text);
    if (t.empty() || t[0] == u';') return line;
    if (t[0] == u'[') {
        const auto close = t.find(u']');
        if (close == std::u16string::npos) return line;
        line.kind = IniLine::kSection;
        // close - 1 is the length of what lies between '[' and ']'.
        line.name = Trim(std::u16string_view(t).substr(1, close - 1));
        return line;
    }
    // The first '=' splits the line, so "a=b=c" gives the key "a" and the value "b=c".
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
    doc.encoding = EncodingOf(bytes);
    std::string_view body = bytes;
    body.remove_prefix(ByteOrderMark(doc.encoding).size());
    const bool wide =
        doc.encoding == IniDocument::kUtf16Le || doc.encoding == IniDocument::kUtf16Be;
    // An odd byte count would leave half a code unit. Setting it aside lets every split and decode
    // below work on whole units.
    if (wide && body.size() % 2 != 0) {
        doc.oddByte = body.substr(body.size() - 1);
        body.remove_suffix(1);
    }
    // Lines end at LF (one unit in UTF-16), a CR before it belongs to the line end. The bytes
    // of each line are kept as they are, so that lines a write does not change come back
    // exactly, even when they are not valid in the encoding.
    const std::string lf = Encode(doc.encoding, u"\n");
    const std::string cr = Encode(doc.encoding, u"\r");
    const std::size_t unit = lf.size();
    std::size_t start = 0;
    while (start < body.size()) {
        // A match that does not start a whole unit from `start` is made of bytes from two other
        // characters, so the search resumes one byte later. `start` stays aligned because `next`
        // always moves by whole units.
        std::size_t end = body.find(lf, start);
        while (end != std::string_view::npos && (end - start) % unit != 0)
            end = body.find(lf, end + 1);
        // `next` is where the following line begins; a last line without a line feed runs to the
        // end of the body.
        std::size_t next = end == std::string_view::npos ? body.size() : end + unit;
        std::size_t contentEnd = end == std::string_view::npos ? body.size() : end;
        // A CR just before the LF belongs to the line end and marks the document as CR LF, so that
        // new lines match. A CR anywhere else stays in the content.
        if (end != std::string_view::npos && contentEnd - start >= unit &&
            body.substr(contentEnd - unit, unit) == cr) {
            contentEnd -= unit;
            doc.crlf = true;
        }
        const std::string_view content = body.substr(start, contentEnd - start);
        IniLine line = ParseLine(Decode(doc.encoding, content));
        line.bytes = std::string(content);
        // The ending holds the LF or CR LF as read, or is empty for a last line without one.
        line.ending = std::string(body.substr(contentEnd, next - contentEnd));
        doc.lines.push_back(std::move(line));
        start = next;
    }
    return doc;
}

std::string SerialiseIni(const IniDocument &doc) {
    const std::string usualEnding = Encode(doc.encoding, doc.crlf ? u"\r\n" : u"\n");
    std::string out(ByteOrderMark(doc.encoding));
    // A line with an empty ending was the file's last line. If lines were added after it, the
    // usual ending goes in first, so they do not run together.
    bool open = false;  // the last line written has no line end
    for (const auto &line : doc.lines) {
        if (open) out += usualEnding;
        // New lines, which have no kept bytes, are encoded from their text.
        out += line.bytes ? *line.bytes : Encode(doc.encoding, line.text);
        const std::string &ending = line.ending ? *line.ending : usualEnding;
        out += ending;
        open = ending.empty();
    }
    // The odd byte set aside when reading comes back last, after every line.
    return out + doc.oddByte;
}

// Encodes and decodes the text and compares the result with the input; text that does not come
// back unchanged gives false.
bool Encodable(const IniDocument &doc, std::u16string_view text) {
    return Decode(doc.encoding, Encode(doc.encoding, text)) == text;
}

}  // namespace vex::profile

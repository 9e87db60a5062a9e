/*
 * Turns the lexer's tokens into a ResourceSet with a recursive-descent Parser. Run reads top-level
 * statements until the kEnd token. Each handler reads its own block, advancing one shared token
 * position, and stores the result in set_ under an id checked against duplicates. Numbers are
 * evaluated through the expression functions with the script's defines and builtin symbols, then
 * range-checked for the field they fill. Image statements read their files relative to the
 * script's folder and add them to the inputs, so the result lists the files it was built from.
 */
#include "script_parser.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <set>

#include "script_expr.h"

namespace vex::rc {
namespace {

using vex::ui::AccelEntry;
using vex::ui::DialogItemTemplate;
using vex::ui::DialogTemplate;
using vex::ui::ImageData;
using vex::ui::MenuItemTemplate;
using vex::ui::ResourceSet;

constexpr DWORD kChildVisible = 0x40000000 | 0x10000000;
constexpr DWORD kTabStop = 0x00010000;
constexpr DWORD kGroup = 0x00020000;
constexpr DWORD kBorder = 0x00800000;
constexpr DWORD kSetFont = 0x40;

// Each byte is widened to one UTF-16 unit, which is correct only for ASCII text.
std::u16string Ascii(const std::string &s) {
    return std::u16string(s.begin(), s.end());
}

std::string Lower(std::u16string_view s) {
    std::string out;
    // Characters outside ASCII become '?', so the comparison ignores case only for ASCII letters.
    for (char16_t c : s) out.push_back(c < 128 ? static_cast<char>(std::tolower(c)) : '?');
    return out;
}

// Standard class names as dialog templates spell them, known by any spelling of case.
std::u16string CanonicalClass(const std::u16string &name) {
    static const char16_t *const kKnown[] = {
        WC_BUTTON,      WC_EDIT,      WC_STATIC,      WC_COMBOBOX, WC_LISTBOX,   WC_SCROLLBAR,
        TRACKBAR_CLASS, UPDOWN_CLASS, PROGRESS_CLASS, WC_TREEVIEW, WC_TABCONTROL};
    const std::string lower = Lower(name);
    for (const char16_t *known : kKnown)
        if (Lower(known) == lower) return known;
    // A name that matches none of the known classes is kept exactly as written.
    return name;
}

// Class names scripts may write as symbols in CONTROL statements.
const char16_t *ClassSymbol(const std::string &name) {
    // Any other identifier gives nullptr, which Control uses to reject it as a class.
    if (name == "WC_BUTTON") return WC_BUTTON;
    if (name == "WC_EDIT") return WC_EDIT;
    if (name == "WC_STATIC") return WC_STATIC;
    if (name == "WC_COMBOBOX") return WC_COMBOBOX;
    if (name == "WC_LISTBOX") return WC_LISTBOX;
    if (name == "WC_SCROLLBAR") return WC_SCROLLBAR;
    if (name == "TRACKBAR_CLASS") return TRACKBAR_CLASS;
    if (name == "UPDOWN_CLASS") return UPDOWN_CLASS;
    if (name == "PROGRESS_CLASS") return PROGRESS_CLASS;
    if (name == "WC_TREEVIEW") return WC_TREEVIEW;
    if (name == "WC_TABCONTROL") return WC_TABCONTROL;
    return nullptr;
}

// How each control statement is written and what it makes.
struct ControlKind {
    const char *keyword;
    enum Form { kText, kNoText, kIcon } form;
    const char16_t *className;
    DWORD style;  // besides WS_CHILD | WS_VISIBLE
};

// The low bits of each style are the control's own type; a tab stop, a group start or a border is
// added per kind. Control looks keywords up here, so each keyword appears once.
const ControlKind kControlKinds[] = {
    {"PUSHBUTTON", ControlKind::kText, WC_BUTTON, 0x0 | kTabStop},
    {"DEFPUSHBUTTON", ControlKind::kText, WC_BUTTON, 0x1 | kTabStop},
    {"CHECKBOX", ControlKind::kText, WC_BUTTON, 0x2 | kTabStop},
    {"AUTOCHECKBOX", ControlKind::kText, WC_BUTTON, 0x3 | kTabStop},
    {"STATE3", ControlKind::kText, WC_BUTTON, 0x5 | kTabStop},
    {"AUTO3STATE", ControlKind::kText, WC_BUTTON, 0x6 | kTabStop},
    {"RADIOBUTTON", ControlKind::kText, WC_BUTTON, 0x4},
    {"AUTORADIOBUTTON", ControlKind::kText, WC_BUTTON, 0x9},
    {"GROUPBOX", ControlKind::kText, WC_BUTTON, 0x7},
    {"LTEXT", ControlKind::kText, WC_STATIC, 0x0 | kGroup},
    {"CTEXT", ControlKind::kText, WC_STATIC, 0x1 | kGroup},
    {"RTEXT", ControlKind::kText, WC_STATIC, 0x2 | kGroup},
    {"ICON", ControlKind::kIcon, WC_STATIC, 0x3},
    {"EDITTEXT", ControlKind::kNoText, WC_EDIT, 0x0 | kBorder | kTabStop},
    {"COMBOBOX", ControlKind::kNoText, WC_COMBOBOX, 0x1 | kTabStop},
    {"LISTBOX", ControlKind::kNoText, WC_LISTBOX, 0x1 | kBorder},
    {"SCROLLBAR", ControlKind::kNoText, WC_SCROLLBAR, 0x0},
};

struct Flag {
    const char *name;
    std::int64_t value;
};

// ASCII is accepted as a flag but sets no bit.
const Flag kAccelFlags[] = {{"VIRTKEY", 0x1}, {"NOINVERT", 0x2}, {"SHIFT", 0x4},
                            {"CONTROL", 0x8}, {"ALT", 0x10},     {"ASCII", 0}};
const Flag kMenuFlags[] = {{"GRAYED", 0x1},        {"INACTIVE", 0x2},   {"CHECKED", 0x8},
                           {"MENUBARBREAK", 0x20}, {"MENUBREAK", 0x40}, {"HELP", 0x4000}};
constexpr DWORD kMenuPopup = 0x10;
constexpr DWORD kMenuSeparator = 0x800;

class Parser {
public:
    // The lex result is taken by value and its parts moved in. baseDir is what FolderOf gives:
    // empty, or a folder ending in a slash.
    Parser(LexResult lex, std::string baseDir)
        : tokens_(std::move(lex.tokens)),
          defines_(std::move(lex.defines)),
          inputs_(std::move(lex.inputs)),
          baseDir_(std::move(baseDir)) {}

    // Any problem throws CompileError, so either the whole script compiles or nothing is returned.
    CompiledScript Run() {
        while (!AtEnd()) Statement();
        CompiledScript out;
        out.resources = std::move(set_);
        out.inputs = std::move(inputs_);
        return out;
    }

private:
    // ---- tokens
    const Token &Peek(std::size_t ahead = 0) const {
        // The position is clamped to the last token, which is kEnd, so any look-ahead past the end
        // sees kEnd.
        return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)];
    }
    bool AtEnd() const { return Peek().kind == Token::kEnd; }
    bool IsWord(const char *word, std::size_t ahead = 0) const {
        return Peek(ahead).kind == Token::kIdentifier && Peek(ahead).text == word;
    }
    bool IsPunct(char c) const { return Peek().kind == Token::kPunct && Peek().text[0] == c; }
    bool Accept(char c) {
        if (!IsPunct(c)) return false;
        ++pos_;
        return true;
    }
    bool AcceptWord(const char *word) {
        if (!IsWord(word)) return false;
        ++pos_;
        return true;
    }
    [[noreturn]] void Fail(const std::string &message) const { FailAt(Peek(), message); }
    [[noreturn]] static void FailAt(const Token &t, const std::string &message) {
        throw CompileError(t.file ? *t.file : std::string("?"), t.line, message);
    }
    std::string Describe(const Token &t) const {
        switch (t.kind) {
            case Token::kEnd:
                return "the end of the script";
            case Token::kString:
                return "a string";
            default:
                return "'" + t.text + "'";
        }
    }
    void Expect(char c) {
        if (!Accept(c)) Fail(std::string("'") + c + "' expected, found " + Describe(Peek()));
    }
    void Comma() { Expect(','); }
    void OptionalComma() { Accept(','); }
    // Blocks open with { or BEGIN and close with } or END, and the two spellings may be mixed.
    void Open() {
        if (Accept('{') || AcceptWord("BEGIN")) return;
        Fail("'{' expected, found " + Describe(Peek()));
    }
    // Close consumes the closing token, so while (!Close()) both tests for the end and finishes
    // the block.
    bool Close() { return Accept('}') || AcceptWord("END"); }
    bool AtClose() const { return IsPunct('}') || IsWord("END"); }

    std::u16string String() {
        if (Peek().kind != Token::kString) Fail("a \"string\" expected, found " + Describe(Peek()));
        return tokens_[pos_++].str;
    }

    std::optional<std::int64_t> Lookup(const std::string &name) const {
        auto it = defines_.find(name);
        if (it != defines_.end()) return it->second;
        return BuiltinSymbol(name);
    }
    std::int64_t Expr() {
        return EvalExpression(tokens_, pos_,
                              [this](const std::string &name) { return Lookup(name); });
    }
    // The range check uses the full 64-bit value before any narrowing. The error points at the
    // expression's first token, which is taken before Expr moves pos_.
    std::int64_t Ranged(std::int64_t lo, std::int64_t hi, const char *what) {
        const Token &at = Peek();
        const std::int64_t v = Expr();
        if (v < lo || v > hi)
            FailAt(at, std::string(what) + " " + std::to_string(v) + " is out of range (" +
                           std::to_string(lo) + " to " + std::to_string(hi) + ")");
        return v;
    }
    // A resource number (1 to 65535).
    UINT ResourceId() { return static_cast<UINT>(Ranged(1, 0xFFFF, "resource id")); }
    // A control or command id: 0 to 65535, and -1 (IDC_STATIC) as 65535.
    WORD ControlId() { return static_cast<WORD>(Ranged(-1, 0xFFFF, "id") & 0xFFFF); }
    short Coord() { return static_cast<short>(Ranged(-32768, 32767, "coordinate")); }
    WORD Word(const char *what) { return static_cast<WORD>(Ranged(0, 0xFFFF, what)); }
    // Signed 32-bit negatives are accepted too. Example: -1 becomes 0xFFFFFFFF after the cast.
    DWORD Dword(const char *what) {
        return static_cast<DWORD>(
            Ranged(std::numeric_limits<std::int32_t>::min(), 0xFFFFFFFFLL, what));
    }

    // Styles: operands joined by |, each optionally preceded by NOT to take its bits away
    // from the defaults and what came before.
    DWORD Style(DWORD defaults) {
        // Operands come from EvalOperand, so the | between them is handled here, and any other
        // operator ends the style unless it is inside parentheses. Example: defaults 0x50000000
        // with NOT 0x10000000 | 0x1 give 0x40000001.
        std::uint32_t value = defaults;
        do {
            const bool remove = AcceptWord("NOT");
            const auto bits = static_cast<std::uint32_t>(EvalOperand(
                tokens_, pos_, [this](const std::string &name) { return Lookup(name); }));
            value = remove ? (value & ~bits) : (value | bits);
        } while (Accept('|'));
        return value;
    }

    template <typename Map>
    void CheckNew(const Map &map, UINT id, const Token &at, const char *what) {
        if (map.count(id) != 0)
            FailAt(at, std::string(what) + " " + std::to_string(id) + " is defined twice");
    }

    // ---- statements
    void Statement() {
        // tokens_ never changes after construction, so t stays valid after pos_ moves on and is
        // passed on as the statement's location.
        const Token &t = Peek();
        if (t.kind != Token::kIdentifier)
            Fail("a statement (STRINGTABLE, DIALOG, ...) expected, found " + Describe(t));
        const std::string word = t.text;
        ++pos_;
        if (word == "STRINGTABLE") {
            StringTable();
        } else if (word == "DIALOG" || word == "DIALOGEX") {
            Dialog(t);
        } else if (word == "TOOLBAR") {
            ToolBar(t);
        } else if (word == "ACCELERATORS") {
            Accelerators(t);
        } else if (word == "BITMAP") {
            Image(t, set_.bitmaps, "bitmap", false);
        } else if (word == "ICON") {
            Image(t, set_.icons, "icon", false);
        } else if (word == "CURSOR") {
            Image(t, set_.cursors, "cursor", true);
        } else if (word == "MENU") {
            Menu(t);
        } else if (word == "VERSIONINFO") {
            VersionInfo(t);
        } else {
            FailAt(t, "unknown statement '" + word + "'");
        }
    }

    void StringTable() {
        Open();
        while (!Close()) {
            const Token &at = Peek();
            // String ids may be 0, unlike resource ids, and the comma after the id is optional.
            const UINT id = static_cast<UINT>(Ranged(0, 0xFFFF, "string id"));
            OptionalComma();
            CheckNew(set_.strings, id, at, "string");
            set_.strings[id] = String();
        }
    }

    void Dialog(const Token &at) {
        const UINT id = ResourceId();
        CheckNew(set_.dialogs, id, at, "dialog");
        OptionalComma();
        DialogTemplate d;
        d.x = Coord();
        Comma();
        d.y = Coord();
        Comma();
        d.cx = Coord();
        Comma();
        d.cy = Coord();
        bool styled = false;
        // Without STYLE, the dialog keeps these bits, plus the caption style if CAPTION is given.
        // STYLE replaces everything, and a CAPTION after STYLE adds no style bits.
        d.style = 0x80000000 | 0x00800000 | 0x00080000;  // WS_POPUP | WS_BORDER | WS_SYSMENU
        // The clauses may come in any order and may repeat; the first word that is none of them
        // ends the header.
        for (;;) {
            if (AcceptWord("STYLE")) {
                d.style = Style(0);
                styled = true;
            } else if (AcceptWord("EXSTYLE")) {
                d.exStyle = Style(0);
            } else if (AcceptWord("CAPTION")) {
                d.caption = String();
                if (!styled) d.style |= 0x00C00000;  // WS_CAPTION
            } else if (AcceptWord("FONT")) {
                d.pointSize = Word("font size");
                Comma();
                d.fontFace = String();
                if (Accept(',')) {
                    d.fontWeight = Word("font weight");
                    // Any non-zero italic value counts as TRUE.
                    if (Accept(',')) d.italic = Expr() != 0 ? TRUE : FALSE;
                }
            } else {
                break;
            }
        }
        // kSetFont is added whenever a font face was given, even on top of an explicit STYLE.
        if (!d.fontFace.empty()) d.style |= kSetFont;
        Open();
        std::set<WORD> ids;
        while (!Close()) {
            const Token &itemAt = Peek();
            DialogItemTemplate item = Control();
            // Id 65535 (IDC_STATIC) may repeat, but any other id used twice in one dialog is an
            // error.
            if (item.id != 0xFFFF && !ids.insert(item.id).second)
                FailAt(itemAt, "control id " + std::to_string(item.id) +
                                   " is used twice in dialog " + std::to_string(id));
            d.items.push_back(std::move(item));
        }
        set_.dialogs[id] = std::move(d);
    }

    void Rect(DialogItemTemplate &item) {
        item.x = Coord();
        Comma();
        item.y = Coord();
        Comma();
        item.cx = Coord();
        Comma();
        item.cy = Coord();
    }

    // Optional ", style [, exstyle]" after a control's rectangle.
    void TrailingStyles(DialogItemTemplate &item) {
        // The control style starts from the kind's defaults so that NOT can take them away; the
        // extended style starts from 0.
        if (Accept(',')) {
            item.style = Style(item.style);
            if (Accept(',')) item.exStyle = Style(0);
        }
    }

    DialogItemTemplate Control() {
        const Token &at = Peek();
        if (at.kind != Token::kIdentifier) Fail("a control expected, found " + Describe(at));
        DialogItemTemplate item;
        if (AcceptWord("CONTROL")) {
            item.text = ImageOrText();
            Comma();
            item.id = ControlId();
            Comma();
            // A class is either a string, matched case-insensitively against the standard names,
            // or a symbol that ClassSymbol knows; a number is not accepted.
            if (Peek().kind == Token::kString) {
                item.className = CanonicalClass(String());
            } else if (Peek().kind == Token::kIdentifier && ClassSymbol(Peek().text)) {
                item.className = ClassSymbol(tokens_[pos_++].text);
            } else {
                Fail("a class name expected, found " + Describe(Peek()));
            }
            // Only an empty string literal can leave the class name empty here.
            if (item.className.empty()) FailAt(at, "the class name is empty");
            Comma();
            // In CONTROL the style is required and comes before the rectangle; it starts from
            // child and visible.
            item.style = Style(kChildVisible);
            Comma();
            Rect(item);
            if (Accept(',')) item.exStyle = Style(0);
            return item;
        }
        const ControlKind *kind = nullptr;
        // Keywords in the table are distinct, so at most one entry matches.
        for (const auto &k : kControlKinds)
            if (at.text == k.keyword) kind = &k;
        if (kind == nullptr) FailAt(at, "unknown control '" + at.text + "'");
        ++pos_;
        item.className = kind->className;
        item.style = kChildVisible | kind->style;
        // kText requires a string and kIcon a string or an image number. kNoText takes no text, so
        // EDITTEXT starts directly with its id.
        if (kind->form == ControlKind::kText) {
            item.text = String();
            Comma();
        } else if (kind->form == ControlKind::kIcon) {
            item.text = ImageOrText();
            Comma();
        }
        item.id = ControlId();
        Comma();
        item.x = Coord();
        Comma();
        item.y = Coord();
        if (kind->form == ControlKind::kIcon) {
            // The size of an icon control may be left out.
            if (Accept(',')) {
                item.cx = Coord();
                Comma();
                item.cy = Coord();
                TrailingStyles(item);
            }
            return item;
        }
        Comma();
        item.cx = Coord();
        Comma();
        item.cy = Coord();
        TrailingStyles(item);
        return item;
    }

    // A control's text, or an image named by number: stored as "#<number>".
    std::u16string ImageOrText() {
        if (Peek().kind == Token::kString) return String();
        // Example: an icon control written with 101 stores the text "#101".
        return Ascii("#" + std::to_string(ResourceId()));
    }

    void ToolBar(const Token &at) {
        const UINT id = ResourceId();
        CheckNew(set_.toolbars, id, at, "toolbar");
        OptionalComma();
        vex::ui::ToolBarTemplate bar;
        bar.buttonWidth = Word("button width");
        Comma();
        bar.buttonHeight = Word("button height");
        Open();
        while (!Close()) {
            if (AcceptWord("SEPARATOR")) {
                // A separator is stored as command 0, which is why a button cannot use 0.
                bar.commands.push_back(0);
            } else if (AcceptWord("BUTTON")) {
                const Token &cmdAt = Peek();
                const WORD cmd = ControlId();
                if (cmd == 0) FailAt(cmdAt, "a button's command cannot be 0 (that is a separator)");
                bar.commands.push_back(cmd);
            } else {
                Fail("BUTTON or SEPARATOR expected, found " + Describe(Peek()));
            }
        }
        set_.toolbars[id] = std::move(bar);
    }

    static std::optional<std::int64_t> FlagValue(const Flag *begin, const Flag *end,
                                                 const std::string &name) {
        for (const Flag *f = begin; f != end; ++f)
            if (name == f->name) return f->value;
        return std::nullopt;
    }

    void Accelerators(const Token &at) {
        const UINT id = ResourceId();
        CheckNew(set_.accelerators, id, at, "accelerator table");
        Open();
        std::vector<AccelEntry> table;
        while (!Close()) {
            const Token &keyAt = Peek();
            AccelEntry entry;
            std::u16string keyText;
            bool textKey = false;
            std::int64_t key = 0;
            // The key is either a string holding one character or "^x", or a number from 0 to
            // 65535.
            if (keyAt.kind == Token::kString) {
                keyText = String();
                textKey = true;
            } else {
                key = Ranged(0, 0xFFFF, "key");
            }
            Comma();
            entry.cmd = ControlId();
            bool virtKey = false;
            while (Accept(',')) {
                const Token &flagAt = Peek();
                auto flag =
                    flagAt.kind == Token::kIdentifier
                        ? FlagValue(std::begin(kAccelFlags), std::end(kAccelFlags), flagAt.text)
                        : std::nullopt;
                if (!flag)
                    Fail(
                        "an accelerator flag (VIRTKEY, SHIFT, CONTROL, ALT, ...) "
                        "expected, found " +
                        Describe(flagAt));
                ++pos_;
                if (flagAt.text == "VIRTKEY") virtKey = true;
                entry.fVirt = static_cast<BYTE>(entry.fVirt | *flag);
            }
            if (textKey) {
                // Example: "^c" is uppercased to 'C' (0x43) and gives key 0x43 - 0x40 = 3; the
                // range '@' to '_' maps to 0 to 31.
                if (keyText.size() == 2 && keyText[0] == u'^') {
                    // "^C": the control character of a letter.
                    const char16_t letter = keyText[1] >= u'a' && keyText[1] <= u'z'
                                                ? static_cast<char16_t>(keyText[1] - 32)
                                                : keyText[1];
                    if (letter < u'@' || letter > u'_' || virtKey)
                        FailAt(keyAt, "\"^x\" needs a letter and no VIRTKEY");
                    key = letter - 0x40;
                } else if (keyText.size() == 1) {
                    key = keyText[0];
                    // With VIRTKEY, a lower-case letter becomes its upper-case virtual key, so "a"
                    // and "A" both give 0x41.
                    if (virtKey && key >= u'a' && key <= u'z') key -= 32;
                } else {
                    FailAt(keyAt, "an accelerator key is one character (or \"^x\")");
                }
            }
            // 0x1C is SHIFT | CONTROL | ALT from kAccelFlags (4 + 8 + 0x10), and any of them on an
            // entry without VIRTKEY is refused.
            if ((entry.fVirt & 0x1C) != 0 && !virtKey)
                FailAt(keyAt, "SHIFT, CONTROL and ALT need VIRTKEY");
            entry.key = static_cast<WORD>(key);
            table.push_back(entry);
        }
        set_.accelerators[id] = std::move(table);
    }

    void Image(const Token &at, std::map<UINT, ImageData> &map, const char *what, bool hotSpot) {
        const UINT id = ResourceId();
        CheckNew(map, id, at, what);
        OptionalComma();
        const Token &fileAt = Peek();
        std::u16string name16 = String();
        std::string name;
        for (char16_t c : name16) {
            if (c >= 128) FailAt(fileAt, "image file names are plain ASCII");
            name.push_back(static_cast<char>(c));
        }
        // A relative name is taken from the script's folder, not from the include directories.
        const std::string path = !name.empty() && name[0] == '/' ? name : baseDir_ + name;
        auto bytes = ReadFileBytes(path);
        if (!bytes) FailAt(fileAt, "cannot read image file '" + path + "'");
        // The type is judged only by the leading bytes: the PNG signature, or "BM" with more than
        // 14 bytes. The bytes are then stored unchanged.
        const bool png = bytes->rfind("\x89PNG\r\n\x1a\n", 0) == 0;
        const bool bmp = bytes->size() > 14 && bytes->rfind("BM", 0) == 0;
        if (!png && !bmp) FailAt(fileAt, "'" + path + "' is neither PNG nor BMP");
        // A file is added to inputs only after it has been read and has passed the type check.
        inputs_.push_back(path);
        ImageData image;
        image.encoded.assign(bytes->begin(), bytes->end());
        // Only cursors take a hot spot, and it is optional, with each coordinate from 0 to 255.
        // Without one, the hot spot stays as ImageData sets it.
        if (hotSpot && Accept(',')) {
            image.hotSpot.x = static_cast<LONG>(Ranged(0, 255, "hot spot x"));
            Comma();
            image.hotSpot.y = static_cast<LONG>(Ranged(0, 255, "hot spot y"));
        }
        map[id] = std::move(image);
    }

    void Menu(const Token &at) {
        const UINT id = ResourceId();
        CheckNew(set_.menus, id, at, "menu");
        Open();
        // MenuItems reads items up to the matching close and recurses for each POPUP, so the
        // nesting follows the script.
        set_.menus[id] = MenuItems();
    }

    std::vector<MenuItemTemplate> MenuItems() {
        std::vector<MenuItemTemplate> items;
        while (!Close()) {
            MenuItemTemplate item;
            if (AcceptWord("MENUITEM")) {
                if (AcceptWord("SEPARATOR")) {
                    // MENUITEM SEPARATOR takes no text, id or flags.
                    item.flags = kMenuSeparator;
                } else {
                    item.text = String();
                    Comma();
                    item.id = ControlId();
                    MenuFlags(item);
                }
            } else if (AcceptWord("POPUP")) {
                item.text = String();
                MenuFlags(item);
                // A popup carries no id. The popup flag is ORed in after the written flags, so
                // every popup has it.
                item.flags |= kMenuPopup;
                Open();
                item.children = MenuItems();
            } else {
                Fail("MENUITEM or POPUP expected, found " + Describe(Peek()));
            }
            items.push_back(std::move(item));
        }
        return items;
    }

    // Each flag follows a comma, and flags are ORed, so repeating one changes nothing.
    void MenuFlags(MenuItemTemplate &item) {
        while (Accept(',')) {
            const Token &flagAt = Peek();
            auto flag = flagAt.kind == Token::kIdentifier
                            ? FlagValue(std::begin(kMenuFlags), std::end(kMenuFlags), flagAt.text)
                            : std::nullopt;
            if (!flag)
                Fail("a menu flag (GRAYED, CHECKED, ...) expected, found " + Describe(flagAt));
            ++pos_;
            item.flags |= static_cast<DWORD>(*flag);
        }
    }

    // Reads four comma-separated numbers, each from 0 to 65535.
    void FourParts(std::array<WORD, 4> &parts) {
        for (int i = 0; i < 4; ++i) {
            if (i > 0) Comma();
            parts[static_cast<std::size_t>(i)] = Word("version part");
        }
    }

    static std::u16string Dotted(const std::array<WORD, 4> &parts) {
        return Ascii(std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." +
                     std::to_string(parts[2]) + "." + std::to_string(parts[3]));
    }

    void VersionInfo(const Token &at) {
        auto &info = set_.fixedVersion;
        // A script may have only one VERSIONINFO, because it fills the single fixedVersion.
        if (info.present) FailAt(at, "VERSIONINFO is defined twice");
        info.present = true;
        bool productGiven = false;
        Open();
        while (!Close()) {
            if (AcceptWord("FILEVERSION")) {
                FourParts(info.fileVersion);
            } else if (AcceptWord("PRODUCTVERSION")) {
                FourParts(info.productVersion);
                productGiven = true;
            } else if (AcceptWord("FILEFLAGS")) {
                info.fileFlags = Style(0);
            } else if (AcceptWord("FILETYPE")) {
                info.fileType = Dword("file type");
            } else if (AcceptWord("LANGUAGE")) {
                info.language = Word("language");
                Comma();
                info.codePage = Word("code page");
            } else if (AcceptWord("VALUE")) {
                const Token &keyAt = Peek();
                std::u16string key = String();
                if (key.empty()) FailAt(keyAt, "a VALUE needs a name");
                Comma();
                // The value string is read even when the name is a duplicate, and the error then
                // points at the name.
                if (!set_.version.emplace(key, String()).second)
                    FailAt(keyAt, "VALUE is given twice");
            } else {
                Fail(
                    "FILEVERSION, PRODUCTVERSION, FILEFLAGS, FILETYPE, LANGUAGE or VALUE "
                    "expected, found " +
                    Describe(Peek()));
            }
        }
        // Without PRODUCTVERSION, the product version copies whatever fileVersion holds.
        if (!productGiven) info.productVersion = info.fileVersion;
        // emplace does not overwrite, so a VALUE named FileVersion or ProductVersion in the script
        // wins over these dotted forms.
        set_.version.emplace(u"FileVersion", Dotted(info.fileVersion));
        set_.version.emplace(u"ProductVersion", Dotted(info.productVersion));
    }

    std::vector<Token> tokens_;
    std::map<std::string, std::int64_t> defines_;
    std::vector<std::string> inputs_;
    std::string baseDir_;
    // Index into tokens_ shared by every method; EvalExpression and EvalOperand advance it through
    // their reference parameter.
    std::size_t pos_ = 0;
    ResourceSet set_;
};

// Gives the folder images are read from: the script path up to and including its last slash.
std::string FolderOf(const std::string &path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

// name serves error messages, the include search beside the script, and the folder that image
// files are read from.
CompiledScript CompileScriptText(const std::string &text, const std::string &name,
                                 const std::vector<std::string> &includeDirs) {
    Parser parser(LexScript(text, name, includeDirs), FolderOf(name));
    return parser.Run();
}

CompiledScript CompileScriptFile(const std::string &path,
                                 const std::vector<std::string> &includeDirs) {
    auto text = ReadFileBytes(path);
    if (!text) throw CompileError(path, 0, "cannot read the script");
    return CompileScriptText(*text, path, includeDirs);
}

}  // namespace vex::rc

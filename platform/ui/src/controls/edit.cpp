// Edit control: a QLineEdit, or a QPlainTextEdit for ES_MULTILINE. The text is the window's
// text; what the user types is written back to it and reported with EN_CHANGE.
#include <QIntValidator>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>

#include "control.h"

namespace vex::ui {
namespace {

// The window text holds the content. readOnly_, limit_ and the stored selection come from
// messages, and syncing_ stops the widget's change signals from echoing a sync back as a user
// edit.
class Edit final : public Control {
public:
    using Control::Control;

    QWidget *MakeView(QWidget *host) override {
        const DWORD style = Style();
        if (style & ES_MULTILINE) {
            auto *edit = new QPlainTextEdit(host);
            // Without ES_WANTRETURN, Enter belongs to the dialog (its default button).
            QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [this, edit] {
                if (!syncing_) UserEdited(FromQString(edit->toPlainText()));
            });
            return edit;
        }
        auto *edit = new QLineEdit(host);
        if (style & ES_PASSWORD) edit->setEchoMode(QLineEdit::Password);
        if (style & ES_NUMBER) {
            // ES_NUMBER allows digits only; the empty string is still accepted.
            edit->setValidator(new QRegularExpressionValidator(
                QRegularExpression(QStringLiteral("[0-9]*")), edit));
        }
        if (style & ES_CENTER) edit->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        // ES_RIGHT is applied after ES_CENTER, so it wins when both are set.
        if (style & ES_RIGHT) edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // textEdited fires only for user edits, never for setText, so this handler needs no
        // syncing_ check.
        QObject::connect(edit, &QLineEdit::textEdited, edit,
                         [this](const QString &text) { UserEdited(FromQString(text)); });
        return edit;
    }

    void SyncView() override {
        TextChanged();
        // Read-only comes from either the ES_READONLY style or EM_SETREADONLY.
        const bool readOnly = (Style() & ES_READONLY) != 0 || readOnly_;
        if (auto *line = qobject_cast<QLineEdit *>(view)) {
            line->setReadOnly(readOnly);
            // Only the single-line widget gets a maximum length, and only when limit_ is positive.
            if (limit_ > 0) line->setMaxLength(limit_);
        } else if (auto *plain = qobject_cast<QPlainTextEdit *>(view)) {
            plain->setReadOnly(readOnly);
        }
    }

    void TextChanged() override {
        const QString text = ToQString(Text());
        // syncing_ is up during the widget update, and the text is set only when it differs, so
        // this causes no EN_CHANGE.
        syncing_ = true;
        if (auto *line = qobject_cast<QLineEdit *>(view)) {
            if (line->text() != text) line->setText(text);
        } else if (auto *plain = qobject_cast<QPlainTextEdit *>(view)) {
            if (plain->toPlainText() != text) plain->setPlainText(text);
        }
        syncing_ = false;
    }

    UINT CtlColorMessage() const override {
        // Read-only edits ask the parent with WM_CTLCOLORSTATIC, the others with WM_CTLCOLOREDIT.
        return (Style() & ES_READONLY) || readOnly_ ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
    }
    LRESULT DialogCode() const override {
        LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        if ((Style() & (ES_MULTILINE | ES_WANTRETURN)) == (ES_MULTILINE | ES_WANTRETURN)) {
            // All keys are wanted only when the edit is both multiline and ES_WANTRETURN.
            code |= DLGC_WANTALLKEYS;
        }
        return code;
    }

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case EM_LIMITTEXT:
                // The wParam value is stored as is; 0 leaves UserEdited without a limit.
                limit_ = static_cast<int>(wParam);
                SyncView();
                return 0;
            case EM_SETREADONLY:
                readOnly_ = wParam != 0;
                SyncView();
                return TRUE;
            case EM_SETSEL:
                // The cast through INT_PTR keeps -1 negative. For (0, -1) a 7-character line
                // selects 0..7; a negative start becomes 0. A multiline edit only stores the
                // values.
                selStart_ = static_cast<int>(static_cast<INT_PTR>(wParam));
                selEnd_ = static_cast<int>(lParam);
                if (auto *line = qobject_cast<QLineEdit *>(view)) {
                    const int length = static_cast<int>(line->text().size());
                    const int start = selStart_ < 0 ? 0 : std::min(selStart_, length);
                    const int end = selEnd_ < 0 ? length : std::min(selEnd_, length);
                    line->setSelection(start, end - start);
                }
                return 0;
            case EM_GETSEL: {
                int start = selStart_, end = selEnd_;
                if (auto *line = qobject_cast<QLineEdit *>(view)) {
                    // For a line edit the live widget is read: 3 characters selected from 2 give
                    // start 2, end 5 and MAKELPARAM(2, 5). Otherwise the stored values are
                    // returned.
                    start =
                        line->hasSelectedText() ? line->selectionStart() : line->cursorPosition();
                    end = start + static_cast<int>(line->selectedText().size());
                }
                if (wParam) *reinterpret_cast<DWORD *>(wParam) = static_cast<DWORD>(start);
                if (lParam) *reinterpret_cast<DWORD *>(lParam) = static_cast<DWORD>(end);
                return MAKELPARAM(start, end);
            }
            case WM_CHAR:
                // Typed characters reaching the window itself (a forwarded Enter ...).
                if (wParam == VK_RETURN && (Style() & ES_MULTILINE) && (Style() & ES_WANTRETURN)) {
                    // CR LF is appended to the window text only for a multiline ES_WANTRETURN
                    // edit; the widget is then updated from it.
                    UserEdited(Text() + u"\r\n");
                    TextChanged();
                }
                return 0;
            default:
                return Control::Handle(message, wParam, lParam);
        }
    }

private:
    void UserEdited(const std::u16string &text) {
        if (syncing_) return;
        // With limit 5, a sixth character gives size 6 > 5. EN_MAXTEXT is sent and the widget is
        // reset to the unchanged window text.
        if (limit_ > 0 && static_cast<int>(text.size()) > limit_) {
            NotifyCommand(EN_MAXTEXT);
            TextChanged();
            return;
        }
        // syncing_ is raised while the window text is written, so any edit callback raised during
        // it is dropped; EN_UPDATE then goes out before EN_CHANGE.
        syncing_ = true;
        SetText(text);
        syncing_ = false;
        NotifyCommand(EN_UPDATE);
        NotifyCommand(EN_CHANGE);
    }

    bool syncing_ = false;
    bool readOnly_ = false;
    int limit_ = 0;
    int selStart_ = 0;
    int selEnd_ = 0;
};

}  // namespace

std::unique_ptr<Control> MakeEdit(HWND window) {
    return std::make_unique<Edit>(window);
}

}  // namespace vex::ui

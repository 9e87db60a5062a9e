/*
 * Shows Win32-style message boxes and beeps through Qt, each behind a hook that can be replaced.
 * MessageBox builds a request and, when a box hook is set, returns the hook's answer. Otherwise it
 * maps the MB_ type bits onto a QMessageBox shown on Qt's GUI thread. A call from another thread
 * hands the box to that thread and waits on a semaphore, handling messages sent to it meanwhile.
 * MessageBoxRecorder installs both hooks for its lifetime, records every request and beep, and
 * answers from a scripted list before falling back to each box's default answer.
 */
#include <platform/base/errors.h>
#include <platform/base/handles.h>
#include <platform/base/sync.h>
#include <platform/ui/message_box.h>
#include <platform/ui/message_queue.h>

#include <QApplication>
#include <QMessageBox>

#include "qt_bridge.h"

namespace vex::ui {
namespace {

// Both hooks share one mutex. Readers copy a hook under the lock and call the copy after releasing
// it, so a hook may itself replace hooks without deadlocking.
struct Hooks {
    std::mutex lock;
    MessageBoxHook box;
    MessageBeepHook beep;
};
Hooks &TheHooks() {
    // Allocated once and never freed, so the hooks stay reachable during static destruction.
    static auto *hooks = new Hooks;
    return *hooks;
}

QString ToQString(const std::u16string &text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The buttons of each MB_ type, in order, with their answers.
std::vector<std::pair<QMessageBox::StandardButton, int>> ButtonsOf(UINT type) {
    using B = QMessageBox;
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL:
            return {{B::Ok, IDOK}, {B::Cancel, IDCANCEL}};
        case MB_ABORTRETRYIGNORE:
            return {{B::Abort, IDABORT}, {B::Retry, IDRETRY}, {B::Ignore, IDIGNORE}};
        case MB_YESNOCANCEL:
            return {{B::Yes, IDYES}, {B::No, IDNO}, {B::Cancel, IDCANCEL}};
        case MB_YESNO:
            return {{B::Yes, IDYES}, {B::No, IDNO}};
        case MB_RETRYCANCEL:
            return {{B::Retry, IDRETRY}, {B::Cancel, IDCANCEL}};
        default:
            return {{B::Ok, IDOK}};
    }
}

// Shows the box on Qt's GUI thread.
int ShowBox(const MessageBoxRequest &request) {
    QMessageBox box;
    box.setWindowTitle(ToQString(request.caption));
    box.setText(ToQString(request.text));
    switch (request.Icon()) {
        case MB_ICONHAND:
            box.setIcon(QMessageBox::Critical);
            break;
        case MB_ICONQUESTION:
            box.setIcon(QMessageBox::Question);
            break;
        case MB_ICONEXCLAMATION:
            box.setIcon(QMessageBox::Warning);
            break;
        case MB_ICONASTERISK:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            break;
    }
    const auto buttons = ButtonsOf(request.type);
    QMessageBox::StandardButtons all;
    for (const auto &[button, answer] : buttons) all |= button;
    box.setStandardButtons(all);
    // The default-button bits shifted down by 8 give a zero-based index. An index beyond the
    // buttons of this type leaves the choice of default to Qt.
    const std::size_t defaultIndex = (request.type & MB_DEFMASK) >> 8;
    if (defaultIndex < buttons.size()) box.setDefaultButton(buttons[defaultIndex].first);
    if (QWidget *owner = WidgetOf(request.owner)) box.setParent(owner->window(), Qt::Dialog);
    const int chosen = box.exec();
    for (const auto &[button, answer] : buttons) {
        // exec returns the StandardButton that was pressed, which is matched back to its MB_
        // answer.
        if (chosen == button) return answer;
    }
    // Closed without a button: Cancel where there is one, else the default answer.
    for (const auto &[button, answer] : buttons) {
        if (answer == IDCANCEL) return IDCANCEL;
    }
    return DefaultAnswer(request.type);
}

}  // namespace

int DefaultAnswer(UINT type) {
    const auto buttons = ButtonsOf(type);
    const std::size_t index = (type & MB_DEFMASK) >> 8;
    // Example: a type with three buttons and a default index of 2 answers with the third button's
    // value. An index past the list, such as 2 on MB_YESNO, falls back to the first button's
    // answer.
    return buttons[index < buttons.size() ? index : 0].second;
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
    std::lock_guard guard(TheHooks().lock);
    // After the swap the argument holds the old hook, and it is returned so the caller can put it
    // back.
    std::swap(TheHooks().box, hook);
    return hook;
}

MessageBeepHook SetMessageBeepHook(MessageBeepHook hook) {
    std::lock_guard guard(TheHooks().lock);
    std::swap(TheHooks().beep, hook);
    return hook;
}

MessageBoxRecorder::MessageBoxRecorder(std::vector<int> answers) : answers_(std::move(answers)) {
    // The lambdas capture this, so calls through the hooks must end before the recorder is
    // destroyed.
    previousBox_ = SetMessageBoxHook([this](const MessageBoxRequest &request) {
        std::lock_guard guard(lock_);
        boxes_.push_back(request);
        // Scripted answers are used in order; after the last one, each box gets its type's default
        // answer.
        return nextAnswer_ < answers_.size() ? answers_[nextAnswer_++]
                                             : DefaultAnswer(request.type);
    });
    previousBeep_ = SetMessageBeepHook([this](UINT type) {
        std::lock_guard guard(lock_);
        beeps_.push_back(type);
    });
}

// Each recorder puts back the hooks that were in place when it was made, so nested recorders must
// be destroyed in reverse order of creation.
MessageBoxRecorder::~MessageBoxRecorder() {
    SetMessageBoxHook(std::move(previousBox_));
    SetMessageBeepHook(std::move(previousBeep_));
}

std::vector<MessageBoxRequest> MessageBoxRecorder::Boxes() const {
    std::lock_guard guard(lock_);
    return boxes_;
}

std::vector<UINT> MessageBoxRecorder::Beeps() const {
    std::lock_guard guard(lock_);
    return beeps_;
}

}  // namespace vex::ui

int MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    // A null caption becomes "Error" and a null text an empty string.
    vex::ui::MessageBoxRequest request{
        .owner = owner,
        .caption = caption ? std::u16string(caption) : std::u16string(u"Error"),
        .text = text ? std::u16string(text) : std::u16string(),
        .type = type};
    vex::ui::MessageBoxHook hook;
    {
        std::lock_guard guard(vex::ui::TheHooks().lock);
        hook = vex::ui::TheHooks().box;
    }
    if (hook) return hook(request);
    // With no widget system the box cannot be shown, so the call returns 0 with
    // ERROR_NOT_SUPPORTED.
    if (!vex::ui::WidgetsAvailable()) {
        SetLastError(static_cast<DWORD>(ERROR_NOT_SUPPORTED));
        return 0;
    }
    if (vex::ui::OnGuiThread()) return vex::ui::ShowBox(request);
    // From another thread: shown by the GUI thread while this one waits and handles what is
    // sent to it.
    struct Pending {
        int answer = 0;
        // The semaphore starts unsignalled with a maximum of one. The GUI thread releases it after
        // the box closes.
        HANDLE done = CreateSemaphore(nullptr, 0, 1, nullptr);
    };
    auto pending = std::make_shared<Pending>();
    if (!pending->done) return 0;
    // The task holds its own reference to the shared state and a copy of the request.
    vex::ui::RunOnGuiThread([pending, request] {
        pending->answer = vex::ui::ShowBox(request);
        ReleaseSemaphore(pending->done, 1, nullptr);
    });
    // A zero wake mask still handles sent messages on each pass. A GUI thread that sends a message
    // back to this thread while the box is up therefore doesn't block forever.
    while (MsgWaitForMultipleObjects(1, &pending->done, FALSE, INFINITE, 0) != WAIT_OBJECT_0) {
    }
    CloseHandle(pending->done);
    return pending->answer;
}

BOOL MessageBeep(UINT type) {
    vex::ui::MessageBeepHook hook;
    {
        std::lock_guard guard(vex::ui::TheHooks().lock);
        hook = vex::ui::TheHooks().beep;
    }
    if (hook) {
        hook(type);
        return TRUE;
    }
    // The beep is queued for the GUI thread and reported as done without waiting. The type is used
    // only by a hook.
    vex::ui::RunOnGuiThread([] { QApplication::beep(); });
    return TRUE;
}

// Message boxes and beeps, through one call that tests can answer.
//
// Every message box of the programs goes through MessageBox. A test installs a hook (or a
// vex::ui::MessageBoxRecorder) that records the caption, text and type of each box and gives
// the answer the test wants, so no box is ever shown while tests run.
#pragma once

#include <platform/base/win_types.h>
#include <platform/ui/ui_types.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Buttons.
inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_OKCANCEL = 0x00000001;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
inline constexpr UINT MB_YESNOCANCEL = 0x00000003;
inline constexpr UINT MB_YESNO = 0x00000004;
inline constexpr UINT MB_RETRYCANCEL = 0x00000005;
inline constexpr UINT MB_TYPEMASK = 0x0000000F;
// Icons.
inline constexpr UINT MB_ICONHAND = 0x00000010;
inline constexpr UINT MB_ICONERROR = MB_ICONHAND;
inline constexpr UINT MB_ICONSTOP = MB_ICONHAND;
inline constexpr UINT MB_ICONQUESTION = 0x00000020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
inline constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr UINT MB_ICONASTERISK = 0x00000040;
inline constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr UINT MB_ICONMASK = 0x000000F0;
// Default button and modality.
inline constexpr UINT MB_DEFBUTTON1 = 0x00000000;
inline constexpr UINT MB_DEFBUTTON2 = 0x00000100;
inline constexpr UINT MB_DEFBUTTON3 = 0x00000200;
inline constexpr UINT MB_DEFMASK = 0x00000F00;
inline constexpr UINT MB_APPLMODAL = 0x00000000;
inline constexpr UINT MB_SYSTEMMODAL = 0x00001000;
inline constexpr UINT MB_TASKMODAL = 0x00002000;
inline constexpr UINT MB_SETFOREGROUND = 0x00010000;
inline constexpr UINT MB_TOPMOST = 0x00040000;

// Answers.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Shows a modal box and returns the button chosen (ID...). Without a hook the box is a
// QMessageBox on Qt's GUI thread; a call from another thread waits for it while handling the
// messages sent to the caller. 0 when there is neither a hook nor a QApplication.
int MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// The system sound for the icon kind in `type` (MB_ICONEXCLAMATION ...), or the hook's record.
BOOL MessageBeep(UINT type);

namespace vex::ui {

struct MessageBoxRequest {
    HWND owner;
    std::u16string caption;
    std::u16string text;
    UINT type;
    UINT Buttons() const { return type & MB_TYPEMASK; }
    UINT Icon() const { return type & MB_ICONMASK; }
};

// The answer a box of this type gives for its default button (MB_DEFBUTTONn).
int DefaultAnswer(UINT type);

using MessageBoxHook = std::function<int(const MessageBoxRequest &)>;
using MessageBeepHook = std::function<void(UINT)>;

// Installs the hook all message boxes (beeps) go to instead of the screen (speaker); an empty
// function removes it. Returns the one installed before. The hook runs on the calling thread.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);
MessageBeepHook SetMessageBeepHook(MessageBeepHook hook);

// For tests: records every box and beep while it lives and answers the boxes with the given
// answers in order, then with each box's default button.
class MessageBoxRecorder {
public:
    explicit MessageBoxRecorder(std::vector<int> answers = {});
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder &) = delete;
    MessageBoxRecorder &operator=(const MessageBoxRecorder &) = delete;

    std::vector<MessageBoxRequest> Boxes() const;
    std::vector<UINT> Beeps() const;

private:
    mutable std::mutex lock_;
    std::vector<int> answers_;
    std::size_t nextAnswer_ = 0;
    std::vector<MessageBoxRequest> boxes_;
    std::vector<UINT> beeps_;
    MessageBoxHook previousBox_;
    MessageBeepHook previousBeep_;
};

}  // namespace vex::ui

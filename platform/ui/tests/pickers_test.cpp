// File dialogs and the folder picker, answered by the test hook.
#include <gtest/gtest.h>
#include <platform/com/runtime.h>
#include <platform/ui/pickers.h>

#include <vector>

namespace {

using vex::ui::PickerAnswer;
using vex::ui::PickerRecorder;
using vex::ui::PickerRequest;

// Each case pairs a filter with the (name, pattern) pairs ParseFilter must return; a name left
// without a pattern, as in "Unpaired|", and an empty filter both give no pairs.
TEST(Pickers, FilterStringsParseAsTheFrameworkWritesThem) {
    struct Case {
        std::u16string filter;
        char16_t separator;
        std::vector<std::pair<std::u16string, std::u16string>> expected;
    };
    // The '\0' case needs its explicit length of 13: the 12 characters written plus the literal's
    // own terminator, so the text ends in two nulls, while the plain constructor would stop at the
    // first null and keep only "A".
    const Case cases[] = {
        {u"動画ファイル (*.avi)|*.avi||", u'|', {{u"動画ファイル (*.avi)", u"*.avi"}}},
        {u"Movies|*.avi;*.mp4|All|*.*||", u'|', {{u"Movies", u"*.avi;*.mp4"}, {u"All", u"*.*"}}},
        {std::u16string(u"A\0*.a\0B\0*.b\0", 13), u'\0', {{u"A", u"*.a"}, {u"B", u"*.b"}}},
        {u"Unpaired|", u'|', {}},
        {u"", u'|', {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(vex::ui::ParseFilter(c.filter, c.separator), c.expected);
    }
}

TEST(Pickers, FileDialogAsksWithItsFilterAndFlagsAndGivesThePath) {
    // Answers are handed out in order: the first picks a file with filter index 2, and the
    // default-constructed second one is what the later DoModal gets, coming back as IDCANCEL.
    PickerRecorder pickers({PickerAnswer{true, u"/media/clips/day1.avi", 2}, PickerAnswer{}});
    CFileDialog open(TRUE, nullptr, nullptr,
                     OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY,
                     u"Video (*.avi)|*.avi|Other|*.*||");
    open.m_ofn.nFilterIndex = 2;
    ASSERT_EQ(open.DoModal(), IDOK);
    EXPECT_EQ(open.GetPathName(), u"/media/clips/day1.avi");
    EXPECT_EQ(open.GetFileName(), u"day1.avi");
    EXPECT_EQ(open.GetFileExt(), u"avi");
    EXPECT_EQ(open.GetFileTitle(), u"day1");
    EXPECT_EQ(open.GetFolderPath(), u"/media/clips");
    // The answer's filter index is written back into m_ofn.
    EXPECT_EQ(open.m_ofn.nFilterIndex, 2u);
    // Cancelled: IDCANCEL and no error.
    EXPECT_EQ(open.DoModal(), IDCANCEL);
    // A cancel leaves the extended error at 0, which tells it apart from a failure such as the
    // buffer error below.
    EXPECT_EQ(CommDlgExtendedError(), 0u);

    const auto requests = pickers.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].kind, PickerRequest::OpenFile);
    EXPECT_EQ(requests[0].filterIndex, 2);
    EXPECT_TRUE(requests[0].flags & OFN_FILEMUSTEXIST);
    const std::vector<std::pair<std::u16string, std::u16string>> filters = {
        {u"Video (*.avi)", u"*.avi"}, {u"Other", u"*.*"}};
    EXPECT_EQ(requests[0].filters, filters);
}

TEST(Pickers, APathLongerThanTheBufferIsRefusedNotOverrun) {
    PickerRecorder pickers(
        {PickerAnswer{true, u"/a/very/long/name.avi", 0}, PickerAnswer{true, u"/rec/clip", 0}});
    std::vector<char16_t> buffer(12, u'#');
    buffer.push_back(u'!');  // a guard past the size given
    buffer[0] = u'\0';
    OPENFILENAME ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = 12;
    // The answer "/a/very/long/name.avi" is 21 characters, 22 with its terminator, more than
    // nMaxFile 12, so the call fails instead of writing the path.
    EXPECT_FALSE(GetOpenFileName(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
    EXPECT_EQ(buffer[0], 22);  // the size needed, as the platform reports it
    EXPECT_EQ(buffer[12], u'!');

    // Save: a name without an extension gets the default one.
    std::vector<char16_t> path(64, u'\0');
    ofn.lpstrFile = path.data();
    ofn.nMaxFile = 64;
    ofn.lpstrDefExt = u"avi";
    ASSERT_TRUE(GetSaveFileName(&ofn));
    EXPECT_EQ(std::u16string(path.data()), u"/rec/clip.avi");
    // nFileOffset 5 is where "clip" starts after "/rec/", and nFileExtension 10 is the index just
    // past the '.' in "/rec/clip.avi".
    EXPECT_EQ(ofn.nFileOffset, 5);
    EXPECT_EQ(ofn.nFileExtension, 10);
}

// On BFFM_INITIALIZED it sends BFFM_SETSELECTION with wParam TRUE, so data, the BROWSEINFO lParam,
// is taken as a path string; the recorder reports it as initialDir.
int StartAt(HWND window, UINT message, LPARAM, LPARAM data) {
    if (message == BFFM_INITIALIZED) {
        SendMessage(window, BFFM_SETSELECTION, TRUE, data);
    }
    return 0;
}

TEST(Pickers, FolderPickerStartsWhereTheCallbackSaysAndGivesTheFolder) {
    PickerRecorder pickers({PickerAnswer{true, u"/home/user/Videos/Capture", 0}, PickerAnswer{}});
    const std::u16string start = u"/home/user/Videos";
    char16_t display[MAX_PATH_CHARS] = {};
    BROWSEINFO info{};
    info.lpszTitle = u"録画フォルダ";
    info.ulFlags = 0x51;
    info.pszDisplayName = display;
    info.lpfn = &StartAt;
    // The pointer stays valid because start outlives both SHBrowseForFolder calls.
    info.lParam = reinterpret_cast<LPARAM>(start.c_str());
    LPITEMIDLIST chosen = SHBrowseForFolder(&info);
    ASSERT_NE(chosen, nullptr);
    char16_t path[MAX_PATH_CHARS] = {};
    ASSERT_TRUE(SHGetPathFromIDList(chosen, path));
    EXPECT_EQ(std::u16string(path), u"/home/user/Videos/Capture");
    // The display name gets only the last part of the chosen path.
    EXPECT_EQ(std::u16string(display), u"Capture");
    // The returned item list belongs to the caller and is freed with CoTaskMemFree.
    CoTaskMemFree(chosen);

    EXPECT_EQ(SHBrowseForFolder(&info), nullptr);  // cancelled
    EXPECT_FALSE(SHGetPathFromIDList(nullptr, path));

    const auto requests = pickers.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].kind, PickerRequest::Folder);
    EXPECT_EQ(requests[0].flags, BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE);
    EXPECT_EQ(requests[0].title, u"録画フォルダ");
    EXPECT_EQ(requests[0].initialDir, start);
}

}  // namespace

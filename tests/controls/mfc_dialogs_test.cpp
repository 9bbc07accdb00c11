// The class library's file dialog and its %1/%2 string formatting, answered by the Win32
// layer's scripted file-dialog responder.
#include <afxdlgs.h>
#include <gtest/gtest.h>
#include <win32ui/host.h>

#include <optional>
#include <string>

#include "win32/file_dialogs.h"

namespace {

// The dialog records and the responder are shared state outside the fixture. SetUp drops records
// of earlier tests, and TearDown removes the responder so that it does not answer for later ones.
class FileDialogClassTest : public ::testing::Test {
protected:
    void SetUp() override { win32::clearFileDialogs(); }
    void TearDown() override { win32::setFileDialogResponder({}); }
    // The path is captured by value because the responder runs after this call has returned. An
    // empty optional stands for a cancelled dialog.
    static void answer(std::optional<std::string> path) {
        win32::setFileDialogResponder([path](const win32::FileDialogRecord&) { return path; });
    }
};

TEST_F(FileDialogClassTest, TurnsTheClassLibraryFilterIntoPairsAndTellsThePartsOfTheChosenPath) {
    answer("C:\\Mixes\\live.set");
    // Descriptions and patterns alternate between single bars, and a double bar ends the list. The
    // two pairs must arrive separately in the record checked below.
    CFileDialog dialog(TRUE, "kst", nullptr, OFN_HIDEREADONLY, "Mixer files (*.kst)|*.kst|All Files (*.*)|*.*||");
    dialog.m_ofn.lpstrTitle = "Load a mix";
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetPathName(), "C:\\Mixes\\live.set");
    EXPECT_EQ(dialog.GetFileName(), "live.set");
    EXPECT_EQ(dialog.GetFileTitle(), "live");
    EXPECT_EQ(dialog.GetFileExt(), "set");
    EXPECT_EQ(dialog.GetFolderPath(), "C:\\Mixes");
    // The filter index counts from 1.
    EXPECT_EQ(dialog.m_ofn.nFilterIndex, 2u);  // "*.set" is only matched by the second pattern
    const auto shown = win32::fileDialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_FALSE(shown[0].save);
    EXPECT_EQ(shown[0].title, "Load a mix");
    using Filters = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(shown[0].filters, (Filters{{"Mixer files (*.kst)", "*.kst"}, {"All Files (*.*)", "*.*"}}));
}

TEST_F(FileDialogClassTest, ASaveDialogAddsTheDefaultExtensionAndCancelIsIdCancel) {
    answer("C:\\new");
    // The suggested name is recorded, but the answered path decides the result. That path has no
    // extension, so the default one is added.
    CFileDialog save(FALSE, "kst", "untitled", OFN_HIDEREADONLY, "Mixer files (*.kst)|*.kst||");
    ASSERT_EQ(save.DoModal(), IDOK);
    EXPECT_EQ(save.GetPathName(), "C:\\new.kst");
    EXPECT_EQ(win32::fileDialogs().at(0).initialName, "untitled");
    EXPECT_TRUE(win32::fileDialogs().at(0).save);

    answer(std::nullopt);
    CFileDialog cancelled(TRUE);
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
    EXPECT_EQ(cancelled.GetPathName(), "");
}

// A percent sign counts as a placeholder only before a number that has an argument, so "100% sure"
// and %3 survive. The two spaces after "#2:" come from the argument's own trailing space and the
// one in the template.
TEST(FormatString, ReplacesPercentOneAndTwoOfAStringResourceAndKeepsOtherPercents) {
    constexpr UINT kId = 64001;
    kt::win32ui::registerString(GetModuleHandleA(nullptr), kId, "Save \"%1\" on %2 (100% sure, %3)?");
    CString text;
    AfxFormatString2(text, kId, "live", "#2: ");
    EXPECT_EQ(text, "Save \"live\" on #2:  (100% sure, %3)?");
    AfxFormatString1(text, kId, "live");
    EXPECT_EQ(text, "Save \"live\" on %2 (100% sure, %3)?");
    // No string is registered under this id. The result must become empty and not keep the text of
    // the previous call.
    AfxFormatString1(text, kId + 1, "unused");
    EXPECT_EQ(text, "");
}

}  // namespace

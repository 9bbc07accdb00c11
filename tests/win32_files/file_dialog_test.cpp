// GetOpenFileNameA and GetSaveFileNameA answered by a scripted responder on a drive C: in a
// temporary folder: the path the caller gets, the dialog's own questions, Cancel and errors.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "win32/file_dialogs.h"
#include "win32/message_boxes.h"
#include "win32/system_drive.h"

namespace fs = std::filesystem;

namespace {

constexpr char kFilter[] = "Mixer files (*.kst)\0*.kst\0All Files (*.*)\0*.*\0";

class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("kt_dialog_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "drive_c" / "Mixes");
        std::ofstream(root_ / "drive_c" / "Mixes" / "live.kst") << "x";
        win32::setSystemDrive(root_ / "drive_c");
        win32::clearFileDialogs();
        win32::clearMessageBoxes();
    }
    void TearDown() override {
        win32::setFileDialogResponder({});
        win32::setMessageBoxResponder({});
        win32::setSystemDrive(std::nullopt);
        fs::remove_all(root_);
    }
    // Answers the dialog with each of `answers` in turn, then Cancel.
    void answer(std::vector<std::string> answers) {
        win32::setFileDialogResponder([answers, next = std::size_t{0}](const win32::FileDialogRecord&) mutable {
            return next < answers.size() ? std::optional<std::string>(answers[next++]) : std::nullopt;
        });
    }
    OPENFILENAMEA dialog(DWORD flags) {
        OPENFILENAMEA ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.lpstrFile = file_;
        ofn.nMaxFile = sizeof file_;
        ofn.lpstrFileTitle = title_;
        ofn.nMaxFileTitle = sizeof title_;
        ofn.lpstrFilter = kFilter;
        ofn.lpstrDefExt = "kst";
        ofn.lpstrTitle = "Load a mix";
        ofn.lpstrInitialDir = "C:\\Mixes";
        ofn.Flags = flags;
        return ofn;
    }

    fs::path root_;
    char file_[MAX_PATH] = {};
    char title_[MAX_PATH] = {};
};

TEST_F(FileDialogTest, AnOpenDialogReturnsTheFullPathItsNameAndExtensionAndWhatItShowed) {
    answer({"live"});
    OPENFILENAMEA ofn = dialog(OFN_FILEMUSTEXIST);
    ASSERT_TRUE(GetOpenFileNameA(&ofn));
    EXPECT_STREQ(file_, "C:\\Mixes\\live.kst");  // relative to the initial folder, the default extension added
    EXPECT_STREQ(title_, "live.kst");
    EXPECT_EQ(std::string(file_ + ofn.nFileOffset), "live.kst");
    EXPECT_EQ(std::string(file_ + ofn.nFileExtension), "kst");
    EXPECT_EQ(ofn.nFilterIndex, 1u);
    const auto shown = win32::fileDialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_FALSE(shown[0].save);
    EXPECT_EQ(shown[0].title, "Load a mix");
    EXPECT_EQ(shown[0].defaultExtension, "kst");
    using Filters = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(shown[0].filters, (Filters{{"Mixer files (*.kst)", "*.kst"}, {"All Files (*.*)", "*.*"}}));
    EXPECT_EQ(shown[0].answer, "C:\\Mixes\\live.kst");
}

TEST_F(FileDialogTest, CancelReturnsFalseWithoutAnErrorAndLeavesTheBufferAlone) {
    answer({});
    std::strcpy(file_, "start.kst");
    OPENFILENAMEA ofn = dialog(0);
    EXPECT_FALSE(GetSaveFileNameA(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_STREQ(file_, "start.kst");
    ASSERT_EQ(win32::fileDialogs().size(), 1u);
    EXPECT_EQ(win32::fileDialogs()[0].initialName, "start.kst");
    EXPECT_FALSE(win32::fileDialogs()[0].answer.has_value());
}

TEST_F(FileDialogTest, AMissingFileThatMustExistIsSaidAndTheDialogAsksAgain) {
    answer({"C:\\Mixes\\gone.kst", "C:\\Mixes\\live.kst"});
    win32::setMessageBoxResponder([](const win32::MessageBoxRecord&) { return IDOK; });
    OPENFILENAMEA ofn = dialog(OFN_FILEMUSTEXIST);
    ASSERT_TRUE(GetOpenFileNameA(&ofn));
    EXPECT_STREQ(file_, "C:\\Mixes\\live.kst");
    ASSERT_EQ(win32::messageBoxes().size(), 1u);
    EXPECT_EQ(win32::messageBoxes()[0].text, "gone.kst\r\nFile not found.\r\nCheck the file name and try again.");
}

TEST_F(FileDialogTest, ReplacingAFileIsAskedOnlyWhenTheFlagSaysSoAndNoReturnsToTheDialog) {
    win32::setMessageBoxResponder([](const win32::MessageBoxRecord&) { return IDNO; });
    answer({"live.kst", "new.kst"});
    OPENFILENAMEA asking = dialog(OFN_OVERWRITEPROMPT);
    ASSERT_TRUE(GetSaveFileNameA(&asking));
    EXPECT_STREQ(file_, "C:\\Mixes\\new.kst");
    ASSERT_EQ(win32::messageBoxes().size(), 1u);
    EXPECT_EQ(win32::messageBoxes()[0].text, "live.kst already exists.\r\nDo you want to replace it?");

    win32::clearMessageBoxes();
    answer({"live.kst"});
    OPENFILENAMEA silent = dialog(0);
    ASSERT_TRUE(GetSaveFileNameA(&silent));
    EXPECT_STREQ(file_, "C:\\Mixes\\live.kst");
    EXPECT_TRUE(win32::messageBoxes().empty());
}

TEST_F(FileDialogTest, AScriptThatRepeatsARefusedAnswerEndsTheDialogAsCancel) {
    win32::setFileDialogResponder([](const win32::FileDialogRecord&) { return std::optional<std::string>("D:\\x.kst"); });
    OPENFILENAMEA ofn = dialog(0);
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
}

TEST_F(FileDialogTest, AShortBufferGetsTheSizeNeededAndABadStructureIsRefused) {
    answer({"C:\\Mixes\\live.kst"});
    OPENFILENAMEA ofn = dialog(0);
    ofn.nMaxFile = 8;
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
    WORD needed = 0;
    std::memcpy(&needed, file_, sizeof needed);
    EXPECT_EQ(needed, std::strlen("C:\\Mixes\\live.kst") + 1);

    OPENFILENAMEA wrong = dialog(0);
    wrong.lStructSize = 12;
    EXPECT_FALSE(GetOpenFileNameA(&wrong));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));
}

}  // namespace

// The settings panel in the real main window: its buttons clicked, the file dialogs and message
// boxes answered by script, and the board's settings read back from the driver. Files live on
// the machine's drive C:.
#include <afxdlgs.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "cpl_fixture.h"
#include "settings/rotary_panel.h"
#include "settings/settings_file.h"
#include "win32/file_dialogs.h"
#include "win32/system_drive.h"

namespace cpl_test {
namespace {

namespace fs = std::filesystem;

constexpr char kTitle[] = "Varnock Kestrel Control Panel";

// Reads the driver directly, not the window's copy. A failed read is recorded without ending the
// test, since a function that returns a value cannot use ASSERT.
DEVICE_DATA BoardData(int device = 0) {
    DEVICE_DATA data{};
    EXPECT_EQ(depGetDeviceData(device, &data), DEP_ERR_NONE);
    return data;
}

// The host file behind a path of drive C:.
fs::path HostPath(const std::string& windowsPath) {
    // Drops the three characters "C:\", so C:\kst_7_Name\live.kst becomes kst_7_Name/live.kst
    // under the host folder. The path must be absolute and on drive C:, and the drive must exist,
    // which SetUp asserts before a test body runs.
    std::string relative = windowsPath.substr(3);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return *win32::systemDrive() / relative;
}

// A file that is missing or cannot be opened gives an empty vector and no failure here, so callers
// check the size before they index into the bytes.
std::vector<unsigned char> HostBytes(const std::string& windowsPath) {
    std::ifstream in(HostPath(windowsPath), std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The settings record is stored as the raw bytes of the struct, starting at offset 8 of the file.
DEVICE_DATA RecordInFile(const std::string& windowsPath) {
    const std::vector<unsigned char> bytes = HostBytes(windowsPath);
    EXPECT_EQ(bytes.size(), settings_file::kFileBytes);
    DEVICE_DATA record{};
    // A short file leaves the record zeroed instead of reading past the end of the bytes. The size
    // expectation above has already marked the test as failed by then.
    if (bytes.size() >= settings_file::kFileBytes) std::memcpy(&record, bytes.data() + 8, sizeof record);
    return record;
}

class SettingsPanelTest : public CplTest {
protected:
    // Derived fixtures pass their own list: an empty one for a machine without a board, two
    // entries for two boards.
    explicit SettingsPanelTest(std::vector<BoardModel> boards = {BoardModel::Kestrel}) : CplTest(std::move(boards)) {}

    void SetUp() override {
        CplTest::SetUp();
        answerBoxes(IDOK);  // a box no test expects is answered, never left waiting for a person
        // Several tests count the dialogs raised, so the records start empty.
        win32::clearFileDialogs();
        // A folder of this test's own: the machines of all tests may share one drive C:.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The name of a parameterised test contains a slash, as in "Test/Case", which would
        // otherwise make a nested folder. The cast is needed because isalnum is undefined for
        // negative char values.
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        // The process id keeps test programs running at the same time apart, and the test name
        // keeps the tests of one process apart.
        folder_ = "kst_" + std::to_string(::getpid()) + "_" + name;
        ASSERT_TRUE(win32::systemDrive().has_value());
        hostFolder_ = *win32::systemDrive() / folder_;
        // Removes what an earlier run with the same process id may have left, so that checks for a
        // file's absence hold.
        fs::remove_all(hostFolder_);
        fs::create_directories(hostFolder_);
    }
    // Runs even when SetUp stopped at its drive assertion. In that case hostFolder_ is still empty
    // and there is nothing to delete.
    void TearDown() override {
        win32::setFileDialogResponder({});
        CplTest::TearDown();
        if (hostFolder_.empty()) return;
        std::error_code ignored;
        // Some tests leave a file read-only. The owner's rights are given back before the folder
        // is removed, and errors are ignored so that cleaning up does not fail a test.
        for (const auto& entry : fs::directory_iterator(hostFolder_, ignored))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(hostFolder_, ignored);
    }
    // The Windows path of a file in the test's folder.
    std::string at(const std::string& name) const { return "C:\\" + folder_ + "\\" + name; }

    // Looked up on each call by its id within the panel; null when the panel has no such child.
    HWND panelButton(UINT id) { return ::GetDlgItem(control(IDC_SETTINGS_PANEL), static_cast<int>(id)); }
    void clickButton(UINT id) {
        HWND button = panelButton(id);
        // A fatal failure leaves only this helper, not the test that called it, so the test's own
        // later checks still run.
        ASSERT_NE(button, nullptr) << "no settings button " << id;
        click(button);
    }
    // The next file dialog is answered with `path` (nothing: Cancel).
    void answerFileDialog(std::optional<std::string> path) {
        // The responder stays in place until it is replaced, so one call can answer several
        // dialogs. The path is captured by value because the caller's string may be gone when a
        // dialog opens.
        win32::setFileDialogResponder([path](const win32::FileDialogRecord&) { return path; });
    }
    // Message boxes are answered with `answer`; their texts are in win32::messageBoxes().
    void answerBoxes(int answer) {
        // Every box gets the same answer until the next call. With IDYES set, a failure message
        // that follows a question is answered IDYES too.
        win32::setMessageBoxResponder([answer](const win32::MessageBoxRecord&) { return answer; });
    }
    // The path matters only while the current board has no document. With a document open, Save
    // writes that document's file and the scripted answer goes unused, so tests use this for both
    // cases.
    void save(const std::string& path) {
        answerFileDialog(path);
        clickButton(CRotaryPanel::kSaveId);
    }
    // The answer has to be set before the click, because the dialog opens while the click is being
    // handled.
    void load(const std::string& path) {
        answerFileDialog(path);
        clickButton(CRotaryPanel::kLoadId);
    }
    // Waits until the driver reports `done` for the current board and the window has caught up.
    bool waitForBoard(const std::function<bool(const DEVICE_DATA&)>& done) {
        // Both copies must satisfy the condition: the driver can already hold a new value while
        // the window still shows the old one. The predicate is run repeatedly on either copy, so
        // it must have no side effects. False means that the wait ran out.
        return pumpUntil([&] { return done(BoardData(dialog().CurrentDevice())) && done(dialog().Data()); });
    }
    // What a control does after its library call: the document is modified, and the refresh that
    // follows the board's notification shows it.
    void markModified() {
        // Tests that call the driver directly do not modify the document, so the mark is set by
        // hand. It is set before the refresh so that the title and the buttons are redrawn from
        // it, and the pump lets messages already queued be handled.
        dialog().SetModified(true);
        dialog().RefreshFromDevice();
        kt::win32ui::pump();
    }
    std::string folder_;
    fs::path hostFolder_;
    // Texts in the order the boxes appeared, since the records were last cleared.
    std::vector<std::string> boxTexts() {
        std::vector<std::string> texts;
        for (const auto& box : win32::messageBoxes()) texts.push_back(box.text);
        return texts;
    }
};

TEST_F(SettingsPanelTest, SaveWritesTheBoardsSettingsUnderTheChosenNameAndOpensThatDocument) {
    // The driver counts channels from 1 and the record's arrays from 0, so channel 1 is read back
    // as dacLevel[0]. The same shift applies to the other level calls in these tests.
    ASSERT_EQ(depSetDACLevel(0, 1, -12.0f), DEP_ERR_NONE);
    ASSERT_TRUE(waitForBoard([](const DEVICE_DATA& d) { return d.dacLevel[0] == -12.0f; }));
    const DEVICE_DATA board = BoardData();

    // The name is given without an extension. The dialog's default extension completes it, so the
    // file checked below is live.kst.
    save(at("live"));
    const auto dialogs = win32::fileDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(dialogs[0].save);
    EXPECT_EQ(dialogs[0].title, "Save Kestrel Setting File");
    EXPECT_EQ(dialogs[0].defaultExtension, "kst");
    EXPECT_EQ(dialogs[0].filters.at(0).second, "*.kst");
    EXPECT_EQ(dialogs[0].flags & OFN_OVERWRITEPROMPT, 0u);  // no question before replacing a file

    const std::vector<unsigned char> bytes = HostBytes(at("live.kst"));
    // The literal pins the size on disk. Comparing with the format's own constant would not notice
    // a change to that constant.
    ASSERT_EQ(bytes.size(), 360u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "acro");
    // Compares the whole record byte for byte, so a field the save left out or altered would show,
    // not just the level set above.
    EXPECT_EQ(std::memcmp(bytes.data() + 8, &board, sizeof board), 0);
    EXPECT_EQ(windowText(hwnd()), std::string(kTitle) + " - live");
    EXPECT_EQ(dialog().DocumentName(), "live");
    EXPECT_EQ(dialog().SettingsPanel().DocumentPath(0), at("live.kst"));
    EXPECT_EQ(boxTexts(), std::vector<std::string>{});
}

// Saves one set of values, moves each of them to something else on the board, then loads. Equality
// with the saved record can then come only from the file.
TEST_F(SettingsPanelTest, ALoadPutsBackWhatWasSavedIncludingTheInputInversion) {
    ASSERT_EQ(depSetADCLevel(0, 2, -6.5f), DEP_ERR_NONE);
    ASSERT_EQ(depSetLink(0, 0x5, 0x0), DEP_ERR_NONE);
    ASSERT_EQ(depSetInputInversion(0, 0x3), DEP_ERR_NONE);
    ASSERT_TRUE(waitForBoard([](const DEVICE_DATA& d) { return d.inputInversion == 0x3 && d.linkLo == 0x5; }));
    save(at("live.kst"));
    const DEVICE_DATA saved = BoardData();

    // Each value now differs from the saved one: the level goes from -6.5 to 0, the link from 0x5
    // to all bits set, the inversion from 0x3 to 0.
    ASSERT_EQ(depSetADCLevel(0, 2, 0.0f), DEP_ERR_NONE);
    ASSERT_EQ(depSetLink(0, 0xFFFFFFFF, 0xFFFFFFFF), DEP_ERR_NONE);
    ASSERT_EQ(depSetInputInversion(0, 0), DEP_ERR_NONE);
    ASSERT_EQ(depSetSampleRate(0, 96000), DEP_ERR_NONE);
    ASSERT_TRUE(waitForBoard([](const DEVICE_DATA& d) { return d.inputInversion == 0 && d.sampleRate == 96000; }));
    markModified();

    // Answering Yes would write the changed settings into live.kst before it is read, and the
    // comparisons with the saved record would fail.
    answerBoxes(IDNO);  // do not save the changes first
    load(at("live.kst"));
    // The board was just seen with inversion 0, so 0x3 shows that the load has reached both the
    // board and the window.
    ASSERT_TRUE(waitForBoard([](const DEVICE_DATA& d) { return d.inputInversion == 0x3; }));
    const DEVICE_DATA loaded = BoardData();
    EXPECT_EQ(loaded.adcLevel[1], saved.adcLevel[1]);
    EXPECT_EQ(loaded.linkLo, saved.linkLo);
    EXPECT_EQ(loaded.linkHi, saved.linkHi);
    EXPECT_EQ(loaded.sampleRate, saved.sampleRate);
    EXPECT_EQ(loaded.inputInversion, 0x3);
    EXPECT_EQ(dialog().Data().adcLevel[1], saved.adcLevel[1]);  // what the window shows follows the board
    EXPECT_EQ(windowText(hwnd()), std::string(kTitle) + " - live");
    EXPECT_FALSE(dialog().IsModified());
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Do you want to save the changes you made to the document\r\n\"live\"?"});
}

// Three levels tell the outcomes apart: -20 in first.kst, -30 on the board, -5 in second.kst. A
// load that went ahead would put -5 on the board, and a save made despite Cancel would put -30
// into first.kst.
TEST_F(SettingsPanelTest, CancellingTheQuestionBeforeALoadChangesNothing) {
    save(at("first.kst"));
    ASSERT_EQ(depSetDACLevel(0, 3, -20.0f), DEP_ERR_NONE);
    ASSERT_TRUE(waitForBoard([](const DEVICE_DATA& d) { return d.dacLevel[2] == -20.0f; }));
    markModified();
    save(at("ignored.kst"));  // an open document: saved in place, the name stays "first"
    ASSERT_EQ(depSetDACLevel(0, 3, -30.0f), DEP_ERR_NONE);
    ASSERT_TRUE(waitForBoard([](const DEVICE_DATA& d) { return d.dacLevel[2] == -30.0f; }));
    // A second file with other settings to load.
    DEVICE_DATA record = BoardData();
    record.dacLevel[2] = -5.0f;
    // Written straight to disk, past the panel, so the open document and its name are unaffected.
    ASSERT_TRUE(settings_file::WriteImage(at("second.kst").c_str(), settings_file::MakeImage(record)));
    // The save above cleared the modified mark, and without it the load would ask nothing.
    markModified();

    answerBoxes(IDCANCEL);
    load(at("second.kst"));
    EXPECT_EQ(boxTexts().size(), 1u);
    EXPECT_EQ(BoardData().dacLevel[2], -30.0f);
    EXPECT_EQ(dialog().DocumentName(), "first");
    EXPECT_TRUE(dialog().IsModified());
    EXPECT_EQ(dialog().SettingsPanel().DocumentPath(0), at("first.kst"));
    EXPECT_FALSE(fs::exists(HostPath(at("ignored.kst"))));
    EXPECT_EQ(RecordInFile(at("first.kst")).dacLevel[2], -20.0f);
}

// The order matters because both steps use one file. The changes must be written before the file
// is read; reading first would bring back the level from before -18 and lose the change.
TEST_F(SettingsPanelTest, SavingTheChangesFirstAndLoadingTheSameFileKeepsThem) {
    save(at("live.kst"));
    ASSERT_EQ(depSetDACLevel(0, 1, -18.0f), DEP_ERR_NONE);
    ASSERT_TRUE(waitForBoard([](const DEVICE_DATA& d) { return d.dacLevel[0] == -18.0f; }));
    markModified();

    answerBoxes(IDYES);
    load(at("live.kst"));
    EXPECT_EQ(RecordInFile(at("live.kst")).dacLevel[0], -18.0f);
    EXPECT_EQ(BoardData().dacLevel[0], -18.0f);
    EXPECT_FALSE(dialog().IsModified());
    EXPECT_EQ(boxTexts().size(), 1u);  // the question, and no failure to write
}

TEST_F(SettingsPanelTest, SavingAModifiedDocumentInPlaceClearsTheMarkInTheTitleAndDisablesSave) {
    save(at("live.kst"));
    markModified();
    ASSERT_EQ(windowText(hwnd()), std::string(kTitle) + " - live *");
    ASSERT_TRUE(::IsWindowEnabled(panelButton(CRotaryPanel::kSaveId)));
    // No dialog answer is set here, as the open document already has a path.
    clickButton(CRotaryPanel::kSaveId);
    EXPECT_EQ(windowText(hwnd()), std::string(kTitle) + " - live");
    EXPECT_FALSE(::IsWindowEnabled(panelButton(CRotaryPanel::kSaveId)));
}

TEST_F(SettingsPanelTest, SaveWithAnOpenDocumentOverwritesItsFileWithoutADialogEvenWhenUnmodified) {
    save(at("live.kst"));
    ASSERT_EQ(depSetSWReturnMixerLevel(0, 1, -9.0f), DEP_ERR_NONE);
    ASSERT_TRUE(waitForBoard([](const DEVICE_DATA& d) { return d.swReturnMixerLevel[0] == -9.0f; }));
    // Shows that a direct driver call leaves the document unmodified, which is the state this test
    // needs.
    ASSERT_FALSE(dialog().IsModified());
    win32::clearFileDialogs();
    // A trap: if a dialog did open, the save would go to elsewhere.kst and the check at the end
    // would find that file.
    answerFileDialog(at("elsewhere.kst"));
    // The button is disabled while nothing is modified; its command still saves in place.
    ::SendMessageA(control(IDC_SETTINGS_PANEL), WM_COMMAND, MAKEWPARAM(CRotaryPanel::kSaveId, BN_CLICKED),
                   reinterpret_cast<LPARAM>(panelButton(CRotaryPanel::kSaveId)));
    EXPECT_TRUE(win32::fileDialogs().empty());
    EXPECT_EQ(RecordInFile(at("live.kst")).swReturnMixerLevel[0], -9.0f);
    EXPECT_FALSE(fs::exists(HostPath(at("elsewhere.kst"))));
}

// Files a load is offered and what the board and the person see.
struct Offered {
    const char* name;
    // Length in bytes of the file offered. The proper length is 360, so the cases lie one byte to
    // either side of it.
    std::size_t size;
    bool loads;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failure would show the struct as raw bytes.
void PrintTo(const Offered& c, std::ostream* os) { *os << c.name; }

class LoadCheckTest : public SettingsPanelTest, public ::testing::WithParamInterface<Offered> {};

TEST_P(LoadCheckTest, OnlyASettingsFileIsAppliedAndAnyOtherIsSaidToBeNone) {
    DEVICE_DATA record = BoardData();
    // A level the board does not start with, so its presence or absence afterwards tells whether
    // the file was applied.
    record.adcLevel[0] = -11.0f;
    settings_file::Image image = settings_file::MakeImage(record);
    std::vector<unsigned char> bytes(image.begin(), image.end());
    // For 361 a zero byte is appended after a complete image; for 359 the image loses its last
    // byte. The rest is valid in both cases, so length alone decides.
    bytes.resize(GetParam().size, 0);
    // The stream is a temporary that closes at the end of this statement, so the whole file is on
    // disk before the load opens it.
    std::ofstream(HostPath(at("offered.kst")), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    answerBoxes(IDOK);
    load(at("offered.kst"));
    if (GetParam().loads) {
        EXPECT_TRUE(waitForBoard([](const DEVICE_DATA& d) { return d.adcLevel[0] == -11.0f; }));
        EXPECT_EQ(dialog().DocumentName(), "offered");
        EXPECT_TRUE(win32::messageBoxes().empty());
    } else {
        EXPECT_NE(BoardData().adcLevel[0], -11.0f);
        EXPECT_FALSE(dialog().HasDocument());
        ASSERT_EQ(win32::messageBoxes().size(), 1u);
        EXPECT_EQ(win32::messageBoxes()[0].text, "This is not a Kestrel Mixer Settings File");
        EXPECT_EQ(win32::messageBoxes()[0].caption, kTitle);
        // The low four bits of a message box type hold the button set. The icon lies in higher
        // bits and is not checked here.
        EXPECT_EQ(win32::messageBoxes()[0].type & 0x0F, static_cast<UINT>(MB_OK));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, LoadCheckTest,
                         ::testing::Values(Offered{"OneByteLongerLoads", 361, true},
                                           Offered{"OneByteShortIsRefused", 359, false}),
                         [](const ::testing::TestParamInfo<Offered>& info) { return std::string(info.param.name); });

TEST_F(SettingsPanelTest, AFileOfValuesNoBoardTakesLoadsWithoutHarmAndTheWindowShowsWhatTheBoardKept) {
    DEVICE_DATA hostile;
    // Fields not set below keep all bits set, which reads as -1 in a signed integer and as NaN in
    // a float.
    std::memset(&hostile, 0xFF, sizeof hostile);
    const float wild[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 1e30f, -1e30f};
    // The offsets give each channel a different bad value per group of fields. Channel 0 gets NaN
    // converter levels, +infinity pans and -infinity mixer levels. Over ten channels each of the
    // five values lands twice in every array.
    for (int c = 0; c < 10; ++c) {
        hostile.adcLevel[c] = hostile.dacLevel[c] = wild[c % 5];
        hostile.inputMixerPan[c] = hostile.swReturnMixerPan[c] = wild[(c + 1) % 5];
        hostile.inputMixerLevel[c] = hostile.swReturnMixerLevel[c] = wild[(c + 2) % 5];
    }
    hostile.mixerOutputLevel[0] = wild[0];
    hostile.mixerOutputLevel[1] = wild[1];
    hostile.syncSource = -32768;
    hostile.sampleRate = 0x7FFFFFFF;
    // The lowest 32-bit integer is spelled as a subtraction because 2147483648 does not fit an
    // int, so negating that literal would not give an int constant.
    hostile.bufferSize = -2147483647 - 1;
    ASSERT_TRUE(settings_file::WriteImage(at("hostile.kst").c_str(), settings_file::MakeImage(hostile)));

    load(at("hostile.kst"));
    ASSERT_TRUE(::IsWindow(hwnd()));
    EXPECT_EQ(dialog().DocumentName(), "hostile");  // it is a settings file; the board judged its values
    const DEVICE_DATA board = BoardData();
    EXPECT_TRUE(board.syncSource >= 0 && board.syncSource <= 3) << board.syncSource;
    const std::vector<int> rates = {8000, 9600, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000,
                                    176400, 192000};
    EXPECT_NE(std::find(rates.begin(), rates.end(), board.sampleRate), rates.end()) << board.sampleRate;
    EXPECT_GT(board.bufferSize, 0);
    for (int c = 0; c < 10; ++c) {
        EXPECT_LT(board.outputSource[c], 8) << "output " << c + 1;
        EXPECT_FALSE(std::isnan(board.dacLevel[c]));
        // Comparisons with NaN are false, so this range check also fails for a pan that is not a
        // number.
        EXPECT_TRUE(board.inputMixerPan[c] >= -128.0f && board.inputMixerPan[c] < 128.0f) << board.inputMixerPan[c];
    }
    // What the window holds and shows is the board's, not the file's.
    EXPECT_TRUE(pumpUntil([&] { return std::memcmp(&dialog().Data(), &board, sizeof board) == 0; }));
}

// Three quiet outcomes in turn: a path that names no file, then Cancel for both Load and Save. The
// one empty answer serves both of the later clicks.
TEST_F(SettingsPanelTest, AFileThatCannotBeOpenedOrADialogCancelledChangesNothingSilently) {
    load(at("missing.kst"));
    answerFileDialog(std::nullopt);
    clickButton(CRotaryPanel::kLoadId);
    clickButton(CRotaryPanel::kSaveId);
    EXPECT_TRUE(win32::messageBoxes().empty());
    EXPECT_FALSE(dialog().HasDocument());
    EXPECT_EQ(windowText(hwnd()), kTitle);
}

// The document is never marked modified here, so Reset shows its plain confirmation and not the
// offer to save. Cancel is tried first and must leave board and document alone, then OK.
TEST_F(SettingsPanelTest, ResetAfterTheConfirmationLoadsTheDefaultsAndDetachesTheDocument) {
    save(at("live.kst"));
    ASSERT_EQ(depSetLink(0, 0x1, 0x0), DEP_ERR_NONE);
    ASSERT_EQ(depSetSampleRate(0, 48000), DEP_ERR_NONE);
    ASSERT_EQ(depSetInputInversion(0, 0x1), DEP_ERR_NONE);
    ASSERT_TRUE(waitForBoard([](const DEVICE_DATA& d) { return d.linkLo == 0x1 && d.inputInversion == 0x1; }));

    answerBoxes(IDCANCEL);
    clickButton(CRotaryPanel::kResetId);
    EXPECT_EQ(BoardData().linkLo, 0x1u);
    EXPECT_TRUE(dialog().HasDocument());

    // The cancelled reset has left its box in the records, and the count below is of the second
    // reset alone.
    win32::clearMessageBoxes();
    answerBoxes(IDOK);
    clickButton(CRotaryPanel::kResetId);
    ASSERT_EQ(win32::messageBoxes().size(), 1u);
    // The board is named as its selector label reads.
    const std::string label = dialog().SelectorLabel(0).str();
    ASSERT_FALSE(label.empty());
    EXPECT_EQ(win32::messageBoxes()[0].text, "Are you sure you want to reset the Kestrel Audio\r\ndevice \"" + label +
                                                 "\"? Resetting the device will load default settings.");
    EXPECT_EQ(win32::messageBoxes()[0].caption, "Reset device settings?");
    EXPECT_EQ(win32::messageBoxes()[0].type, static_cast<UINT>(MB_OKCANCEL | MB_ICONEXCLAMATION));
    // 0x1 was the last link mask seen, so all bits set shows that the defaults have arrived. Only
    // then are the other fields read.
    ASSERT_TRUE(waitForBoard([](const DEVICE_DATA& d) { return d.linkLo == 0xFFFFFFFFu; }));
    const DEVICE_DATA reset = BoardData();
    EXPECT_EQ(reset.linkHi, 0xFFFFFFFFu);  // every pair linked
    EXPECT_EQ(reset.sampleRate, 44100);
    EXPECT_EQ(reset.bufferSize, 256);
    EXPECT_EQ(reset.inputInversion, 0);
    EXPECT_EQ(reset.dacLevel[0], 0.0f);
    EXPECT_EQ(reset.swReturnMixerLevel[0], 0.0f);
    EXPECT_EQ(reset.spdifSettings.mode, 1);
    EXPECT_EQ(reset.spdifSettings.emphasis, 3);
    EXPECT_EQ(windowText(hwnd()), kTitle);
    EXPECT_FALSE(dialog().HasDocument());
    EXPECT_TRUE(fs::exists(HostPath(at("live.kst"))));
}

// Yes both saves and confirms: one box appears and no second confirmation follows. The file must
// hold -14 and the board 0, which also proves the order, since a save after the reset would have
// written 0.
TEST_F(SettingsPanelTest, ResettingAModifiedDocumentOffersToSaveItFirstNamingDocumentAndBoard) {
    save(at("live.kst"));
    ASSERT_EQ(depSetDACLevel(0, 2, -14.0f), DEP_ERR_NONE);
    ASSERT_TRUE(waitForBoard([](const DEVICE_DATA& d) { return d.dacLevel[1] == -14.0f; }));
    markModified();

    answerBoxes(IDYES);
    clickButton(CRotaryPanel::kResetId);
    ASSERT_EQ(win32::messageBoxes().size(), 1u);
    EXPECT_EQ(win32::messageBoxes()[0].text,
              "Do you want to save the changes made to the settings\r\ndocument \"live\" before resetting the "
              "Kestrel\r\nFireWire device \"" + dialog().SelectorLabel(0).str() +
                  "\"? Resetting the device will load\r\ndefault settings.");
    EXPECT_EQ(win32::messageBoxes()[0].type, static_cast<UINT>(MB_YESNOCANCEL | MB_ICONEXCLAMATION));
    EXPECT_EQ(RecordInFile(at("live.kst")).dacLevel[1], -14.0f);
    EXPECT_TRUE(waitForBoard([](const DEVICE_DATA& d) { return d.dacLevel[1] == 0.0f; }));
    EXPECT_FALSE(dialog().HasDocument());
}

TEST_F(SettingsPanelTest, ASaveThatFailsIsSaidAndTheResetItWasToPrecedeDoesNotHappen) {
    save(at("live.kst"));
    ASSERT_EQ(depSetDACLevel(0, 2, -14.0f), DEP_ERR_NONE);
    ASSERT_TRUE(waitForBoard([](const DEVICE_DATA& d) { return d.dacLevel[1] == -14.0f; }));
    markModified();
    // Makes the write fail while the document stays open and modified.
    ASSERT_TRUE(SetFileAttributesA(at("live.kst").c_str(), FILE_ATTRIBUTE_READONLY));

    answerBoxes(IDYES);
    clickButton(CRotaryPanel::kResetId);
    // The last box is the failure message; the question whether to save came before it. Both were
    // answered IDYES.
    EXPECT_EQ(boxTexts().back(), "The settings could not be written to the file\r\n\"" + at("live.kst") + "\".");
    // Had the reset gone ahead, this level would be back at its default of 0.
    EXPECT_EQ(BoardData().dacLevel[1], -14.0f);
    EXPECT_TRUE(dialog().IsModified());
    EXPECT_EQ(dialog().DocumentName(), "live");
}

// Delete closes the document and does not remove its file. Cancel keeps it open; OK detaches it,
// and the name then disappears from the title.
TEST_F(SettingsPanelTest, DeleteAsksBeforeDiscardingChangesAndLeavesTheFileWhereItIs) {
    save(at("live.kst"));
    markModified();
    answerBoxes(IDCANCEL);
    clickButton(CRotaryPanel::kDeleteId);
    ASSERT_EQ(win32::messageBoxes().size(), 1u);
    EXPECT_EQ(win32::messageBoxes()[0].text,
              "Do you want to discard the changes you made to the\r\ndocument \"live\"?");
    EXPECT_EQ(win32::messageBoxes()[0].caption, "Discard changes?");
    EXPECT_TRUE(dialog().HasDocument());

    answerBoxes(IDOK);
    clickButton(CRotaryPanel::kDeleteId);
    EXPECT_FALSE(dialog().HasDocument());
    EXPECT_EQ(windowText(hwnd()), kTitle);
    EXPECT_TRUE(fs::exists(HostPath(at("live.kst"))));
    // Detached, the board saves under a new name again.
    win32::clearFileDialogs();
    save(at("copy.kst"));
    EXPECT_EQ(win32::fileDialogs().size(), 1u);
    EXPECT_EQ(dialog().DocumentName(), "copy");
}

// The enabled buttons in each document state.
struct ButtonsCase {
    const char* name;
    bool document;
    bool modified;
    bool saveEnabled;
    bool deleteEnabled;
};

void PrintTo(const ButtonsCase& c, std::ostream* os) { *os << c.name; }

class ButtonStateTest : public SettingsPanelTest, public ::testing::WithParamInterface<ButtonsCase> {};

TEST_P(ButtonStateTest, FollowTheCurrentBoardsDocument) {
    const ButtonsCase& c = GetParam();
    if (c.document) save(at("live.kst"));
    if (c.modified) markModified();
    // The unmodified cases skip markModified and its refresh, so the buttons are brought up to
    // date here for all of them.
    dialog().RefreshFromDevice();
    kt::win32ui::pump();
    // The Windows call returns an integer in which any nonzero value means enabled. Comparing with
    // FALSE turns it into a bool that can be matched with the expected one.
    EXPECT_EQ(::IsWindowEnabled(panelButton(CRotaryPanel::kSaveId)) != FALSE, c.saveEnabled);
    EXPECT_EQ(::IsWindowEnabled(panelButton(CRotaryPanel::kDeleteId)) != FALSE, c.deleteEnabled);
    EXPECT_TRUE(::IsWindowEnabled(panelButton(CRotaryPanel::kLoadId)));
    EXPECT_TRUE(::IsWindowEnabled(panelButton(CRotaryPanel::kResetId)));
}

INSTANTIATE_TEST_SUITE_P(States, ButtonStateTest,
                         ::testing::Values(ButtonsCase{"NoDocument", false, false, true, false},
                                           ButtonsCase{"AnUnmodifiedDocument", true, false, false, true},
                                           ButtonsCase{"AModifiedDocument", true, true, true, true}),
                         [](const ::testing::TestParamInfo<ButtonsCase>& info) { return std::string(info.param.name); });

// Unlike a load through the dialog, which asks first and shows a bare name such as "live", this
// route drops the pending changes and keeps the full path as the name. A missing file is reported
// by the return value alone, without a box.
TEST_F(SettingsPanelTest, OpenByPathReplacesModifiedSettingsWithoutAskingAndNamesTheDocumentByItsPath) {
    DEVICE_DATA record = BoardData();
    record.mixerOutputLevel[0] = -7.0f;
    ASSERT_TRUE(settings_file::WriteImage(at("dropped.kst").c_str(), settings_file::MakeImage(record)));
    save(at("live.kst"));
    markModified();

    EXPECT_TRUE(dialog().SettingsPanel().OpenByPath(at("dropped.kst").c_str()));
    EXPECT_TRUE(waitForBoard([](const DEVICE_DATA& d) { return d.mixerOutputLevel[0] == -7.0f; }));
    EXPECT_TRUE(win32::messageBoxes().empty());
    EXPECT_EQ(dialog().DocumentName(), at("dropped.kst"));
    EXPECT_FALSE(dialog().IsModified());
    EXPECT_FALSE(dialog().SettingsPanel().OpenByPath(at("missing.kst").c_str()));
    EXPECT_TRUE(win32::messageBoxes().empty());
}

// The result tells the caller how to go on: IDNO with nothing to save, IDYES after a successful
// save, IDCANCEL when the save failed.
TEST_F(SettingsPanelTest, TheQuestionBeforeQuittingSavesOnYesAndAFailedSaveAnswersCancel) {
    save(at("live.kst"));
    EXPECT_EQ(dialog().SettingsPanel().AskSaveBeforeQuit(), IDNO);  // nothing to save: no question
    EXPECT_TRUE(win32::messageBoxes().empty());

    ASSERT_EQ(depSetDACLevel(0, 4, -3.0f), DEP_ERR_NONE);
    ASSERT_TRUE(waitForBoard([](const DEVICE_DATA& d) { return d.dacLevel[3] == -3.0f; }));
    markModified();
    answerBoxes(IDYES);
    EXPECT_EQ(dialog().SettingsPanel().AskSaveBeforeQuit(), IDYES);
    ASSERT_EQ(win32::messageBoxes().size(), 1u);
    EXPECT_EQ(win32::messageBoxes()[0].caption, "Save changes before quitting?");
    EXPECT_EQ(RecordInFile(at("live.kst")).dacLevel[3], -3.0f);

    // The successful save cleared the mark, and without it the next call would return IDNO without
    // trying to write.
    markModified();
    ASSERT_TRUE(SetFileAttributesA(at("live.kst").c_str(), FILE_ATTRIBUTE_READONLY));
    // The box is still answered IDYES, so the IDCANCEL comes from the failed write. It keeps the
    // unsaved changes from being lost by quitting.
    EXPECT_EQ(dialog().SettingsPanel().AskSaveBeforeQuit(), IDCANCEL);
    EXPECT_TRUE(dialog().IsModified());
}

TEST_F(SettingsPanelTest, TheFourButtonsStandInTwoRowsUnderTheTitleAndADisabledOneSinks) {
    HWND panel = control(IDC_SETTINGS_PANEL);
    RECT client{};
    ::GetClientRect(panel, &client);
    EXPECT_EQ(client.right, 108);
    EXPECT_EQ(client.bottom, 50);
    // Positions are in the panel's client coordinates. Each button is 32 by 12, for example 20 to
    // 52 and 18 to 30; columns are 36 apart and rows 14.
    const struct {
        UINT id;
        RECT rect;
        const char* caption;
    } places[] = {{CRotaryPanel::kLoadId, {20, 18, 52, 30}, "load"}, {CRotaryPanel::kSaveId, {56, 18, 88, 30}, "save"},
                  {CRotaryPanel::kResetId, {20, 32, 52, 44}, "reset"}, {CRotaryPanel::kDeleteId, {56, 32, 88, 44}, "delete"}};
    for (const auto& place : places) {
        // Filled in screen coordinates, then converted to the panel's by treating the rectangle as
        // two points.
        RECT rect{};
        ::GetWindowRect(panelButton(place.id), &rect);
        ::MapWindowPoints(nullptr, panel, reinterpret_cast<POINT*>(&rect), 2);
        EXPECT_TRUE(::EqualRect(&rect, &place.rect)) << place.caption << " at " << rect.left << "," << rect.top;
        EXPECT_EQ(windowText(panelButton(place.id)), place.caption);
    }
    // No document: "delete" is disabled and drawn on a darker face than the others.
    const QImage image = kt::win32ui::grab(panel);
    // The enlarged copy is for looking at; the pixel checks below use the image at its original
    // size.
    image.scaled(image.width() * 4, image.height() * 4).save(
        QString::fromStdString(std::string(KT_SCREENSHOT_DIR) + "/settings_panel_x4.png"));
    // Both samples lie two pixels in from a button's top left corner: (22, 20) for the one at (20,
    // 18) and (58, 34) for the one at (56, 32).
    EXPECT_EQ(pixelAt(image, 22, 20), RGB(0xB5, 0xB5, 0xB5));  // load
    EXPECT_EQ(pixelAt(image, 58, 34), RGB(0x64, 0x64, 0x64));  // delete
    saveGrab("settings_panel_main_window");
}

class SettingsWithoutBoardTest : public SettingsPanelTest {
protected:
    SettingsWithoutBoardTest() : SettingsPanelTest({}) {}
};

TEST_F(SettingsWithoutBoardTest, TheFilesStillSaveAndLoadAndResetAsksAndChangesNothing) {
    save(at("empty.kst"));
    EXPECT_EQ(HostBytes(at("empty.kst")).size(), 360u);
    EXPECT_EQ(dialog().DocumentName(), "empty");
    // The document is unmodified, so it closes without a question. The box count further down
    // relies on that: the single box is the one from Reset.
    clickButton(CRotaryPanel::kDeleteId);
    load(at("empty.kst"));
    EXPECT_EQ(dialog().DocumentName(), "empty");
    answerBoxes(IDOK);
    clickButton(CRotaryPanel::kResetId);
    EXPECT_EQ(win32::messageBoxes().size(), 1u);
    EXPECT_FALSE(dialog().HasDocument());
    EXPECT_TRUE(::IsWindow(hwnd()));
}

class SettingsOnTwoBoardsTest : public SettingsPanelTest {
protected:
    SettingsOnTwoBoardsTest() : SettingsPanelTest({BoardModel::Kestrel, BoardModel::Kestrel}) {}
    // Takes the index from 0, as the driver does. The assertion matters because saves and the
    // modified mark apply to whichever board is current.
    void selectBoard(int n) {
        static constexpr int kSelectors[] = {IDC_SELECT_DEVICE_1, IDC_SELECT_DEVICE_2};
        clickControl(kSelectors[n]);
        ASSERT_EQ(dialog().CurrentDevice(), n);
    }
};

// Both boards change before either is saved again, and the second is saved first. A document or
// record taken from the wrong board would put -11 where -21 belongs, or the reverse.
TEST_F(SettingsOnTwoBoardsTest, EachBoardSavesToItsOwnDocument) {
    ASSERT_EQ(depSetDACLevel(0, 1, -10.0f), DEP_ERR_NONE);
    ASSERT_EQ(depSetDACLevel(1, 1, -20.0f), DEP_ERR_NONE);
    save(at("first.kst"));
    selectBoard(1);
    EXPECT_EQ(windowText(hwnd()), kTitle);  // the second board has no document yet
    save(at("second.kst"));

    ASSERT_EQ(depSetDACLevel(0, 1, -11.0f), DEP_ERR_NONE);
    ASSERT_EQ(depSetDACLevel(1, 1, -21.0f), DEP_ERR_NONE);
    // Asks the driver about both boards, since waitForBoard looks at the current one only.
    ASSERT_TRUE(pumpUntil([] { return BoardData(0).dacLevel[0] == -11.0f && BoardData(1).dacLevel[0] == -21.0f; }));
    win32::clearFileDialogs();
    markModified();
    clickButton(CRotaryPanel::kSaveId);  // board 2
    selectBoard(0);
    EXPECT_EQ(windowText(hwnd()), std::string(kTitle) + " - first");
    // The mark set earlier went to the other board, so this one needs its own before its Save
    // button is enabled.
    markModified();
    clickButton(CRotaryPanel::kSaveId);  // board 1
    EXPECT_TRUE(win32::fileDialogs().empty());
    EXPECT_EQ(RecordInFile(at("first.kst")).dacLevel[0], -11.0f);
    EXPECT_EQ(RecordInFile(at("second.kst")).dacLevel[0], -21.0f);
}

}  // namespace
}  // namespace cpl_test

// The application and the main window's life around it: one copy at a time, the settings files'
// type, the window layout kept in the profile, the closing questions, the command line, dropped
// files and the device notifications.
#include "cpl_fixture.h"

#include <ksmedia.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "app/orca_cpl_app.h"
#include "settings/rotary_panel.h"
#include "settings/settings_file.h"
#include "win32/registry_binding.h"
#include "win32/shell_requests.h"

namespace cpl_test {
namespace {

// The application with its window shown modeless, so the test can look at it while it runs.
class WatchedApp : public COrcaCplApp {
public:
    // Called once the window is up. It may close or destroy the dialog itself; when left empty,
    // the window just opens and closes.
    std::function<void(COrcaDialog&)> whileShown;
    // Tells whether InitInstance got as far as the main window, which its return value does not
    // show.
    int runs = 0;

protected:
    // Create returns at once, unlike a modal run, so the callback gets control while the window
    // exists. The dialog is gone when this returns, so tests must copy what they need inside the
    // callback.
    void RunMainWindow(COrcaDialog& dialog) override
    {
        ++runs;
        ASSERT_TRUE(dialog.Create(COrcaDialog::kTemplateId));
        dialog.ShowWindow(SW_SHOW);
        kt::win32ui::pump();
        if (whileShown)
            whileShown(dialog);
        // The callback may already have destroyed the window, which leaves m_hWnd null.
        if (dialog.m_hWnd)
            dialog.DestroyWindow();
        kt::win32ui::pump();
    }
};

// A registry value as text (REG_SZ, REG_EXPAND_SZ) or number (REG_DWORD); empty when missing.
struct RegValue {
    DWORD type = REG_NONE;
    std::string text;
    DWORD number = 0;
    bool found = false;
};
// A null name reads the key's default value. REG_EXPAND_SZ text comes back with its variables
// unexpanded, so tests compare strings such as "%SystemRoot%\\..." literally.
RegValue readValue(HKEY root, const char* path, const char* name)
{
    RegValue value;
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return value;
    // Zeroed, so that text stored without its terminator still ends. A value longer than 512 bytes
    // makes the query fail and is reported as not found.
    char data[512] = {};
    DWORD size = sizeof data;
    if (RegQueryValueExA(key, name, nullptr, &value.type, reinterpret_cast<LPBYTE>(data), &size) == ERROR_SUCCESS) {
        value.found = true;
        if (value.type == REG_DWORD)
            std::memcpy(&value.number, data, sizeof value.number);
        else
            value.text = data;
    }
    RegCloseKey(key);
    return value;
}
// Creates the key when it is missing; a null name sets its default value. For text the size is in
// bytes and has to count the terminating zero.
void writeValue(HKEY root, const char* path, const char* name, DWORD type, const void* data, DWORD size)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
}
void writeNumber(const char* name, int value)
{
    // Negative positions keep their bit pattern: -632 is stored as 4294966664, and it counts as
    // -632 again once read back as a signed int.
    const DWORD data = static_cast<DWORD>(value);
    writeValue(HKEY_CURRENT_USER, "Software\\Varnock\\kestrelcpl\\WindowLayout", name, REG_DWORD, &data, sizeof data);
}
RegValue layoutValue(const char* name)
{
    return readValue(HKEY_CURRENT_USER, "Software\\Varnock\\kestrelcpl\\WindowLayout", name);
}

class AppTest : public CplTest {
protected:
    explicit AppTest(std::vector<BoardModel> boards = {BoardModel::Kestrel}) : CplTest(std::move(boards), false) {}
    void SetUp() override
    {
        CplTest::SetUp();
        // Named objects of this test alone (tests run in parallel processes).
        objects_ = drive() / "objects";
        ::setenv("KESTREL_OBJECT_DIR", objects_.c_str(), 1);
        kt::win32ui::clearShellRequests();
    }
    void TearDown() override
    {
        // Undone here and not in the test that switches it off, so that a test which stops early
        // cannot leave the classes read-only for the next one.
        win32::setClassesRootWritable(true);
        CplTest::TearDown();
        ::unsetenv("KESTREL_OBJECT_DIR");
    }
    // A settings file on drive C: with the board's current settings and a sample rate of `rate`.
    std::string writeSettingsFile(const char* name, int rate)
    {
        // Starts from the board's present record and changes the rate alone, so opening the file
        // alters no other setting.
        DEVICE_DATA record{};
        depOpenDevices();
        depGetDeviceData(0, &record);
        depCloseDevices();
        record.sampleRate = rate;
        std::filesystem::create_directories(drive() / "Mixes");
        // The program sees this folder as C:\Mixes, while the line above creates it through the
        // host path from drive().
        const std::string path = std::string("C:\\Mixes\\") + name;
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(settings_file::WriteImage(path.c_str(), settings_file::MakeImage(record)));
        return path;
    }
    // Asks the driver and not the dialog, so the result shows what really reached the board.
    int boardRate()
    {
        DEVICE_DATA data{};
        depOpenDevices();
        depGetDeviceData(0, &data);
        depCloseDevices();
        return data.sampleRate;
    }

    std::filesystem::path objects_;
};

TEST_F(AppTest, ASecondCopyEndsSilentlyWhileTheFirstRuns)
{
    // The test plays the first copy by holding the mutex under the application's name.
    HANDLE first = CreateMutexA(nullptr, FALSE, COrcaCplApp::kMutexName);
    ASSERT_NE(first, nullptr);
    // Shows that the name was free before; if something else held it, the second copy would end
    // for the wrong reason.
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    {
        WatchedApp second;
        EXPECT_FALSE(second.InitInstance());
        EXPECT_EQ(second.runs, 0);
    }
    EXPECT_TRUE(win32::messageBoxes().empty());
    // Closing the last handle destroys the mutex and frees the name.
    CloseHandle(first);
    // With the first copy gone the next one runs.
    WatchedApp next;
    // InitInstance returns false after a normal run as well as for a refused copy, so the run
    // count is what tells the two apart.
    EXPECT_FALSE(next.InitInstance());
    EXPECT_EQ(next.runs, 1);
}

TEST_F(AppTest, TheRunningCopyHoldsItsMutexUntilItEnds)
{
    WatchedApp app;
    app.whileShown = [](COrcaDialog&) {
        // CreateMutex succeeds on an existing name too; the last error is what tells the cases
        // apart, so it is read before any other call can change it.
        HANDLE probe = CreateMutexA(nullptr, FALSE, COrcaCplApp::kMutexName);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
        CloseHandle(probe);
    };
    app.InitInstance();
    // Called by hand because no framework loop runs here to do it; the check below expects the
    // name to be free afterwards.
    app.ExitInstance();
    HANDLE after = CreateMutexA(nullptr, FALSE, COrcaCplApp::kMutexName);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(after);
}

TEST_F(AppTest, StartingRegistersTheSettingsFileType)
{
    WatchedApp app;
    std::string registryKey;
    // The key may be null, and a std::string must not be built from a null pointer.
    app.whileShown = [&](COrcaDialog&) { registryKey = app.m_pszRegistryKey ? app.m_pszRegistryKey : ""; };
    app.InitInstance();
    EXPECT_EQ(registryKey, "Varnock");
    EXPECT_EQ(std::string(app.m_pszProfileName), "kestrelcpl");
    const RegValue name = readValue(HKEY_CLASSES_ROOT, "Varnock.KestrelCPL.1", nullptr);
    EXPECT_EQ(name.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(name.text, "Varnock Kestrel Control Panel");
    const RegValue icon = readValue(HKEY_CLASSES_ROOT, "Varnock.KestrelCPL.1\\DefaultIcon", nullptr);
    EXPECT_EQ(icon.type, static_cast<DWORD>(REG_EXPAND_SZ));
    EXPECT_EQ(icon.text, "%SystemRoot%\\System32\\kestrelcpl.exe,2");
    const RegValue command = readValue(HKEY_CLASSES_ROOT, "Varnock.KestrelCPL.1\\shell\\open\\command", nullptr);
    EXPECT_EQ(command.type, static_cast<DWORD>(REG_EXPAND_SZ));
    EXPECT_EQ(command.text, "kestrelcpl.exe %1");
    const RegValue extension = readValue(HKEY_CLASSES_ROOT, ".kst", nullptr);
    EXPECT_EQ(extension.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(extension.text, "Varnock.KestrelCPL.1");
    const auto changes = win32::shellChanges();
    // Exactly one announcement is expected, and the lines below index it.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].event, SHCNE_ASSOCCHANGED);
    EXPECT_EQ(changes[0].flags, static_cast<unsigned>(SHCNF_IDLIST));
    EXPECT_FALSE(changes[0].items);
}

TEST_F(AppTest, AnExistingKstAssociationIsLeftAlone)
{
    const char other[] = "Other.Mixer.1";
    writeValue(HKEY_CLASSES_ROOT, ".kst", nullptr, REG_SZ, other, sizeof other);
    WatchedApp app;
    app.InitInstance();
    EXPECT_EQ(readValue(HKEY_CLASSES_ROOT, ".kst", nullptr).text, "Other.Mixer.1");
    // The extension was not changed, so there is nothing to tell the shell.
    EXPECT_TRUE(win32::shellChanges().empty());
    // The type itself is still written.
    EXPECT_EQ(readValue(HKEY_CLASSES_ROOT, "Varnock.KestrelCPL.1", nullptr).text, "Varnock Kestrel Control Panel");
}

TEST_F(AppTest, WithoutWriteAccessToTheClassesTheProgramStillRuns)
{
    win32::setClassesRootWritable(false);
    WatchedApp app;
    app.InitInstance();
    // The refused writes must not keep the window from opening; below, neither key exists and no
    // change is announced.
    EXPECT_EQ(app.runs, 1);
    EXPECT_FALSE(readValue(HKEY_CLASSES_ROOT, "Varnock.KestrelCPL.1", nullptr).found);
    EXPECT_FALSE(readValue(HKEY_CLASSES_ROOT, ".kst", nullptr).found);
    EXPECT_TRUE(win32::shellChanges().empty());
}

// ---- the layout in the profile -------------------------------------------------------------

TEST_F(AppTest, ClosingWritesTheEdgesAndThePane)
{
    WatchedApp app;
    app.whileShown = [](COrcaDialog& dialog) {
        // Position plus size gives the stored edges: 40 + 663 = 703 and 30 + 418 = 448. The values
        // named x_size and y_size therefore hold positions, not a width and a height.
        dialog.MoveWindow(40, 30, 663, 418);
        dialog.Tab().SelectPage(1);
        dialog.SendMessage(WM_CLOSE);
    };
    app.InitInstance();
    EXPECT_EQ(layoutValue("x_orig").number, 40u);
    EXPECT_EQ(layoutValue("y_orig").number, 30u);
    EXPECT_EQ(layoutValue("x_size").number, 703u);  // the right edge
    EXPECT_EQ(layoutValue("y_size").number, 448u);  // the bottom edge
    EXPECT_EQ(layoutValue("pane").number, 1u);
    EXPECT_EQ(layoutValue("pane").type, static_cast<DWORD>(REG_DWORD));
}

TEST_F(AppTest, AMinimizedWindowWritesOnlyThePane)
{
    WatchedApp app;
    app.whileShown = [](COrcaDialog& dialog) {
        dialog.ShowWindow(SW_MINIMIZE);
        dialog.SendMessage(WM_CLOSE);
    };
    app.InitInstance();
    // Missing values show that the edges were skipped altogether, not written with the position of
    // the minimized window.
    EXPECT_FALSE(layoutValue("x_orig").found);
    EXPECT_FALSE(layoutValue("x_size").found);
    EXPECT_TRUE(layoutValue("pane").found);
}

struct StoredLayout {
    const char* name;
    // Edges in desktop coordinates, as the profile stores them; left and top may be negative.
    int left, top, right, bottom;
    bool used;  // the stored rectangle is taken (more than 30 pixels of it on the desktop)
};

class StoredLayoutTest : public AppTest, public ::testing::WithParamInterface<StoredLayout> {};

TEST_P(StoredLayoutTest, TheStoredRectangleIsUsedOnlyWhenEnoughOfItIsOnTheDesktop)
{
    const StoredLayout& stored = GetParam();
    writeNumber("x_orig", stored.left);
    writeNumber("y_orig", stored.top);
    writeNumber("x_size", stored.right);
    writeNumber("y_size", stored.bottom);
    writeNumber("pane", 1);
    RECT desktop{};
    ASSERT_TRUE(::GetWindowRect(::GetDesktopWindow(), &desktop));
    ASSERT_GE(desktop.right, 640);  // the cases assume a desktop of at least 640 x 480
    ASSERT_GE(desktop.bottom, 480);
    WatchedApp app;
    // Filled inside the callback, because the window no longer exists when InitInstance returns.
    RECT shown{};
    int pane = -1;
    app.whileShown = [&](COrcaDialog& dialog) {
        dialog.GetWindowRect(&shown);
        pane = dialog.Tab().GetCurSel();
    };
    app.InitInstance();
    if (stored.used) {
        EXPECT_EQ(shown.left, stored.left);
        EXPECT_EQ(shown.top, stored.top);
    } else {
        // A rejected rectangle is dropped as a whole: the window goes to the corner of the
        // desktop, not to the nearest visible place.
        EXPECT_EQ(shown.left, 0);
        EXPECT_EQ(shown.top, 0);
    }
    // The size limits apply to whatever is chosen.
    EXPECT_EQ(shown.bottom - shown.top, 418);
    // The pane is restored even when the rectangle is rejected.
    EXPECT_EQ(pane, 1);
}

// The limit is tested from both sides: a right edge at 31 leaves 31 pixels on the desktop and is
// taken, one at 30 is not, and a bottom edge at 30 fails likewise. The last case needs a desktop
// no wider than 5030 pixels.
INSTANTIATE_TEST_SUITE_P(Rectangles, StoredLayoutTest,
                         ::testing::Values(StoredLayout{"OnTheDesktop", 20, 10, 683, 428, true},
                                           StoredLayout{"ThirtyOnePixelsInFromTheLeft", -632, 10, 31, 428, true},
                                           StoredLayout{"ThirtyPixelsInFromTheLeft", -633, 10, 30, 428, false},
                                           StoredLayout{"ThirtyPixelsDownFromTheTop", 20, -388, 683, 30, false},
                                           StoredLayout{"FarOffToTheRight", 5000, 10, 5663, 428, false}),
                         [](const ::testing::TestParamInfo<StoredLayout>& info) { return std::string(info.param.name); });

// ---- closing with unsaved documents -----------------------------------------------------------

class ClosingTest : public AppTest {
protected:
    // Two boards, so that closing has to look beyond the one on show.
    ClosingTest() : AppTest({BoardModel::Kestrel, BoardModel::Kestrel}) {}
};

TEST_F(ClosingTest, CancelKeepsTheWindowOpenWithTheBoardWhoseDocumentIsModified)
{
    std::vector<std::string> captions;
    win32::setMessageBoxResponder([&](const win32::MessageBoxRecord& box) {
        captions.push_back(box.caption);
        return IDCANCEL;
    });
    WatchedApp app;
    bool open = false;
    int current = -1;
    bool secondChecked = false;
    bool metersMove = false;
    app.whileShown = [&](COrcaDialog& dialog) {
        dialog.OpenDocument("first");  // open, not modified: no question
        ::SendMessageA(dialog.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_SELECT_DEVICE_2, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(dialog.m_hWnd, IDC_SELECT_DEVICE_2)));
        // Opened while the second board is selected, so the modified document belongs to that
        // board. The test then goes back to the first board, whose document is unmodified, before
        // it closes the window.
        dialog.OpenDocument("second");
        dialog.SetModified(true);
        ::SendMessageA(dialog.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_SELECT_DEVICE_1, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(dialog.m_hWnd, IDC_SELECT_DEVICE_1)));
        dialog.SendMessage(WM_CLOSE);
        kt::win32ui::pump();
        open = dialog.m_hWnd && ::IsWindowVisible(dialog.m_hWnd);
        current = dialog.CurrentDevice();
        secondChecked = ::SendMessageA(::GetDlgItem(dialog.m_hWnd, IDC_SELECT_DEVICE_2), BM_GETCHECK, 0, 0) == BST_CHECKED;
        metersMove = dialog.MeterThreadRunning();
    };
    app.InitInstance();
    // One question for two open documents: the unmodified one is passed over.
    EXPECT_EQ(captions, std::vector<std::string>{"Save changes before quitting?"});
    EXPECT_TRUE(open);
    // Devices count from zero, so the cancelled close has moved from the first board to the
    // second, the one with unsaved changes.
    EXPECT_EQ(current, 1);
    EXPECT_TRUE(secondChecked);
    EXPECT_TRUE(metersMove);
}

TEST_F(ClosingTest, NoClosesTheWindowAndCloseControlPanelClosesItWhateverTheAnswer)
{
    for (int answer : {IDNO, IDCANCEL}) {
        // The count checked at the end of each round must not include the box from the round
        // before.
        win32::clearMessageBoxes();
        win32::setMessageBoxResponder([&](const win32::MessageBoxRecord&) { return answer; });
        WatchedApp app;
        bool closedByClose = false, destroyed = false;
        app.whileShown = [&](COrcaDialog& dialog) {
            dialog.OpenDocument("studio");
            dialog.SetModified(true);
            if (answer == IDNO) {
                dialog.SendMessage(WM_CLOSE);
                kt::win32ui::pump();
                // Tests visibility and not the handle, since ending a dialog hides its window
                // without destroying it; WatchedApp destroys it afterwards.
                closedByClose = !::IsWindowVisible(dialog.m_hWnd);
            } else {
                // This message closes the window even though the answer is Cancel. The question is
                // still asked, as the count of one box below shows.
                dialog.SendMessage(COrcaDialog::CloseControlPanelMessage());
                destroyed = dialog.m_hWnd == nullptr;
            }
        };
        app.InitInstance();
        // Gives up the mutex, so that the next round's application is not taken for a second copy.
        app.ExitInstance();
        EXPECT_EQ(win32::messageBoxes().size(), 1u) << "answer " << answer;
        if (answer == IDNO)
            EXPECT_TRUE(closedByClose);
        else
            EXPECT_TRUE(destroyed);
    }
}

// ---- files from the command line and from drops -----------------------------------------------

TEST_F(AppTest, AQuotedPathOnTheCommandLineOpensThatFile)
{
    const std::string path = writeSettingsFile("live.kst", 48000);
    const std::string quoted = "\"" + path + "\"";
    WatchedApp app;
    // Just a pointer is stored, so the quoted string has to outlive the run. The document name is
    // expected without the quotes.
    app.m_lpCmdLine = quoted.c_str();
    std::string document;
    app.whileShown = [&](COrcaDialog& dialog) { document = dialog.HasDocument() ? std::string(dialog.DocumentName()) : ""; };
    app.InitInstance();
    EXPECT_EQ(document, path);
    EXPECT_EQ(boardRate(), 48000);
}

TEST_F(AppTest, ACommandLineBeginningWithSlashCOpensNothing)
{
    // The file exists and could be opened, so an empty result comes from the "/c" and not from a
    // missing file.
    writeSettingsFile("live.kst", 48000);
    const int before = boardRate();
    for (const char* line : {"/c", "/c C:\\Mixes\\live.kst"}) {
        WatchedApp app;
        app.m_lpCmdLine = line;
        // Starts as true, so the test also fails if the window is never shown and the callback
        // does not run.
        bool document = true;
        app.whileShown = [&](COrcaDialog& dialog) { document = dialog.HasDocument(); };
        app.InitInstance();
        app.ExitInstance();
        EXPECT_FALSE(document) << line;
        EXPECT_EQ(boardRate(), before) << line;
    }
}

class DropTest : public CplTest {};

TEST_F(DropTest, DroppedFilesOpenInTheirOrder)
{
    // Both files share this record except for the rate, so a final rate of 96000 shows that b.kst
    // was opened last.
    DEVICE_DATA record = dialog().Data();
    std::filesystem::create_directories(drive() / "Mixes");
    record.sampleRate = 48000;
    ASSERT_TRUE(settings_file::WriteImage("C:\\Mixes\\a.kst", settings_file::MakeImage(record)));
    record.sampleRate = 96000;
    ASSERT_TRUE(settings_file::WriteImage("C:\\Mixes\\b.kst", settings_file::MakeImage(record)));
    // The files land on a child button and not on the main window itself, and the second path is
    // in quotes, which must be gone from the document name.
    ASSERT_TRUE(kt::win32ui::dropFiles(control(IDC_WEB_BUTTON), {"C:\\Mixes\\a.kst", "\"C:\\Mixes\\b.kst\""}));
    kt::win32ui::pump();
    EXPECT_EQ(std::string(dialog().DocumentName()), "C:\\Mixes\\b.kst");
    EXPECT_EQ(dialog().Data().sampleRate, 96000);
    EXPECT_EQ(std::string(dialog().SettingsPanel().DocumentPath(0)), "C:\\Mixes\\b.kst");
}

TEST_F(DropTest, TheWindowAsksForTopologyInterfaceNotifications)
{
    int found = 0;
    // Each match adds 1, so a second registration of the same class for this window would fail the
    // test as well as a missing one.
    for (const auto& registration : kt::win32ui::deviceNotifications())
        found += registration.window == hwnd() && std::memcmp(&registration.interfaceClass, &KSCATEGORY_TOPOLOGY, sizeof(GUID)) == 0;
    EXPECT_EQ(found, 1);
    // Destroying the window must also withdraw its registration, which leaves the list empty.
    DestroyMainWindow();
    EXPECT_TRUE(kt::win32ui::deviceNotifications().empty());
}

}  // namespace
}  // namespace cpl_test

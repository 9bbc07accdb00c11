// The hardware page in the real main window: a person's clicks on its panels, what the driver got
// (read back through the library, and the requests on the wire), and what the page then shows.
#include <cstring>

#include "app/main_window_ids.h"
#include "base_tab_ctrl.h"
#include "cpl_fixture.h"
#include "hardware_rig.h"
#include "pages/orca_hardware_page.h"
#include "protocol/control_protocol.h"

namespace cpl_test {
namespace {


std::string text(const CTextCtrl& c) { return c.GetText().str(); }
// Reads the window's own visible style. IsWindowVisible also asks that the parents show, so it
// would report every row of a hidden panel as hidden. The model layout cases count rows even where
// the panels themselves are not shown.
bool shownByItself(const CWnd& w) { return (w.GetStyle() & WS_VISIBLE) != 0; }
// Parameterised cases are named, and printed, by their name.
template <class Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    // gtest builds the test's name from this, so the names in one suite must be unique and made of
    // plain letters and digits.
    return info.param.name;
}

// Brings the hardware page to the front before each test body. Most tests then follow one path: a
// click on a control, a refresh, and a check of the request on the wire, of the driver's value
// read through the library, and of what the control shows.
class HardwarePageTest : public CplTest {
protected:
    explicit HardwarePageTest(std::vector<BoardModel> boards = {BoardModel::Kestrel}) : CplTest(std::move(boards)) {}

    void SetUp() override
    {
        CplTest::SetUp();
        // A fatal assertion in the base SetUp leaves just that function. Without this check the
        // code below would go on to use a main window that may not have been created.
        if (HasFatalFailure())
            return;
        selectHardwareTab();
        // page() dereferences the same cast unchecked. When this assertion fails, gtest skips the
        // test body, so no test reaches page() with another page in front.
        ASSERT_NE(dynamic_cast<COrcaHardwarePage*>(dialog().Tab().CurrentPage()), nullptr);
    }

    // The tab captioned "hardware" (the fourth once every page is there).
    int hardwareTab()
    {
        // Looks the tab up by its caption, because its index depends on which pages the main
        // window has added. Gives -1 when no caption matches, which selectHardwareTab turns into a
        // failure.
        CEnTabCtrl& tab = dialog().Tab();
        for (int i = 0; i < tab.GetItemCount(); ++i) {
            char caption[32] = {};
            TCITEM item{};
            item.mask = TCIF_TEXT;
            item.pszText = caption;
            item.cchTextMax = sizeof caption;
            if (tab.GetItem(i, &item) && std::string(caption) == "hardware")
                return i;
        }
        return -1;
    }
    // Goes through a mouse click on the tab and then reads the selection back, so the page change
    // itself is tested too. A failed assertion here ends this helper but not its caller.
    void selectHardwareTab()
    {
        const int index = hardwareTab();
        ASSERT_GE(index, 0) << "no hardware tab";
        selectTab(index);
        ASSERT_EQ(selectedTab(), index);
    }
    // Looks the page up anew on each call, so it stays right after the main window has been
    // destroyed and created again. The hardware page must be the current one, or the cast gives
    // null.
    COrcaHardwarePage& page() { return *dynamic_cast<COrcaHardwarePage*>(dialog().Tab().CurrentPage()); }
    static DEVICE_DATA driverData()
    {
        // Asks the library about board 0, not the page, so a test can tell what the driver holds
        // from what the controls show. A failed read is recorded and leaves the zeroed record to
        // be returned.
        DEVICE_DATA data{};
        EXPECT_EQ(depGetDeviceData(0, &data), DEP_ERR_NONE);
        return data;
    }
    // What the main window does when the library reports a change; the tests do not wait for
    // the notification, which does not come when the driver keeps a value.
    void refresh()
    {
        dialog().RefreshFromDevice();
        kt::win32ui::pump();
    }
    void clickChild(CWnd& panel, UINT id)
    {
        // GetDlgItem searches the direct children, so the panel that owns the control has to be
        // passed, not the page. When the id is not found the failure is fatal for this helper, yet
        // the calling test runs on to its own checks.
        HWND child = ::GetDlgItem(panel.m_hWnd, static_cast<int>(id));
        ASSERT_NE(child, nullptr) << "no control " << id;
        click(child);
    }
    // Opens the list with a click and clicks its row `index`, as a person chooses an item.
    void choose(CComboBox& combo, int index)
    {
        // The first click lands near the combo box's top left corner and opens the list, which the
        // loop below then looks for. The visibility test passes over closed lists, and the user
        // data passes over a list that belongs to another combo box.
        click(combo.m_hWnd, QPoint(10, 8));
        HWND list = nullptr;
        // The open list is a child of the main window that names its combo box in its user data.
        for (HWND w = ::GetWindow(hwnd(), GW_CHILD); w && !list; w = ::GetWindow(w, GW_HWNDNEXT))
            if (::IsWindowVisible(w) && ::GetWindowLongPtrA(w, GWLP_USERDATA) == reinterpret_cast<LONG_PTR>(combo.m_hWnd))
                list = w;
        ASSERT_NE(list, nullptr) << "the list did not open";
        // Aims at the middle of the row, counted from the top of the list. With rows 16 pixels
        // high, index 2 is clicked at y = 16 * 2 + 8 = 40. The row must therefore be in view
        // without scrolling.
        const int row = static_cast<int>(combo.SendMessage(CB_GETITEMHEIGHT));
        click(list, QPoint(10, row * index + row / 2));
    }

    // The order comes from the language: the base class, whose machine boots in its constructor,
    // is built before this member, and SetUp creates the window after all constructors have run.
    // On the way out this member goes before the machine does.
    WatchedWire wire_;  // installed after the machine, before the main window opens the boards
};

// --- sample rate and buffer size -----------------------------------------------------------------

struct StepCase {
    // One press of a step button. The request carries a direction, 1 or -1, and not the new value;
    // the driver picks the neighbour. From 44100 a sent 1 ends at 48000, while from 96000 the same
    // 1 leaves 96000.
    const char* name;
    UINT button;
    bool rate;  // the rate row, else the buffer row
    std::int32_t start;
    std::int32_t sent;
    std::int32_t result;
};
// gtest finds this overload by the argument's type. Without it a failing case would be printed as
// the raw bytes of the struct.
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class StepButtonTest : public HardwarePageTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(StepButtonTest, AsksTheDriverForTheNeighbouringValueAndShowsWhatItKept)
{
    const StepCase& c = GetParam();
    // The starting value is set through the library, so the case does not depend on the board's
    // default or on other buttons.
    if (c.rate)
        ASSERT_EQ(depSetSampleRate(0, c.start), DEP_ERR_NONE);
    else
        ASSERT_EQ(depSetBufferSize(0, c.start), DEP_ERR_NONE);
    // The board needs a document that counts as unchanged, or the check of IsModified at the end
    // would hold without the click having done anything.
    dialog().OpenDocument("steps.kst");
    ASSERT_FALSE(dialog().IsModified());
    // Drops the request that set the starting value. What is recorded from here on comes from the
    // click.
    wire_.clear();
    clickChild(page().SampleSettings(), c.button);
    refresh();

    const std::uint32_t property = c.rate ? protocol::SampleRate : protocol::BufferSize;
    // Compares the whole list, so a click that sent its step twice fails as well as one that sent
    // the wrong direction.
    EXPECT_EQ(wire_.setValues(property), std::vector<std::int32_t>{c.sent});
    const DEVICE_DATA data = driverData();
    // The driver and the text are checked apart: the first shows that the step was carried out,
    // the second that the page took over the result.
    EXPECT_EQ(c.rate ? data.sampleRate : data.bufferSize, c.result);
    const CTextCtrl& shown = c.rate ? page().SampleSettings().RateValue() : page().SampleSettings().BufferValue();
    EXPECT_EQ(text(shown), std::to_string(c.result));
    EXPECT_TRUE(dialog().IsModified());  // the step marks the board's document changed, kept or not
}

// Each row is stepped up and down from a middle value and then pushed against both ends of its
// range. At an end the step is still sent; it is the driver that keeps the value, so sent stays 1
// or -1 while start and result are equal.
INSTANTIATE_TEST_SUITE_P(
    Steps, StepButtonTest,
    ::testing::Values(StepCase{"RateUpFrom44100Gives48000", CSampleSettings::kRateUpId, true, 44100, 1, 48000},
                      StepCase{"RateDownFrom44100Gives32000", CSampleSettings::kRateDownId, true, 44100, -1, 32000},
                      StepCase{"RateUpAtTheKestrelsHighestRateKeeps96000", CSampleSettings::kRateUpId, true, 96000, 1, 96000},
                      StepCase{"RateDownAtTheLowestRateKeeps8000", CSampleSettings::kRateDownId, true, 8000, -1, 8000},
                      StepCase{"BufferUpFrom256Gives384", CSampleSettings::kBufferUpId, false, 256, 1, 384},
                      StepCase{"BufferDownFrom256Gives128", CSampleSettings::kBufferDownId, false, 256, -1, 128},
                      StepCase{"BufferUpAt4096Keeps4096", CSampleSettings::kBufferUpId, false, 4096, 1, 4096},
                      StepCase{"BufferDownAt64Keeps64", CSampleSettings::kBufferDownId, false, 64, -1, 64}),
    caseName<StepCase>);

// --- sync source ---------------------------------------------------------------------------------

TEST_F(HardwarePageTest, ASyncSourceLedSelectsItsClockAndTheDriversChoiceIsTheOneLit)
{
    // The buttons have consecutive ids, and a row's offset from the first id is also the value
    // that is sent: the second row, kFirstButtonId + 1, sends 1 and the first row sends 0.
    CSyncSource& sync = page().SyncSource();
    clickChild(sync, CSyncSource::kFirstButtonId + 1);
    refresh();
    EXPECT_EQ(wire_.setValues(protocol::SyncSource), std::vector<std::int32_t>{1});
    EXPECT_EQ(driverData().syncSource, 1);
    EXPECT_EQ(sync.RowButton(0).GetCheck(), BST_UNCHECKED);
    EXPECT_EQ(sync.RowButton(1).GetCheck(), BST_CHECKED);

    // A click on the lit LED does not put it out: the driver keeps the source and the next
    // refresh lights it again.
    clickChild(sync, CSyncSource::kFirstButtonId + 1);
    refresh();
    EXPECT_EQ(sync.RowButton(1).GetCheck(), BST_CHECKED);

    clickChild(sync, CSyncSource::kFirstButtonId);
    refresh();
    // The record of requests is not cleared between the clicks, so it lists all three. The middle
    // 1 is the click on the LED that was already lit, which sends its source again.
    EXPECT_EQ(wire_.setValues(protocol::SyncSource), (std::vector<std::int32_t>{1, 1, 0}));
    EXPECT_EQ(driverData().syncSource, 0);
    EXPECT_EQ(sync.RowButton(0).GetCheck(), BST_CHECKED);
    EXPECT_EQ(sync.RowButton(1).GetCheck(), BST_UNCHECKED);
}

TEST_F(HardwarePageTest, AChangeMadeElsewhereShowsWhenTheLibrarysNotificationArrives)
{
    // Another client changes the buffer size and the polarity; the page follows the driver on
    // the notification thread's refresh, with no click and no refresh of its own.
    ASSERT_EQ(depSetBufferSize(0, 1024), DEP_ERR_NONE);
    // Bit 3 of the mask belongs to the fourth input, which is why the wait below looks at
    // Inversion(3).
    ASSERT_EQ(depSetInputInversion(0, 0x8), DEP_ERR_NONE);
    CSampleSettings& sample = page().SampleSettings();
    CMonitoringSetting& other = page().MonitoringSetting();
    // Both controls have to follow before the wait ends, since the two changes may arrive in
    // separate notifications. The controls can be captured by reference because the window is not
    // rebuilt during the test.
    EXPECT_TRUE(pumpUntil([&] {
        return text(sample.BufferValue()) == "1024" && other.Inversion(3).GetCheck() == BST_CHECKED;
    })) << "shows " << text(sample.BufferValue());
}

// A lock status as the driver reports it and the line the page makes of it: 1 is locked and
// steady, 0 is unlocked, 2 is a rate mismatch, and the last two blink.
struct LockCase {
    const char* name;
    std::int32_t status;
    const char* text;
    bool blinks;
};
void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

class LockStatusTest : public HardwarePageTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(LockStatusTest, TheStatusLineNamesTheLockStateAndBlinksRedUnlessLocked)
{
    const LockCase& c = GetParam();
    const CTextCtrl& status = page().SyncSource().Status();
    wire_.reportClockStatus(c.status);
    // Three updates in a row, as three notifications would bring them.
    std::vector<COLORREF> colours;
    // Each direct call is one step of the blinking. The loop does not run the window queue in
    // between, as refresh() would, so no waiting notification gets a turn and shifts the colours.
    for (int i = 0; i < 3; ++i) {
        dialog().RefreshFromDevice();
        EXPECT_EQ(text(status), c.text) << "update " << i;
        colours.push_back(status.GetTextColour());
    }
    // Updates made while the window opened may already have moved the blinking on, so the first
    // colour can be either of the two. What counts is that the second update changes it and the
    // third brings it back.
    if (c.blinks) {
        EXPECT_TRUE(colours[0] == CSyncSource::kAlarmBright || colours[0] == CSyncSource::kAlarmDark);
        EXPECT_NE(colours[1], colours[0]);
        EXPECT_TRUE(colours[1] == CSyncSource::kAlarmBright || colours[1] == CSyncSource::kAlarmDark);
        EXPECT_EQ(colours[2], colours[0]);
    } else {
        EXPECT_EQ(colours, std::vector<COLORREF>(3, CSyncSource::kLockedColour));
    }
    // The line as drawn carries the colour the control holds now.
    const QImage line = kt::win32ui::grab(status.m_hWnd);
    // An exact match is asked for, but one pixel is enough, because the edges of drawn text can be
    // blends of text and background. No update runs between the grab and this read, so both belong
    // to the same step.
    const COLORREF now = status.GetTextColour();
    bool found = false;
    for (int y = 0; y < line.height() && !found; ++y)
        for (int x = 0; x < line.width() && !found; ++x)
            found = pixelAt(line, x, y) == now;
    EXPECT_TRUE(found) << "no pixel of the text colour in the status line";
}

INSTANTIATE_TEST_SUITE_P(States, LockStatusTest,
                         ::testing::Values(LockCase{"Locked", 1, "locked", false},
                                           LockCase{"Unlocked", 0, "unlocked !", true},
                                           LockCase{"RateMismatch", 2, "rate mismatch", true}),
                         caseName<LockCase>);

TEST_F(HardwarePageTest, AnUnknownLockStatusLeavesTheStatusLineAsItWas)
{
    const CTextCtrl& status = page().SyncSource().Status();
    // Starts from a known state that has both a text and a blinking colour, so the test can see
    // whether either of them moves.
    wire_.reportClockStatus(2);
    dialog().RefreshFromDevice();
    const COLORREF before = status.GetTextColour();
    wire_.reportClockStatus(7);
    dialog().RefreshFromDevice();
    // Status 7 is none of the three that the page names. Neither the text changes nor does the
    // blinking take a step, although an update did run.
    EXPECT_EQ(text(status), "rate mismatch");
    EXPECT_EQ(status.GetTextColour(), before);
}

// --- aes/ebu settings ----------------------------------------------------------------------------

struct ListCase {
    // One choice in one list. The row index and the stored value are separate things: professional
    // mode is row 1 but is stored as mode 0, and the emphasis case picks row 1 and stores 2.
    const char* name;
    CSpdifSettings::List list;
    int index;
    void (*apply)(SPDIF_SETTINGS&);  // what the choice changes in the record
};
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class SpdifListTest : public HardwarePageTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(SpdifListTest, AChoiceSendsTheRecordWithOnlyItsFieldChangedAndTheListShowsTheDriversValue)
{
    const ListCase& c = GetParam();
    // The expected record is the driver's present one with a single choice applied. Comparing
    // whole records then shows that the fields belonging to the other lists went out unchanged.
    const SPDIF_SETTINGS before = driverData().spdifSettings;
    SPDIF_SETTINGS expected = before;
    c.apply(expected);
    // Guards the case table: if the board already held the chosen value, the checks below could
    // pass without the click having changed a setting.
    ASSERT_NE(std::memcmp(&before, &expected, sizeof before), 0) << "the case must change something";

    choose(page().SpdifSettings().ListBox(c.list), c.index);
    const auto sent = wire_.sets(protocol::SpdifSettings);
    ASSERT_EQ(sent.size(), 1u);
    // The payload on the wire may be longer than the record, so its size is checked as a lower
    // bound and the comparison covers the leading bytes. The size has to be checked first, as
    // memcmp reads that many.
    ASSERT_GE(sent[0].size(), sizeof expected);
    EXPECT_EQ(std::memcmp(sent[0].data(), &expected, sizeof expected), 0);
    const SPDIF_SETTINGS kept = driverData().spdifSettings;
    EXPECT_EQ(std::memcmp(&kept, &expected, sizeof kept), 0);
    refresh();
    // Checked after a refresh, when the selection has been set from the driver's record and is no
    // longer just what the click left behind.
    EXPECT_EQ(page().SpdifSettings().ListBox(c.list).GetCurSel(), c.index);
}

// The scms list stands for two fields at once: row 1 sets scms1 alone and row 2 sets both, so
// these two cases differ in scms2. The lambdas capture nothing, which lets them convert to the
// plain function pointer in the case.
INSTANTIATE_TEST_SUITE_P(
    Lists, SpdifListTest,
    ::testing::Values(ListCase{"ProfessionalMode", CSpdifSettings::kMode, 1, [](SPDIF_SETTINGS& s) { s.mode = 0; }},
                      ListCase{"NonAudioData", CSpdifSettings::kDataType, 1, [](SPDIF_SETTINGS& s) { s.dataType = 1; }},
                      ListCase{"FiftyFifteenEmphasis", CSpdifSettings::kEmphasis, 1, [](SPDIF_SETTINGS& s) { s.emphasis = 2; }},
                      ListCase{"OriginalScms", CSpdifSettings::kScms, 1, [](SPDIF_SETTINGS& s) { s.scms1 = 1, s.scms2 = 0; }},
                      ListCase{"CopyScms", CSpdifSettings::kScms, 2, [](SPDIF_SETTINGS& s) { s.scms1 = 1, s.scms2 = 1; }}),
    caseName<ListCase>);

TEST_F(HardwarePageTest, CopyElevenIsStillShownAfterARefreshAnotherPageAndANewMainWindow)
{
    choose(page().SpdifSettings().ListBox(CSpdifSettings::kScms), 2);
    refresh();
    EXPECT_EQ(page().SpdifSettings().ListBox(CSpdifSettings::kScms).GetCurSel(), 2);
    // Leaving the page needs a second tab. Any tab other than the hardware one will do: the first,
    // or the second if hardware is itself the first.
    if (dialog().Tab().GetItemCount() > 1) {
        selectTab(hardwareTab() == 0 ? 1 : 0);
        selectHardwareTab();
    }
    EXPECT_EQ(page().SpdifSettings().ListBox(CSpdifSettings::kScms).GetCurSel(), 2);

    // The machine and its driver keep running while the window is replaced, so the new window can
    // know the choice from the driver.
    DestroyMainWindow();
    CreateMainWindow();
    selectHardwareTab();
    // Fetched after the new window exists. A reference taken from the old page would point at a
    // destroyed control.
    CComboBox& scms = page().SpdifSettings().ListBox(CSpdifSettings::kScms);
    EXPECT_EQ(scms.GetCurSel(), 2);
    CString item;
    scms.GetLBText(scms.GetCurSel(), item);
    EXPECT_EQ(item, "copy (11)");
}

TEST_F(HardwarePageTest, ProfessionalModeGreysTheScmsListButKeepsItsSelection)
{
    CComboBox& scms = page().SpdifSettings().ListBox(CSpdifSettings::kScms);
    // Has to come before the change to professional mode, because the list is disabled afterwards
    // and takes no clicks.
    choose(scms, 2);
    refresh();
    ASSERT_TRUE(scms.IsWindowEnabled());

    choose(page().SpdifSettings().ListBox(CSpdifSettings::kMode), 1);
    refresh();
    EXPECT_FALSE(scms.IsWindowEnabled());
    saveGrab("hardware_page_professional");
    // The greyed list still stands for stored values: the record read next keeps both scms fields
    // at 1 although the mode is now 0.
    EXPECT_EQ(scms.GetCurSel(), 2);
    const SPDIF_SETTINGS kept = driverData().spdifSettings;
    EXPECT_EQ(kept.mode, 0);
    EXPECT_EQ(kept.scms1, 1);
    EXPECT_EQ(kept.scms2, 1);
    // The transmitter now sends professional channel status (byte 0, bit 0).
    EXPECT_EQ(TransmittedChannelStatus(machine_, 0)[0] & 0x01, 0x01);

    // Going back shows that nothing was lost on the way: the list is enabled again with its old
    // row, and the transmitted bit returns to 0.
    choose(page().SpdifSettings().ListBox(CSpdifSettings::kMode), 0);
    refresh();
    EXPECT_TRUE(scms.IsWindowEnabled());
    EXPECT_EQ(scms.GetCurSel(), 2);
    EXPECT_EQ(TransmittedChannelStatus(machine_, 0)[0] & 0x01, 0x00);
}

// --- other settings ------------------------------------------------------------------------------

TEST_F(HardwarePageTest, EachPolarityButtonSetsOrClearsOnlyItsOwnInputsBit)
{
    CMonitoringSetting& other = page().MonitoringSetting();
    // The masks expected below are complete values, so they hold only if no input is inverted at
    // the start.
    ASSERT_EQ(driverData().inputInversion, 0);
    clickChild(other, CMonitoringSetting::kFirstInversionId + 2);  // input 3
    refresh();
    EXPECT_EQ(wire_.setValues(protocol::InputInversion), std::vector<std::int32_t>{0x4});
    EXPECT_EQ(driverData().inputInversion, 0x4);
    EXPECT_EQ(other.Inversion(2).GetCheck(), BST_CHECKED);

    clickChild(other, CMonitoringSetting::kFirstInversionId);  // input 1 joins
    refresh();
    clickChild(other, CMonitoringSetting::kFirstInversionId + 2);  // input 3 back
    refresh();
    // Every click sends the mask for all inputs, not a single bit. Button i toggles 1 << i: 0x4
    // for input 3, then 0x4 | 0x1 = 0x5, then 0x5 without 0x4 = 0x1.
    EXPECT_EQ(wire_.setValues(protocol::InputInversion), (std::vector<std::int32_t>{0x4, 0x5, 0x1}));
    EXPECT_EQ(driverData().inputInversion, 0x1);
    EXPECT_EQ(other.Inversion(0).GetCheck(), BST_CHECKED);
    EXPECT_EQ(other.Inversion(2).GetCheck(), BST_UNCHECKED);
}

TEST_F(HardwarePageTest, TheDirectMonitoringSwitchSendsOneWhenCheckedAndZeroWhenCleared)
{
    CMonitoringSetting& other = page().MonitoringSetting();
    // The control is a disable switch, so a checked box goes out as 1 and a cleared one as 0. The
    // list checked at the end holds both clicks in order.
    clickChild(other, CMonitoringSetting::kAsioDmDisableId);
    refresh();
    EXPECT_EQ(driverData().asioDmDisable, 1);
    EXPECT_EQ(other.AsioDmDisable().GetCheck(), BST_CHECKED);
    clickChild(other, CMonitoringSetting::kAsioDmDisableId);
    refresh();
    EXPECT_EQ(wire_.setValues(protocol::DirectMonitorDisable), (std::vector<std::int32_t>{1, 0}));
    EXPECT_EQ(driverData().asioDmDisable, 0);
    EXPECT_EQ(other.AsioDmDisable().GetCheck(), BST_UNCHECKED);
}

class TwoKestrelsTest : public HardwarePageTest {
protected:
    TwoKestrelsTest() : HardwarePageTest({BoardModel::Kestrel, BoardModel::Kestrel}) {}
};

TEST_F(TwoKestrelsTest, AfterSelectingTheSecondBoardThePageShowsItAndChangesOnlyIt)
{
    // The two boards get different rates so that the value shown tells which board the page is
    // reading.
    ASSERT_EQ(depSetSampleRate(0, 44100), DEP_ERR_NONE);
    ASSERT_EQ(depSetSampleRate(1, 48000), DEP_ERR_NONE);
    clickControl(IDC_SELECT_DEVICE_2);
    // Devices count from 0, so the second board is device 1. The next check comes without a
    // refresh: selecting the board must update the page by itself.
    ASSERT_EQ(dialog().CurrentDevice(), 1);
    EXPECT_EQ(text(page().SampleSettings().RateValue()), "48000");

    clickChild(page().SampleSettings(), CSampleSettings::kRateUpId);
    refresh();
    // driverData() reads board 0 alone, so both boards are read here directly.
    DEVICE_DATA first{}, second{};
    ASSERT_EQ(depGetDeviceData(0, &first), DEP_ERR_NONE);
    ASSERT_EQ(depGetDeviceData(1, &second), DEP_ERR_NONE);
    // One step up from 48000 is 88200. The first board still has 44100, which shows that the click
    // went to the selected board.
    EXPECT_EQ(second.sampleRate, 88200);
    EXPECT_EQ(first.sampleRate, 44100);
    EXPECT_EQ(text(page().SampleSettings().RateValue()), "88200");
}

// --- changes in quick succession -----------------------------------------------------------------

TEST_F(HardwarePageTest, TwoQuickChangesBuildOnEachOtherBeforeAnyNotificationArrives)
{
    // The second click must not start from a copy of the settings that the first one's
    // notification has not refreshed yet.
    wire_.holdNotifications();
    // With the notifications held, the page has to build on the settings as its own earlier change
    // left them.
    CMonitoringSetting& other = page().MonitoringSetting();
    clickChild(other, CMonitoringSetting::kFirstInversionId);
    clickChild(other, CMonitoringSetting::kFirstInversionId + 1);
    CSpdifSettings& spdif = page().SpdifSettings();
    // Mode and data type travel in the same record, so a second choice built on an old copy would
    // set the mode back while changing the data type.
    choose(spdif.ListBox(CSpdifSettings::kMode), 1);
    choose(spdif.ListBox(CSpdifSettings::kDataType), 1);
    // The second click has to send 0x1 | 0x2 = 0x3. Starting from the old mask it would send 0x2
    // and so undo the first click.
    EXPECT_EQ(wire_.setValues(protocol::InputInversion), (std::vector<std::int32_t>{0x1, 0x3}));
    const DEVICE_DATA data = driverData();
    EXPECT_EQ(data.inputInversion, 0x3);
    EXPECT_EQ(data.spdifSettings.mode, 0);
    EXPECT_EQ(data.spdifSettings.dataType, 1);
    EXPECT_EQ(other.Inversion(0).GetCheck(), BST_CHECKED);
    EXPECT_EQ(other.Inversion(1).GetCheck(), BST_CHECKED);
    wire_.releaseNotifications();
}

// --- refused changes ------------------------------------------------------------------------------

class RefusedChangeTest;
// Pointers to functions that take the fixture by reference need no more than its forward
// declaration, so the table's type can come before the class it works on.
struct RefusedCase {
    const char* name;
    std::uint32_t property;
    void (*act)(RefusedChangeTest&);  // what the person does
    bool (*shownAsBefore)(COrcaHardwarePage&);
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

// The helpers are protected in the base fixture, and the lambdas in the case table are not members
// of any class. This class makes public what they need.
class RefusedChangeTest : public HardwarePageTest, public ::testing::WithParamInterface<RefusedCase> {
public:
    void Click(CWnd& panel, UINT id) { clickChild(panel, id); }
    void Choose(CComboBox& combo, int index) { choose(combo, index); }
    using HardwarePageTest::page;
};

TEST_P(RefusedChangeTest, TheControlKeepsShowingWhatTheDriverKept)
{
    const RefusedCase& c = GetParam();
    const DEVICE_DATA before = driverData();
    // Refusals are set for the one property under test, after the driver's state has been read.
    wire_.refuseSets(c.property);
    c.act(*this);
    // Only the queue is run here, not refresh(). The page must put the control back by itself
    // after the refusal, without being told to read the device again.
    kt::win32ui::pump();
    // Exactly one request means that the click did reach the driver and that the page did not try
    // again after the refusal.
    EXPECT_EQ(wire_.sets(c.property).size(), 1u) << "the change was not sent";
    const DEVICE_DATA after = driverData();
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "the driver changed";
    EXPECT_TRUE(c.shownAsBefore(page()));
}

// Each shownAsBefore describes the state of a freshly booted Kestrel: the first sync source lit,
// no input inverted, direct monitoring not disabled and the first mode row selected. A change of
// those defaults has to be followed here.
INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusedChangeTest,
    ::testing::Values(
        RefusedCase{"ClockSource", protocol::SyncSource,
                    [](RefusedChangeTest& r) {
                        r.Click(r.page().SyncSource(), CSyncSource::kFirstButtonId + 1);
                    },
                    [](COrcaHardwarePage& p) {
                        return p.SyncSource().RowButton(0).GetCheck() == BST_CHECKED &&
                               p.SyncSource().RowButton(1).GetCheck() == BST_UNCHECKED;
                    }},
        RefusedCase{"Polarity", protocol::InputInversion,
                    [](RefusedChangeTest& r) {
                        r.Click(r.page().MonitoringSetting(), CMonitoringSetting::kFirstInversionId + 2);
                    },
                    [](COrcaHardwarePage& p) { return p.MonitoringSetting().Inversion(2).GetCheck() == BST_UNCHECKED; }},
        RefusedCase{"DirectMonitoring", protocol::DirectMonitorDisable,
                    [](RefusedChangeTest& r) {
                        r.Click(r.page().MonitoringSetting(), CMonitoringSetting::kAsioDmDisableId);
                    },
                    [](COrcaHardwarePage& p) { return p.MonitoringSetting().AsioDmDisable().GetCheck() == BST_UNCHECKED; }},
        RefusedCase{"ChannelStatusMode", protocol::SpdifSettings,
                    [](RefusedChangeTest& r) {
                        r.Choose(r.page().SpdifSettings().ListBox(CSpdifSettings::kMode), 1);
                    },
                    [](COrcaHardwarePage& p) {
                        // Professional mode would also grey the scms list, so a refused choice
                        // must leave that list enabled as well as the old row selected.
                        return p.SpdifSettings().ListBox(CSpdifSettings::kMode).GetCurSel() == 0 &&
                               p.SpdifSettings().ListBox(CSpdifSettings::kScms).IsWindowEnabled();
                    }}),
    caseName<RefusedCase>);

// --- model layouts and looks ---------------------------------------------------------------------

struct ModelCase {
    // What the page shows for one board model. The counts describe the rows within the panels even
    // where the panels are hidden: the Ford case has panels false and still expects four sync
    // rows.
    const char* name;
    BoardModel board;
    bool panels;         // the four panels, else "No Kestrel found !"
    int syncRows;        // rows of the sync source panel that show
    bool optical;        // "select aes optical"
    bool aesInput;       // "enable aes input"
    int polarityInputs;  // polarity buttons that show
};
void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }

class ModelLayoutTest : public HardwarePageTest, public ::testing::WithParamInterface<ModelCase> {
protected:
    // GetParam() is static and gtest sets the parameter before it constructs the fixture, so it
    // can be used here to choose the board that the base class boots.
    ModelLayoutTest() : HardwarePageTest({GetParam().board}) {}
};

TEST_P(ModelLayoutTest, ThePageShowsThePanelsAndRowsOfTheModel)
{
    const ModelCase& c = GetParam();
    COrcaHardwarePage& p = page();
    // Here the real visibility is wanted, parents included, since this asks whether a person sees
    // the panel. Exactly one of the two must show: the panels or the message.
    for (CWnd* panel : {static_cast<CWnd*>(&p.SampleSettings()), static_cast<CWnd*>(&p.SyncSource()),
                        static_cast<CWnd*>(&p.SpdifSettings()), static_cast<CWnd*>(&p.MonitoringSetting())})
        EXPECT_EQ(panel->IsWindowVisible() != 0, c.panels);
    EXPECT_EQ(p.Message().IsWindowVisible() != 0, !c.panels);
    EXPECT_EQ(text(p.Message()), "No Kestrel found !");
    int rows = 0, inputs = 0;
    // A row counts when both its button and its caption are shown, so a row with just one of them
    // makes the total too small.
    for (int n = 0; n < CSyncSource::kRows; ++n)
        rows += shownByItself(p.SyncSource().RowButton(n)) && shownByItself(p.SyncSource().RowCaption(n));
    for (int i = 0; i < CMonitoringSetting::kInversionButtons; ++i)
        inputs += shownByItself(p.MonitoringSetting().Inversion(i)) && shownByItself(p.MonitoringSetting().InversionCaption(i));
    EXPECT_EQ(rows, c.syncRows);
    EXPECT_EQ(shownByItself(p.SpdifSettings().SelectAesOptical()), c.optical);
    EXPECT_EQ(shownByItself(p.SpdifSettings().EnableAesInput()), c.aesInput);
    EXPECT_EQ(inputs, c.polarityInputs);
}

INSTANTIATE_TEST_SUITE_P(Models, ModelLayoutTest,
                         ::testing::Values(ModelCase{"Kestrel", BoardModel::Kestrel, true, 2, false, false, 4},
                                           ModelCase{"OrvikFord", BoardModel::Ford, false, 4, true, false, 0},
                                           ModelCase{"OrvikTdif", BoardModel::Tdif, false, 4, false, true, 0},
                                           ModelCase{"OrvikQLink", BoardModel::Qlink, false, 4, false, true, 0},
                                           ModelCase{"OrvikTarn", BoardModel::Tarn, false, 4, false, false, 0}),
                         caseName<ModelCase>);

class HardwarePageWithoutABoardTest : public HardwarePageTest {
protected:
    // With an empty list the machine boots with no board at all, and the page has no device to
    // show.
    HardwarePageWithoutABoardTest() : HardwarePageTest({}) {}
};

TEST_F(HardwarePageWithoutABoardTest, WithoutABoardThePageSaysNoKestrelFoundWhereAPersonSeesIt)
{
    COrcaHardwarePage& p = page();
    EXPECT_FALSE(p.SampleSettings().IsWindowVisible());
    ASSERT_TRUE(p.Message().IsWindowVisible());
    CRect line, area;
    p.Message().GetWindowRect(&line);
    p.GetWindowRect(&area);
    EXPECT_GT(line.Height(), 15);
    // IntersectRect overwrites line with the part that lies inside the page, so the second height
    // is that of the visible part. A message placed outside the page gives no intersection and
    // fails.
    EXPECT_TRUE(line.IntersectRect(&line, &area) && line.Height() > 15);
    // Dark text on the page's grey, somewhere on the line.
    const QImage shown = kt::win32ui::grab(p.Message().m_hWnd);
    // The text is dark on a grey page, so the red channel alone is enough to judge brightness.
    // Asking for more than 20 dark pixels rules out a stray dot or two.
    int dark = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            dark += GetRValue(pixelAt(shown, x, y)) < 0x80;
    EXPECT_GT(dark, 20);
    saveGrab("hardware_page_no_board");
}

TEST_F(HardwarePageTest, ThePanelsFillTheQuartersOfThePageOnItsGrey)
{
    // The tab's client area is 465 x 374: the quarters of 455 x 334, split at x 227 and y 152.
    const CRect expected[4] = {{5, 5, 222, 147}, {232, 5, 450, 147}, {5, 157, 222, 329}, {232, 157, 450, 329}};
    CWnd* panels[4] = {&page().SampleSettings(), &page().SyncSource(), &page().SpdifSettings(), &page().MonitoringSetting()};
    CRect tab;
    dialog().Tab().GetClientRect(&tab);
    // The rectangles above are worked out from this tab size, so another size stops the test here
    // instead of giving four misleading mismatches.
    ASSERT_EQ(tab.Width(), 465);
    ASSERT_EQ(tab.Height(), 374);
    for (int i = 0; i < 4; ++i) {
        CRect r;
        // GetWindowRect answers in screen coordinates, while the expected rectangles are relative
        // to the page.
        panels[i]->GetWindowRect(&r);
        page().ScreenToClient(&r);
        EXPECT_EQ(r, expected[i]) << "panel " << i << " at " << r.left << "," << r.top << "-" << r.right << "," << r.bottom;
    }
    // The page is tall enough for the lower quarters (no scroll bar shortens it).
    CRect client;
    page().GetClientRect(&client);
    EXPECT_GE(client.bottom, expected[3].bottom);
    saveGrab("hardware_page");
    const QImage shown = kt::win32ui::grab(page().m_hWnd);
    // The points follow from the rectangles: x 227 lies in the gap from 222 to 232, y 152 in the
    // gap from 147 to 157, and (100, 130) within the first panel. Colours are COLORREF values,
    // with red in the lowest byte.
    EXPECT_EQ(pixelAt(shown, 227, 80), COrcaHardwarePage::kBackground);  // between the top panels
    EXPECT_EQ(pixelAt(shown, 100, 152), COrcaHardwarePage::kBackground);  // between the rows
    EXPECT_EQ(pixelAt(shown, 100, 130), 0x2E3636u);                       // inside a panel
}

TEST_F(HardwarePageTest, WhenTheWindowGrowsByAStripTheQuartersFollowTheWiderTab)
{
    CRect window;
    dialog().GetWindowRect(&window);
    // The extra 75 pixels go to the tab in full, 465 + 75 = 540. The height is kept, so the
    // vertical numbers match those of the normal size.
    dialog().MoveWindow(window.left, window.top, window.Width() + 75, window.Height());
    kt::win32ui::pump();
    CRect tab;
    dialog().Tab().GetClientRect(&tab);
    ASSERT_EQ(tab.Width(), 540);
    // The quarters of 530 x 334, split at x 265 and y 152.
    const CRect expected[4] = {{5, 5, 260, 147}, {270, 5, 525, 147}, {5, 157, 260, 329}, {270, 157, 525, 329}};
    CWnd* panels[4] = {&page().SampleSettings(), &page().SyncSource(), &page().SpdifSettings(), &page().MonitoringSetting()};
    for (int i = 0; i < 4; ++i) {
        CRect r;
        panels[i]->GetWindowRect(&r);
        page().ScreenToClient(&r);
        EXPECT_EQ(r, expected[i]) << "panel " << i << " at " << r.left << "," << r.top << "-" << r.right << "," << r.bottom;
    }
    // Their controls keep their distance from the right edge: the status line stretches, the
    // step buttons move along.
    auto rightGap = [](CWnd& panel, HWND control) {
        // Both rectangles are in screen coordinates, so their right edges can be subtracted
        // without conversion.
        CRect outer, inner;
        panel.GetWindowRect(&outer);
        ::GetWindowRect(control, &inner);
        return outer.right - inner.right;
    };
    EXPECT_EQ(rightGap(page().SyncSource(), page().SyncSource().Status().m_hWnd), 10);
    EXPECT_EQ(rightGap(page().SampleSettings(), ::GetDlgItem(page().SampleSettings().m_hWnd, CSampleSettings::kRateUpId)), 13);
    saveGrab("hardware_page_wider");
}

}  // namespace
}  // namespace cpl_test

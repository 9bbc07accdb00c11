// The main window: where its controls are, the device selector and the device switch, the
// document state in the title, the web button, the registered messages, the library callback.
#include "cpl_fixture.h"

#include <atomic>
#include <thread>

#include "kt_test/test_names.h"
#include "app/model_codes.h"
#include "pages/orca_page.h"

namespace cpl_test {
namespace {

// GetWindowRect answers in screen coordinates. Mapping from a null window (the screen) to the
// parent turns them into the parent's client coordinates, which do not depend on where the window
// stands on the desktop. A RECT is laid out as two POINTs, hence the cast and the count of 2.
CRect childRect(HWND parent, HWND child)
{
    RECT rc{};
    ::GetWindowRect(child, &rc);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rc), 2);
    return CRect(rc);
}

struct PlacedControl {
    const char* name;
    int id;
    CRect rect;
};

// Client coordinates as left, top, right, bottom, not sizes: the web button at (496, 282, 576,
// 382) is 80 wide and 100 high. They hold for the window's first width. ResizeTest measures growth
// from two of them, the tab's width of 465 and the web button's left edge of 496, so a layout
// change has to be made in both places.
const PlacedControl kPlacedControls[] = {
    {"PageTab", IDC_PAGE_TAB, CRect(1, 5, 466, 379)},
    {"FirstSelectorButton", IDC_SELECT_DEVICE_1, CRect(483, 144, 503, 164)},
    {"FirstSelectorLabel", IDC_DEVICE_LABEL_1, CRect(503, 143, 601, 155)},
    {"WebButton", IDC_WEB_BUTTON, CRect(496, 282, 576, 382)},
};

class PlacementTest : public CplTest, public ::testing::WithParamInterface<PlacedControl> {};

TEST_P(PlacementTest, TheControlSitsWhereTheWindowPutsIt)
{
    HWND child = control(GetParam().id);
    // A missing control ends the test here, since there would be no rectangle to compare.
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(childRect(hwnd(), child), GetParam().rect);
    EXPECT_TRUE(::IsWindowVisible(child));
}

INSTANTIATE_TEST_SUITE_P(Controls, PlacementTest, ::testing::ValuesIn(kPlacedControls),
                         [](const ::testing::TestParamInfo<PlacedControl>& info) { return std::string(info.param.name); });

using MainWindowTest = CplTest;

// The size is that of the whole window, frame and caption included, because GetWindowRect is used
// without a conversion to client coordinates.
TEST_F(MainWindowTest, TheFirstWindowHasTheSmallestTrackSizeAndTheProductTitle)
{
    RECT rc{};
    ::GetWindowRect(hwnd(), &rc);
    EXPECT_EQ(rc.right - rc.left, 595);
    EXPECT_EQ(rc.bottom - rc.top, 418);
    EXPECT_EQ(windowText(hwnd()), "Varnock Kestrel Control Panel");
    // The extended style bit shows that the window accepts files dropped on it.
    EXPECT_NE(::GetWindowLongPtrA(hwnd(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
    EXPECT_TRUE(dialog().MeterThreadRunning());
}

// The title is the product name, then " - " and the document's name when one is open, then " *"
// when it is marked as modified. The test walks through opening, marking and closing and checks
// the title against the state at each step.
TEST_F(MainWindowTest, TheTitleFollowsTheCurrentBoardsDocument)
{
    EXPECT_FALSE(dialog().HasDocument());
    dialog().OpenDocument("studio");
    EXPECT_TRUE(dialog().HasDocument());
    EXPECT_FALSE(dialog().IsModified());
    EXPECT_EQ(windowText(hwnd()), "Varnock Kestrel Control Panel - studio");
    dialog().SetModified(true);
    // A refresh from the device must keep the mark: reading the board's settings is not a save.
    dialog().RefreshFromDevice();
    EXPECT_EQ(windowText(hwnd()), "Varnock Kestrel Control Panel - studio *");
    EXPECT_EQ(std::string(dialog().DocumentName()), "studio");
    // Closing drops the name and the mark together, so the next document does not start out as
    // modified.
    dialog().CloseDocument();
    EXPECT_FALSE(dialog().HasDocument());
    EXPECT_FALSE(dialog().IsModified());
    EXPECT_EQ(std::string(dialog().DocumentName()), "");
    EXPECT_EQ(windowText(hwnd()), "Varnock Kestrel Control Panel");
}

// A control marks the document right after its library call, which may be after the refresh its
// change brought: the mark shows at once, and a refresh made on the library's notification thread
// meanwhile does not put back the title it saw before the mark.
TEST_F(MainWindowTest, AMarkedDocumentShowsInTheTitleAtOnceWhateverTheNotificationThreadDid)
{
    dialog().OpenDocument("studio");
    // Written by the notification thread and read by the pump's condition on this one, so it has
    // to be atomic.
    std::atomic<bool> refreshed{false};
    std::thread notification([&] {
        dialog().RefreshFromDevice();
        refreshed = true;
    });
    // The pages' part of the refresh waits on the window's thread; the title comes after it.
    const bool done = pumpUntil([&] { return refreshed.load(); });
    // The thread is joined before the assertion. A failing ASSERT returns from the test at once,
    // and destroying a std::thread that is still joinable ends the whole process. Joining without
    // pumping first would deadlock, because the refresh needs this thread to handle its messages.
    notification.join();
    ASSERT_TRUE(done);
    dialog().SetModified(true);
    // Checked once before any message is handled, which proves the title changes inside
    // SetModified itself, and again after the pump, which proves that nothing left in the queue by
    // the refresh puts the old title back.
    EXPECT_EQ(windowText(hwnd()), "Varnock Kestrel Control Panel - studio *");
    kt::win32ui::pump();
    EXPECT_EQ(windowText(hwnd()), "Varnock Kestrel Control Panel - studio *");
    dialog().SetModified(false);
    EXPECT_EQ(windowText(hwnd()), "Varnock Kestrel Control Panel - studio");
}

// The rate is set through the library, behind the window's back. The direct refresh then brings
// the copy up to date without this test having to wait for a notification.
TEST_F(MainWindowTest, TheRefreshReadsTheBoardsSettingsIntoTheCopy)
{
    ASSERT_EQ(depSetSampleRate(0, 96000), DEP_ERR_NONE);
    dialog().RefreshFromDevice();
    EXPECT_EQ(dialog().Data().sampleRate, 96000);
}

TEST_F(MainWindowTest, ANewSampleRateReachesTheWindowThroughTheLibraryCallback)
{
    const int before = dialog().Data().sampleRate;
    // Picks a rate that differs from the present one, so the call is a real change: 44100 becomes
    // 48000, and 48000 or anything else becomes 44100.
    const int rate = before == 44100 ? 48000 : 44100;
    ASSERT_EQ(depSetSampleRate(0, rate), DEP_ERR_NONE);
    // The notification does not arrive within the library call, so messages are pumped until the
    // window has seen the new rate. The copy is read only after that and must already agree.
    EXPECT_TRUE(pumpUntil([&] { return dialog().LastSampleRate() == rate; })) << "last rate " << dialog().LastSampleRate();
    EXPECT_EQ(dialog().Data().sampleRate, rate);
}

TEST_F(MainWindowTest, TheWebButtonOpensTheMakersSite)
{
    // Requests are recorded in a list that outlives a single click. Emptying it first makes the
    // count of one below mean this click alone.
    kt::win32ui::clearShellRequests();
    clickControl(IDC_WEB_BUTTON);
    const auto requests = kt::win32ui::shellRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].verb, "open");
    EXPECT_EQ(requests[0].file, "http://www.varnock.example/");
}

// The message numbers come from the dialog class's own functions, as registered messages get their
// values at run time. SendMessage returns only after the window has handled the message, so
// visibility can be checked without pumping.
TEST_F(MainWindowTest, ShowControlPanelBringsAHiddenWindowBack)
{
    dialog().ShowWindow(SW_HIDE);
    ASSERT_FALSE(::IsWindowVisible(hwnd()));
    ::SendMessageA(hwnd(), COrcaDialog::ShowControlPanelMessage(), 0, 0);
    EXPECT_TRUE(::IsWindowVisible(hwnd()));
    // Hidden again, so that the second message has to bring the window back by itself.
    dialog().ShowWindow(SW_HIDE);
    ::SendMessageA(hwnd(), COrcaDialog::ShowLastActiveMessage(), 0, 0);
    EXPECT_TRUE(::IsWindowVisible(hwnd()));
    // No handler: the window stays as it is.
    dialog().ShowWindow(SW_HIDE);
    ::SendMessageA(hwnd(), COrcaDialog::ShowMeterPanelMessage(), 0, 0);
    EXPECT_FALSE(::IsWindowVisible(hwnd()));
}

TEST_F(MainWindowTest, CloseControlPanelStopsTheMetersAndDestroysTheWindow)
{
    ::SendMessageA(hwnd(), COrcaDialog::CloseControlPanelMessage(), 0, 0);
    // Lets whatever the close message has queued run before the checks. The dialog object outlives
    // its window: its members can still be asked, and its handle is null once the window is
    // destroyed.
    kt::win32ui::pump();
    EXPECT_FALSE(dialog().MeterThreadRunning());
    EXPECT_EQ(dialog().m_hWnd, nullptr);
}

// ---- the device selector ------------------------------------------------------------------

class TwoBoardsTest : public CplTest {
protected:
    // The order of the list is the order of the boards: the Kestrel is device 0 behind the first
    // button, the Tarn device 1 behind the second.
    TwoBoardsTest() : CplTest({BoardModel::Kestrel, BoardModel::Tarn}) {}
    bool checked(int id) { return ::SendMessageA(control(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    // Counts from 0 while the control ids count from 1, so label(0) belongs to IDC_DEVICE_LABEL_1.
    std::string label(int n) { return std::string(dialog().SelectorLabel(n)); }
};

TEST_F(TwoBoardsTest, EachBoardHasAButtonAndALabelAndTheRestAreHidden)
{
    EXPECT_EQ(dialog().DeviceCount(), 2);
    EXPECT_TRUE(::IsWindowVisible(control(IDC_SELECT_DEVICE_1)));
    EXPECT_TRUE(::IsWindowVisible(control(IDC_SELECT_DEVICE_2)));
    EXPECT_FALSE(::IsWindowVisible(control(IDC_SELECT_DEVICE_3)));
    EXPECT_FALSE(::IsWindowVisible(control(IDC_SELECT_DEVICE_4)));
    // The label ids follow one another, so adding 1 gives the second board's label and adding 2
    // the third's.
    EXPECT_TRUE(::IsWindowVisible(control(IDC_DEVICE_LABEL_1 + 1)));
    EXPECT_FALSE(::IsWindowVisible(control(IDC_DEVICE_LABEL_1 + 2)));
    // The Kestrel is named; the other board keeps its number.
    EXPECT_EQ(label(0), "Kestrel");
    EXPECT_EQ(label(1), "#2: ");
    // The text is there even for a place without a board; only the control is hidden.
    EXPECT_EQ(label(2), "#3: ");
    EXPECT_TRUE(checked(IDC_SELECT_DEVICE_1));
    EXPECT_FALSE(checked(IDC_SELECT_DEVICE_2));
}

// Goes to the second board and back, checking the index, the model code and the button checks
// together. The two checks must always be opposite, since the selector acts as one group.
TEST_F(TwoBoardsTest, TheSecondButtonSwitchesToTheSecondBoard)
{
    EXPECT_EQ(dialog().ModelCode(), panel_model::kVarnockKestrel);
    clickControl(IDC_SELECT_DEVICE_2);
    EXPECT_EQ(dialog().CurrentDevice(), 1);
    EXPECT_EQ(dialog().ModelCode(), panel_model::kOrvikTarn);
    EXPECT_FALSE(checked(IDC_SELECT_DEVICE_1));
    EXPECT_TRUE(checked(IDC_SELECT_DEVICE_2));
    // Clicking the checked button again keeps the board (and its check).
    clickControl(IDC_SELECT_DEVICE_2);
    EXPECT_EQ(dialog().CurrentDevice(), 1);
    EXPECT_TRUE(checked(IDC_SELECT_DEVICE_2));
    clickControl(IDC_SELECT_DEVICE_1);
    EXPECT_EQ(dialog().CurrentDevice(), 0);
    EXPECT_EQ(dialog().ModelCode(), panel_model::kVarnockKestrel);
}

TEST_F(TwoBoardsTest, AButtonWithoutABoardActsAsTheFirst)
{
    // Starts from the second board, so that falling back to the first is a change the test can
    // see.
    clickControl(IDC_SELECT_DEVICE_2);
    ASSERT_EQ(dialog().CurrentDevice(), 1);
    // Hidden, but its command still arrives (as from a keyboard shortcut or another program).
    ::SendMessageA(hwnd(), WM_COMMAND, MAKEWPARAM(IDC_SELECT_DEVICE_3, BN_CLICKED),
                   reinterpret_cast<LPARAM>(control(IDC_SELECT_DEVICE_3)));
    kt::win32ui::pump();
    EXPECT_EQ(dialog().CurrentDevice(), 0);
    EXPECT_TRUE(checked(IDC_SELECT_DEVICE_1));
    EXPECT_FALSE(checked(IDC_SELECT_DEVICE_2));
    // The button that sent the command must not keep a check, or the selector would show a board
    // that is not there.
    EXPECT_FALSE(checked(IDC_SELECT_DEVICE_3));
}

// Only the first document is marked. After the round trip its name and mark must both return,
// which fails if the boards share either the document or the modified flag.
TEST_F(TwoBoardsTest, EachBoardKeepsItsOwnDocument)
{
    dialog().OpenDocument("first");
    dialog().SetModified(true);
    clickControl(IDC_SELECT_DEVICE_2);
    EXPECT_FALSE(dialog().HasDocument());
    // The product name in the title stays the same with the Tarn selected; it does not follow the
    // board's model.
    EXPECT_EQ(windowText(hwnd()), "Varnock Kestrel Control Panel");
    dialog().OpenDocument("second");
    clickControl(IDC_SELECT_DEVICE_1);
    EXPECT_TRUE(dialog().IsModified());
    EXPECT_EQ(windowText(hwnd()), "Varnock Kestrel Control Panel - first *");
}

class NoBoardTest : public CplTest {
protected:
    NoBoardTest() : CplTest({}) {}
};

TEST_F(NoBoardTest, WithoutABoardTheSelectorIsHiddenAndItsButtonsDoNothing)
{
    EXPECT_EQ(dialog().DeviceCount(), 0);
    for (int id : {IDC_SELECT_DEVICE_1, IDC_SELECT_DEVICE_2, IDC_SELECT_DEVICE_3, IDC_SELECT_DEVICE_4})
        EXPECT_FALSE(::IsWindowVisible(control(id))) << id;
    ::SendMessageA(hwnd(), WM_COMMAND, MAKEWPARAM(IDC_SELECT_DEVICE_1, BN_CLICKED),
                   reinterpret_cast<LPARAM>(control(IDC_SELECT_DEVICE_1)));
    // The current device is 0 here just as with a first board present, so this index alone does
    // not tell whether there is a board. DeviceCount() and the model code do.
    EXPECT_EQ(dialog().CurrentDevice(), 0);
    EXPECT_EQ(dialog().ModelCode(), panel_model::kNone);
    EXPECT_TRUE(::IsWindowVisible(hwnd()));
}

// ---- width snapping -----------------------------------------------------------------------

struct Resize {
    // The whole window's width in pixels, as asked for through SetWindowPos.
    int requestedWidth;
    int width;       // after snapping and the size limits
    int webButtonX;  // the right column moved by the growth
};

class ResizeTest : public CplTest, public ::testing::WithParamInterface<Resize> {};

// The height is passed back unchanged, so only the width is under test. SWP_NOMOVE makes the two
// zeros for the position count for nothing.
TEST_P(ResizeTest, TheWidthSnapsToWholeStripsAndTheRightColumnFollows)
{
    RECT rc{};
    ::GetWindowRect(hwnd(), &rc);
    ::SetWindowPos(hwnd(), nullptr, 0, 0, GetParam().requestedWidth, rc.bottom - rc.top, SWP_NOMOVE | SWP_NOZORDER);
    kt::win32ui::pump();
    ::GetWindowRect(hwnd(), &rc);
    EXPECT_EQ(rc.right - rc.left, GetParam().width);
    EXPECT_EQ(childRect(hwnd(), control(IDC_WEB_BUTTON)).left, GetParam().webButtonX);
    const CRect tab = childRect(hwnd(), control(IDC_PAGE_TAB));
    // The tab widens by as much as the web button moves: at a window width of 738 the button is at
    // 646, so the tab is 465 + 646 - 496 = 615 wide.
    EXPECT_EQ(tab.Width(), 465 + GetParam().webButtonX - 496);
}

// The expected widths are 588 plus whole steps of 75, kept between 595 and 963. 737 falls back to
// 663, while 738 is exactly two steps. 640 would snap to 588, which is under the minimum, so it
// becomes 595. The button moves by the width beyond 588: 663 gives 496 + 75 = 571, and 963 gives
// 496 + 375 = 871.
INSTANTIATE_TEST_SUITE_P(Widths, ResizeTest,
                         ::testing::Values(Resize{663, 663, 571}, Resize{700, 663, 571}, Resize{737, 663, 571},
                                           Resize{738, 738, 646}, Resize{640, 595, 496}, Resize{500, 595, 496},
                                           Resize{2000, 963, 871}),
                         [](const ::testing::TestParamInfo<Resize>& info) {
                             // Built from the requested width, because several rows share a
                             // resulting width and test names must be unique.
                             return "RequestedWidth" + std::to_string(info.param.requestedWidth);
                         });

// Grows by two steps and then shrinks to 600, which is less than one step over 588 and so ends at
// the minimum. Both controls must stand exactly where they started, with no shift left over from
// the wider layout.
TEST_F(MainWindowTest, ANarrowerWindowBringsTheRightColumnBack)
{
    RECT rc{};
    ::GetWindowRect(hwnd(), &rc);
    ::SetWindowPos(hwnd(), nullptr, 0, 0, 738, rc.bottom - rc.top, SWP_NOMOVE | SWP_NOZORDER);
    ::SetWindowPos(hwnd(), nullptr, 0, 0, 600, rc.bottom - rc.top, SWP_NOMOVE | SWP_NOZORDER);
    kt::win32ui::pump();
    EXPECT_EQ(childRect(hwnd(), control(IDC_WEB_BUTTON)).left, 496);
    EXPECT_EQ(childRect(hwnd(), control(IDC_SELECT_DEVICE_1)).left, 483);
}

}  // namespace
}  // namespace cpl_test

namespace cpl_test {
namespace {

// ---- the pages ----------------------------------------------------------------------------

const char* const kPageNames[] = {"Mixer", "Input", "Output", "Hardware", "About"};

// The parameter is the tab's index, which also picks the page and its name. kPageNames therefore
// has to follow the tab order and hold at least kPageCount names.
class PageTest : public CplTest, public ::testing::WithParamInterface<int> {};

// A click on a tab shows its page alone; the grab is kept for a person to look at.
TEST_P(PageTest, ClickingTheTabShowsItsPageAlone)
{
    const int index = GetParam();
    COrcaPage* page = dialog().Page(index);
    ASSERT_NE(page, nullptr) << kPageNames[index];
    selectTab(index);
    EXPECT_EQ(selectedTab(), index);
    // The pages are compared with the chosen index one by one, so a page left visible underneath
    // another is caught too. An index without a page object is passed over.
    for (int i = 0; i < COrcaDialog::kPageCount; ++i)
        if (COrcaPage* other = dialog().Page(i))
            EXPECT_EQ(::IsWindowVisible(other->m_hWnd) != 0, i == index) << kPageNames[i];
    EXPECT_TRUE(page->IsCreated());
    saveGrab(std::string("main_window_") + kPageNames[index]);
}

INSTANTIATE_TEST_SUITE_P(Pages, PageTest, ::testing::Range(0, COrcaDialog::kPageCount),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(kPageNames[info.param]); });

}  // namespace
}  // namespace cpl_test

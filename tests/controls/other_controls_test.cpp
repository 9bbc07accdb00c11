/*
 * Exercises buttons, labels, combo boxes, tabs, scroll bars and bitmaps, one small host window per
 * control test. Input goes through the helpers of the fixture, and results are read from the
 * control's state, from the commands and scroll reports the host recorded, or from grabbed pixels.
 * Colours are COLORREF values with red in the low byte. Pixel checks either probe a fixed point or
 * count exact matches, so they depend on the sizes given at creation. Pictures come from resources
 * that the test program registers before the tests run.
 */
#include "control_fixture.h"

#include "button_st.h"
#include "gdiplus_bitmap.h"
#include "live_window.h"
#include "text_ctrl.h"

namespace {

// Counts exact matches, so the blended edge pixels of smoothed text are left out. Callers
// therefore ask for a minimum number and not for a full glyph area.
int count(const QImage& g, COLORREF c) {
    int n = 0;
    for (int y = 0; y < g.height(); ++y)
        for (int x = 0; x < g.width(); ++x) n += pixel(g, x, y) == c;
    return n;
}

TEST(ButtonST, AButtonWithAUrlOpensItThroughTheShellAndOneWithoutTellsItsParent) {
    CHostWindow host;
    ASSERT_TRUE(host.CreateHost(200, 60));
    CButtonST link, plain;
    ASSERT_TRUE(link.Create("web", WS_VISIBLE | WS_CHILD, CRect(0, 0, 80, 24), &host, 11));
    ASSERT_TRUE(plain.Create("plain", WS_VISIBLE | WS_CHILD, CRect(100, 0, 180, 24), &host, 12));
    link.SetURL("http://www.varnock.example/");
    // The request log is shared by the whole process, so it is emptied before the click that is to
    // be counted.
    kt::win32ui::clearShellRequests();
    click(link, QPoint(10, 10));
    auto requests = kt::win32ui::shellRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].verb, "open");
    EXPECT_EQ(requests[0].file, "http://www.varnock.example/");
    EXPECT_TRUE(host.commands.empty());
    // The second button shows the other path: the number of shell requests stays at one, and the
    // host receives id 12 with BN_CLICKED.
    click(plain, QPoint(10, 10));
    EXPECT_EQ(kt::win32ui::shellRequests().size(), 1u);
    ASSERT_EQ(host.commands.size(), 1u);
    EXPECT_EQ(host.commands[0], std::make_pair(12u, static_cast<UINT>(BN_CLICKED)));
}

TEST(ButtonST, HoverIsTrackedUntilTheMouseLeaves) {
    CHostWindow host;
    ASSERT_TRUE(host.CreateHost(200, 60));
    CButtonST button, other;
    ASSERT_TRUE(button.Create("a", WS_VISIBLE | WS_CHILD, CRect(0, 0, 80, 24), &host, 11));
    ASSERT_TRUE(other.Create("b", WS_VISIBLE | WS_CHILD, CRect(100, 0, 180, 24), &host, 12));
    move(button, QPoint(10, 10));
    EXPECT_TRUE(button.IsHovering());
    EXPECT_EQ(pixel(kt::win32ui::grab(button.m_hWnd), 40, 4), 0xFFA56Au);
    // Moving onto the neighbour is what ends the hover; the first button gets no input of its own
    // here.
    move(other, QPoint(10, 10));
    EXPECT_FALSE(button.IsHovering());
    EXPECT_EQ(pixel(kt::win32ui::grab(button.m_hWnd), 40, 4), 0xAEAEAEu);
}

TEST(TextCtrl, ADisabledLabelDrawsIn0xBEBEBEWhateverItsTextColour) {
    CHostWindow host;
    ASSERT_TRUE(host.CreateHost(200, 40));
    CTextCtrl label;
    ASSERT_TRUE(label.Create(&host, CRect(0, 0, 160, 30), 13, "MMMM IIII"));
    label.SetTextColour(0x0000FF);
    // Large bold letters with straight stems give enough pixels in the pure text colour to count.
    label.SetFont(20, FW_BOLD);
    EXPECT_GT(count(kt::win32ui::grab(label.m_hWnd), 0x0000FF), 20);
    label.EnableWindow(FALSE);
    QImage g = kt::win32ui::grab(label.m_hWnd);
    EXPECT_EQ(count(g, 0x0000FF), 0);
    EXPECT_GT(count(g, 0xBEBEBE), 20);
}

struct TitleCase {
    COLORREF fill;
    COLORREF title;
    const char* name;
};
class LiveWindowTitle : public ::testing::TestWithParam<TitleCase> {};
// A light fill keeps the text colour given to SetColours, while a dark one replaces it with white.
TEST_P(LiveWindowTitle, TheTitleTakesItsColourFromTheFill) {
    CHostWindow host;
    ASSERT_TRUE(host.CreateHost(220, 60));
    CLiveWindow box;
    ASSERT_TRUE(box.Create("MMMM", CRect(0, 0, 200, 50), &host, 14));
    box.SetColours(0xF0F0F0, GetParam().fill, 0x0000FF);
    QImage g = kt::win32ui::grab(box.m_hWnd);
    EXPECT_GT(count(g, GetParam().title), 10);
    // Picks the colour the title would have in the opposite case. Finding none of it shows that
    // the choice was made for the whole title.
    const COLORREF other = GetParam().title == 0x0000FF ? 0xFFFFFF : 0x0000FF;
    EXPECT_EQ(count(g, other), 0);
}
INSTANTIATE_TEST_SUITE_P(Fills, LiveWindowTitle,
                         ::testing::Values(TitleCase{0xE6E6E6, 0x0000FF, "LightFillUsesTheTextColour"},
                                           TitleCase{0x2E3636, 0xFFFFFF, "DarkFillIsWhite"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GdiPlusBitmapResource, TheAboutPictureLoadsFromItsJpegResource) {
    CGdiPlusBitmapResource picture;
    ASSERT_TRUE(picture.Load(4050, "JPEG"));
    EXPECT_EQ(picture.m_pBitmap->GetWidth(), 240u);
    EXPECT_EQ(picture.m_pBitmap->GetHeight(), 120u);
    // The type is part of the resource lookup, so the same id under another type fails. The failed
    // load also drops the picture loaded before, which is why the pointer must be null.
    EXPECT_FALSE(picture.Load(4050, "PNG"));
    EXPECT_EQ(picture.m_pBitmap, nullptr);
}

}  // namespace

#include "base_tab_ctrl.h"
#include "combo_st.h"
#include "resource_ids.h"
#include "zip_bitmap.h"

namespace {

TEST(ButtonST, ACheckButtonTogglesOnClickAndKeepsItsStateThroughTheButtonMessages) {
    CHostWindow host;
    ASSERT_TRUE(host.CreateHost(100, 40));
    CButtonST led;
    ASSERT_TRUE(led.Create("", WS_VISIBLE | WS_CHILD | BS_PUSHBUTTON, CRect(0, 0, 20, 20), &host, 21));
    // The type bits stay at owner-draw although a check box was asked for, so the style cannot
    // tell whether the button toggles. The clicks below show that the control remembers it.
    led.SetButtonStyle(BS_AUTOCHECKBOX);
    EXPECT_EQ(led.GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_OWNERDRAW));
    EXPECT_EQ(led.GetCheck(), BST_UNCHECKED);
    click(led, QPoint(5, 5));
    EXPECT_EQ(led.GetCheck(), BST_CHECKED);
    click(led, QPoint(5, 5));
    EXPECT_EQ(led.GetCheck(), BST_UNCHECKED);
    led.SetCheck(BST_CHECKED);
    // The check state must be the same through the window message as through the method.
    EXPECT_EQ(led.SendMessage(BM_GETCHECK), BST_CHECKED);
}

TEST(ButtonST, ACheckButtonWithACheckedFaceShowsItOnlyWhileChecked) {
    CHostWindow host;
    ASSERT_TRUE(host.CreateHost(100, 40));
    CButtonST led;
    ASSERT_TRUE(led.Create("", WS_VISIBLE | WS_CHILD | BS_AUTOCHECKBOX, CRect(0, 0, 20, 20), &host, 21));
    ASSERT_TRUE(led.SetCheckBitmaps(IDB_LED_ON, IDB_LED_OFF));
    // The LED's centre: green when lit, grey when dark; the press offset moves it by one pixel.
    auto centre = [&](int offset) { return pixel(kt::win32ui::grab(led.m_hWnd), 10 + offset, 10 + offset); };
    // Green has to exceed both red and blue by more than 40, so a grey with nearly equal channels
    // does not pass.
    auto green = [](COLORREF c) { return GetGValue(c) > GetRValue(c) + 40 && GetGValue(c) > GetBValue(c) + 40; };
    kt::win32ui::pump();
    EXPECT_FALSE(green(centre(0)));
    click(led, QPoint(5, 5));
    ASSERT_EQ(led.GetCheck(), BST_CHECKED);
    EXPECT_TRUE(green(centre(1)));
    // The reverse direction is tested without the mouse: clearing the check in code must bring
    // back the dark face.
    led.SetCheck(BST_UNCHECKED);
    led.Invalidate();
    kt::win32ui::pump();
    EXPECT_FALSE(green(centre(0)));
}

TEST(ButtonST, TooltipHandCursorAndGreyDisabledFace) {
    CHostWindow host;
    ASSERT_TRUE(host.CreateHost(200, 40));
    CButtonST web;
    ASSERT_TRUE(web.Create("", WS_VISIBLE | WS_CHILD, CRect(0, 0, 108, 22), &host, 22));
    web.SetBitmaps(IDB_WEB_LINK);
    web.SetTooltipText("Click here to visit the Varnock web site");
    web.SetBtnCursor(true);
    EXPECT_EQ(web.GetTooltipText(), "Click here to visit the Varnock web site");
    EXPECT_EQ(widget(web)->toolTip().toStdString(), "Click here to visit the Varnock web site");
    move(web, QPoint(30, 10));
    // Loading a system cursor again gives the same shared handle, so comparing handles is enough.
    EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_HAND));
    web.EnableWindow(FALSE);
    QImage g = kt::win32ui::grab(web.m_hWnd);
    // Leaves out a border of two pixels. Equal red, green and blue mean grey, and ASSERT stops at
    // the first coloured pixel instead of reporting up to 1872 of them.
    for (int y = 2; y < 20; ++y)
        for (int x = 2; x < 106; ++x) {
            const COLORREF c = pixel(g, x, y);
            ASSERT_TRUE(GetRValue(c) == GetGValue(c) && GetGValue(c) == GetBValue(c)) << x << "," << y;
        }
}

TEST(ComboST, ADisabledBoxStillShowsItsSelectionInTheDisabledGreyOnALightFace) {
    CHostWindow host;
    ASSERT_TRUE(host.CreateHost(200, 40));
    CComboST combo;
    ASSERT_TRUE(combo.Create(WS_VISIBLE | WS_CHILD, CRect(10, 10, 150, 28), &host, 23));
    combo.AddString("copy (11)");
    combo.SetCurSel(0);
    combo.EnableWindow(FALSE);
    kt::win32ui::pump();
    QImage face = kt::win32ui::grab(combo.m_hWnd);
    EXPECT_EQ(pixel(face, 5, 3), 0xE6E6E6u);
    // The text's ink, inside the frame and left of the arrow: grey, never darker than the
    // disabled grey (black text would reach below it).
    int ink = 0;
    for (int y = 2; y < face.height() - 2; ++y)
        for (int x = 2; x < 120; ++x) {
            const COLORREF c = pixel(face, x, y);
            // Pixels in the face colour are background; the rest counts as ink.
            if (c == 0xE6E6E6u) continue;
            ++ink;
            EXPECT_GE(GetRValue(c), 0xBE) << x << "," << y;
        }
    // Without this minimum an empty box would pass, since the loop would have no ink to test.
    EXPECT_GT(ink, 10) << "the selection is not drawn";
}

TEST(ComboST, AClickOpensTheListAndAClickOnARowSelectsAndReportsIt) {
    CHostWindow host;
    ASSERT_TRUE(host.CreateHost(200, 120));
    CComboST combo;
    ASSERT_TRUE(combo.Create(WS_VISIBLE | WS_CHILD, CRect(10, 10, 150, 28), &host, 23));
    for (const char* s : {"44100 Hz", "48000 Hz", "96000 Hz"}) combo.AddString(s);
    combo.SetCurSel(0);
    QImage face = kt::win32ui::grab(combo.m_hWnd);
    EXPECT_EQ(pixel(face, 5, 3), 0xB5B5B5u);    // the face
    EXPECT_EQ(pixel(face, 138, 3), 0xD7D7D7u);  // the arrow area
    click(combo, QPoint(20, 8));
    ASSERT_TRUE(combo.GetDroppedState());
    // The open list is a child of the host, beside the combo box. Skipping the box's own id, 23,
    // leads to the list, or to null if none was opened.
    HWND list = ::GetWindow(host.m_hWnd, GW_CHILD);
    while (list && ::GetDlgCtrlID(list) == 23) list = ::GetWindow(list, GW_HWNDNEXT);
    ASSERT_NE(list, nullptr);
    QImage rows = kt::win32ui::grab(list);
    EXPECT_EQ(pixel(rows, 3, 3), 0xB5B5B5u);   // the selected row
    EXPECT_EQ(pixel(rows, 3, 19), 0xD7D7D7u);  // the others
    // Rows are 16 pixels high, so y = 37 falls into the third one, index 2. The list is known just
    // by its handle, so the click goes to its widget directly and the messages are pumped by hand.
    QTest::mouseClick(kt::win32ui::widgetOf(list), Qt::LeftButton, Qt::NoModifier, QPoint(20, 16 * 2 + 5));
    kt::win32ui::pump();
    EXPECT_FALSE(combo.GetDroppedState());
    EXPECT_EQ(combo.GetCurSel(), 2);
    ASSERT_FALSE(host.commands.empty());
    // Looks at the last command because opening the list may have sent others before it.
    EXPECT_EQ(host.commands.back(), std::make_pair(23u, static_cast<UINT>(CBN_SELCHANGE)));
}

// A page that notes what the tab control tells it: how often it was activated and which scroll
// codes reached it.
class CPage : public CWnd {
public:
    int activations = 0;
    std::vector<UINT> scrollCodes;

protected:
    afx_msg LRESULT OnActivated(WPARAM, LPARAM) {
        ++activations;
        return 0;
    }
    afx_msg void OnHScroll(UINT code, UINT, CScrollBar*) { scrollCodes.push_back(code); }
    DECLARE_MESSAGE_MAP()
};
// MFC finds the handlers through this map; without an entry the message would not reach its
// handler and the counters would stay empty.
BEGIN_MESSAGE_MAP(CPage, CWnd)
    ON_MESSAGE(CEnTabCtrl::WM_PAGE_ACTIVATED, OnActivated)
    ON_WM_HSCROLL()
END_MESSAGE_MAP()

TEST(EnTabCtrl, AClickOnATabShowsItsPageAndTheScrollBarTalksToTheCurrentPage) {
    CHostWindow host;
    ASSERT_TRUE(host.CreateHost(320, 200));
    CEnTabCtrl tabs;
    ASSERT_TRUE(tabs.Create(WS_VISIBLE | WS_CHILD, CRect(0, 0, 320, 200), &host, 30));
    CPage pages[2];
    // The pages are created hidden and tiny, with the tab control as parent, so showing them is up
    // to the control. AddPage returns the index of the new tab.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(pages[i].Create(nullptr, "", WS_CHILD, CRect(0, 0, 5, 5), &tabs, 31 + i));
        EXPECT_EQ(tabs.AddPage(i ? "Input" : "Mixer", &pages[i]), i);
    }
    tabs.ShowScrollBar(true);
    EXPECT_TRUE(pages[0].IsWindowVisible());
    // The first page is shown and told so without a click.
    EXPECT_EQ(pages[0].activations, 1);
    CRect second;
    // Asking for the tab's rectangle keeps the click on target if the tab widths change.
    tabs.GetItemRect(1, &second);
    EXPECT_EQ(second.Width(), 60);  // items 40 wide, at least 60
    EXPECT_EQ(second.Height(), 21);
    click(tabs, QPoint(second.left + 10, second.top + 5));
    EXPECT_EQ(tabs.GetCurSel(), 1);
    EXPECT_FALSE(pages[0].IsWindowVisible());
    EXPECT_TRUE(pages[1].IsWindowVisible());
    EXPECT_EQ(pages[1].activations, 1);
    EXPECT_EQ(CWnd::GetFocus(), &pages[1]);
    CRect bar;
    // The window rectangle is in screen coordinates and must be converted before it can be
    // compared. The bar keeps 11 pixels free at each side and 4 below, and is 15 high.
    tabs.ScrollBar().GetWindowRect(&bar);
    tabs.ScreenToClient(&bar);
    EXPECT_EQ(bar, CRect(11, 200 - 4 - 15, 320 - 11, 200 - 4));
    EXPECT_EQ(tabs.ScrollBar().GetDlgCtrlID(), 1000);
    click(tabs.ScrollBar(), QPoint(3, 7));  // the left arrow
    ASSERT_FALSE(pages[1].scrollCodes.empty());
    // The first code is checked because letting go of the arrow can add further ones.
    EXPECT_EQ(pages[1].scrollCodes.front(), static_cast<UINT>(SB_LINELEFT));
    EXPECT_TRUE(pages[0].scrollCodes.empty());
}

TEST(ScrollBarCtrl, DraggingTheThumbReportsTrackPositionsWithinTheRange) {
    CHostWindow host;
    ASSERT_TRUE(host.CreateHost(260, 40));
    CScrollBarCtrl bar;
    ASSERT_TRUE(bar.Create(WS_VISIBLE | WS_CHILD, CRect(0, 0, 230, 15), &host, 40));
    // After size and mask come minimum 0, maximum 99, page 10 and position 20. With 15 pixels for
    // each arrow, 230 leaves a track of 200, and the thumb starts at 15 + 20 * 2 = 55.
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 99, 10, 20, 0};
    bar.SetScrollInfo(&si);
    const CRect thumb = bar.ThumbRect();  // 200 pixels of track for 100 units: 2 pixels a unit
    EXPECT_EQ(thumb.left, 15 + 40);
    const QPoint grip(thumb.left + 3, 7);
    // The thumb moves by the distance from the grip point: 30 pixels are 15 units, so 20 becomes
    // 35. A drag far past the end stops at 99 - 10 + 1 = 90, where the last page begins.
    press(bar, grip);
    move(bar, grip + QPoint(30, 0));
    ASSERT_FALSE(host.scrolls.empty());
    EXPECT_EQ(host.scrolls.back().code, static_cast<UINT>(SB_THUMBTRACK));
    EXPECT_EQ(host.scrolls.back().pos, 35u);
    move(bar, grip + QPoint(400, 0));
    EXPECT_EQ(host.scrolls.back().pos, 90u);  // the last page position
    release(bar, grip + QPoint(400, 0));
    EXPECT_EQ(host.scrolls.back().code, static_cast<UINT>(SB_ENDSCROLL));
}

TEST(ScrollBarCtrl, ADisabledBarHasGreyArrowsAndNoThumb) {
    CHostWindow host;
    ASSERT_TRUE(host.CreateHost(260, 40));
    CScrollBarCtrl bar;
    ASSERT_TRUE(bar.Create(WS_VISIBLE | WS_CHILD, CRect(0, 0, 230, 15), &host, 41));
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 9, 5, 0, 0};
    bar.SetScrollInfo(&si);
    kt::win32ui::pump();
    // Taken while the bar is enabled, so the same point can be probed again once the thumb is
    // gone.
    const CRect thumb = bar.ThumbRect();
    const int arrowX = 5, mid = 7;  // inside the left arrow's triangle
    QImage shown = kt::win32ui::grab(bar.m_hWnd);
    EXPECT_EQ(pixel(shown, thumb.left, mid), 0x787878u);  // the thumb's outline
    EXPECT_EQ(pixel(shown, arrowX, mid), 0x787878u);
    bar.EnableWindow(FALSE);
    kt::win32ui::pump();
    QImage greyed = kt::win32ui::grab(bar.m_hWnd);
    EXPECT_EQ(pixel(greyed, thumb.left, mid), 0xD7D7D7u);  // the track shows through
    EXPECT_EQ(pixel(greyed, arrowX, mid), 0xBEBEBEu);
}

// Tries the values just outside both ends. A refused mode leaves the current one at 2, and mode 0
// takes the owner-draw style away again.
TEST(BaseTabCtrl, OnlyDrawingModesZeroToTwoAreAccepted) {
    CHostWindow host;
    ASSERT_TRUE(host.CreateHost(100, 60));
    CBaseTabCtrl tabs;
    ASSERT_TRUE(tabs.Create(WS_VISIBLE | WS_CHILD, CRect(0, 0, 100, 60), &host, 50));
    EXPECT_TRUE(tabs.EnableDraw(2));
    EXPECT_TRUE(tabs.GetStyle() & TCS_OWNERDRAWFIXED);
    EXPECT_FALSE(tabs.EnableDraw(3));
    EXPECT_FALSE(tabs.EnableDraw(-1));
    EXPECT_EQ(tabs.DrawMode(), 2);
    EXPECT_TRUE(tabs.EnableDraw(0));
    EXPECT_FALSE(tabs.GetStyle() & TCS_OWNERDRAWFIXED);
}

TEST(ZipBitmap, ATransparentDrawLeavesTheKeyColourOut) {
    CHostWindow host;
    ASSERT_TRUE(host.CreateHost(40, 40));
    CZipBitmap led;
    ASSERT_TRUE(led.LoadBitmap(IDB_LED_ON));  // its corners are 0x2E3636
    CClientDC screen(&host);
    CDC dc;
    dc.CreateCompatibleDC(&screen);
    CBitmap target;
    target.CreateCompatibleBitmap(&screen, 13, 13);
    CBitmap* old = dc.SelectObject(&target);
    // Red differs from the key colour and from the LED, so what shows through can be told from
    // what was drawn.
    dc.FillSolidRect(0, 0, 13, 13, 0x0000FF);
    led.DrawTransparent(&dc, 0, 0);
    EXPECT_EQ(dc.GetPixel(0, 0), 0x0000FFu);  // the key colour let the red through
    EXPECT_NE(dc.GetPixel(6, 6), 0x0000FFu);  // the LED itself is drawn
    CDC plain;
    plain.CreateCompatibleDC(&screen);
    CBitmap plainTarget;
    plainTarget.CreateCompatibleBitmap(&screen, 13, 13);
    CBitmap* oldPlain = plain.SelectObject(&plainTarget);
    led.Draw(&plain, 0, 0);
    // An ordinary draw serves as the reference: outside the key colour both ways must give the
    // same pixel.
    EXPECT_EQ(dc.GetPixel(6, 6), plain.GetPixel(6, 6));
    // The corner colour in COLORREF order: red 0x2E in the low byte, green and blue 0x36.
    EXPECT_EQ(plain.GetPixel(0, 0), 0x36362Eu);
    // The bitmaps are destroyed before the device contexts because they were declared later, so
    // they must be deselected first.
    plain.SelectObject(oldPlain);
    dc.SelectObject(old);
}

}  // namespace

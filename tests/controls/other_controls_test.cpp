#include "control_fixture.h"

#include "button_st.h"
#include "gdiplus_bitmap.h"
#include "live_window.h"
#include "text_ctrl.h"

namespace {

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
    kt::win32ui::clearShellRequests();
    click(link, QPoint(10, 10));
    auto requests = kt::win32ui::shellRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].verb, "open");
    EXPECT_EQ(requests[0].file, "http://www.varnock.example/");
    EXPECT_TRUE(host.commands.empty());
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
TEST_P(LiveWindowTitle, TheTitleTakesItsColourFromTheFill) {
    CHostWindow host;
    ASSERT_TRUE(host.CreateHost(220, 60));
    CLiveWindow box;
    ASSERT_TRUE(box.Create("MMMM", CRect(0, 0, 200, 50), &host, 14));
    box.SetColours(0xF0F0F0, GetParam().fill, 0x0000FF);
    QImage g = kt::win32ui::grab(box.m_hWnd);
    EXPECT_GT(count(g, GetParam().title), 10);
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
    EXPECT_FALSE(picture.Load(4050, "PNG"));
    EXPECT_EQ(picture.m_pBitmap, nullptr);
}

}  // namespace

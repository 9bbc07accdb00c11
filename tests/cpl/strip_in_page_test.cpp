// A strip on its page in the main window: a change the board announces reaches it through the
// library's notification, and while the user holds a fader that refresh waits for the release.
#include "cpl_fixture.h"

#include "pages/strip_page.h"
#include "strips/channel_classes.h"

namespace cpl_test {
namespace {

constexpr int kMixerPage = 0;

class StripInPageTest : public CplTest {
protected:
    void SetUp() override
    {
        CplTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(depSetLink(0, 0, 0), DEP_ERR_NONE);
        auto* page = dynamic_cast<CStripPage*>(dialog().Page(kMixerPage));
        ASSERT_NE(page, nullptr);
        for (int i = 0; i < page->StripCount() && !strip_; ++i)
            if (dynamic_cast<CInputMixerChannel*>(&page->Strip(i)) && page->Strip(i).Channel() == 0)
                strip_ = &page->Strip(i);
        ASSERT_NE(strip_, nullptr) << "no input mixer strip 1/2 on the mixer page";
    }
    bool FaderShows(int side, double db)
    {
        return strip_->Fader(side).GetPos() == strip_->Fader(side).PositionOf(db);
    }

    CMixerChannel* strip_ = nullptr;
};

TEST_F(StripInPageTest, ALevelTheBoardAnnouncesMovesTheFader)
{
    ASSERT_EQ(depSetInputMixerLevel(0, 1, -30), DEP_ERR_NONE);
    EXPECT_TRUE(pumpUntil([&] { return FaderShows(0, -30); }));
    ASSERT_EQ(depSetInputMixerLevel(0, 2, -12), DEP_ERR_NONE);
    EXPECT_TRUE(pumpUntil([&] { return FaderShows(1, -12); }));
    EXPECT_NEAR(strip_->BalanceKnob().GetValue(), 16 * std::sqrt(18.0), 0.254);
}

TEST_F(StripInPageTest, WhileAFaderIsHeldTheRefreshWaitsForTheRelease)
{
    ASSERT_EQ(depSetInputMixerLevel(0, 1, -30), DEP_ERR_NONE);
    ASSERT_TRUE(pumpUntil([&] { return FaderShows(0, -30); }));
    CZipSliderCtl& held = strip_->Fader(1);
    press(held.m_hWnd, QPoint(2, 2));  // the right fader to the top, and held there
    ASSERT_TRUE(held.IsDragging());
    ASSERT_EQ(depSetInputMixerLevel(0, 1, -40), DEP_ERR_NONE);
    kt::win32ui::pump();
    EXPECT_EQ(dialog().Data().inputMixerLevel[0], -30.0f) << "the copy was read during the drag";
    EXPECT_TRUE(FaderShows(0, -30));
    release(held.m_hWnd, QPoint(2, 2));
    EXPECT_TRUE(pumpUntil([&] { return FaderShows(0, -40); }));
    EXPECT_EQ(dialog().Data().inputMixerLevel[1], 0.0f);
}

}  // namespace
}  // namespace cpl_test

#include "control_fixture.h"

#include "peak_meter_ctrl.h"
#include "resource_ids.h"

#include <atomic>
#include <thread>

namespace {

constexpr COLORREF kRed = 0x0000FF;

class PeakMeter : public ::testing::Test {
protected:
    void make(COLORREF back, bool clip = true) {
        ASSERT_TRUE(host.CreateHost(40, 130, back));
        ASSERT_TRUE(meter.Create(&host, CRect(0, 0, 8, 113), 1));
        meter.SetBitmap(IDB_METER_LIGHT);
        meter.SetBackColour(back);
        meter.SetClipIndicator(clip);
        meter.SetRange(-68, 0);
    }
    QImage grab() { return kt::win32ui::grab(meter.m_hWnd); }
    CHostWindow host;
    CPeakMeterCtrl meter;
};

TEST_F(PeakMeter, AFreshMeterAtMinus144IsEmptyWithoutAPeakLine) {
    make(0xF0F0F0);
    meter.Update(-144);
    QImage g = grab();
    for (int y = 0; y < 113; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(pixel(g, x, y), 0xF0F0F0u) << x << "," << y;
}

TEST_F(PeakMeter, FullScaleFillsTheBarLightsTheClipSquareAndHoldsARedPeakFor20Paints) {
    make(0xF0F0F0);
    meter.Update(0);
    QImage g = grab();
    CZipBitmap face;
    face.LoadBitmap(IDB_METER_LIGHT);
    for (int y = 0; y < 8; ++y) EXPECT_EQ(pixel(g, 3, y), kRed) << "clip square row " << y;
    EXPECT_NE(pixel(g, 3, 100), 0xF0F0F0u);  // the face shows at the bottom
    EXPECT_EQ(meter.GetState().barHeight, 113);
    EXPECT_EQ(meter.GetState().holdCount, 19);  // 20, one paint counted
    EXPECT_EQ(meter.GetState().clipCount, 49);
}

struct ClipCase {
    double level;
    bool lit;
};
class PeakMeterClip : public PeakMeter, public ::testing::WithParamInterface<ClipCase> {};
TEST_P(PeakMeterClip, TheClipSquareLightsOnlyAboveMinusPoint1Db) {
    make(0xF0F0F0);
    meter.Update(GetParam().level);
    QImage g = grab();
    EXPECT_EQ(pixel(g, 3, 0) == kRed, GetParam().lit);
}
INSTANTIATE_TEST_SUITE_P(Levels, PeakMeterClip, ::testing::Values(ClipCase{-0.1, false}, ClipCase{-0.05, true}),
                         [](const auto& info) { return info.param.lit ? std::string("Minus0_05Lights") : std::string("Minus0_1StaysDark"); });

TEST_F(PeakMeter, AfterMinus6TheBarEmptiesIn20RefreshesAndThePeakFallsOnThe11thPaint) {
    make(0xF0F0F0, false);
    meter.Update(-6);  // h(-6) = 60.89: the line sits at y = 52
    struct Row {
        int refresh;     // updates of -144 after the first
        int peakLineY;   // the grey line's row in the grab
        bool barEmpty;  // 60.89 pixels fall 5.65 a refresh: empty from the 11th on
    };
    const Row rows[] = {{1, 52, false}, {9, 52, false}, {10, 55, false}, {11, 58, true}, {19, 80, true}, {20, 83, true}};
    int done = 0;
    for (const Row& r : rows) {
        for (; done < r.refresh; ++done) meter.Update(-144);
        QImage g = grab();
        EXPECT_EQ(pixel(g, 3, r.peakLineY), 0x646464u) << "refresh " << r.refresh;
        EXPECT_EQ(meter.GetState().barHeight == 0, r.barEmpty) << "refresh " << r.refresh;
    }
}

TEST_F(PeakMeter, ANewPeakBelowTheHeldOneDoesNotRestartTheHold) {
    make(0xF0F0F0);
    meter.Update(-6);
    meter.Update(-20);
    EXPECT_EQ(meter.GetState().holdCount, 8);
}

struct LineCase {
    COLORREF back;
    COLORREF line;
    const char* name;
};
class PeakMeterLine : public PeakMeter, public ::testing::WithParamInterface<LineCase> {};
TEST_P(PeakMeterLine, APeakBelowMinus1DbIsGreyOnLightAndWhiteOnDarkBackgrounds) {
    make(GetParam().back, false);
    meter.Update(-6);
    EXPECT_EQ(pixel(grab(), 3, 52), GetParam().line);
}
INSTANTIATE_TEST_SUITE_P(Backgrounds, PeakMeterLine,
                         ::testing::Values(LineCase{0xF0F0F0, 0x646464, "Light"}, LineCase{0x3636C8, 0x646464, "Red200"},
                                           LineCase{0x3636C7, 0xFFFFFF, "Red199"}, LineCase{0x2E3636, 0xFFFFFF, "Dark"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PeakMeter, UpdatesFromAnotherThreadEachPaintOnceWhileTheWindowThreadPumps) {
    make(0xF0F0F0);
    meter.Update(0);  // clip count 50, one paint
    constexpr int kUpdates = 30;
    std::atomic<bool> done{false};
    std::thread meterThread([&] {
        for (int i = 0; i < kUpdates - 1; ++i) meter.Update(-144);
        meter.Update(-20);
        done = true;
    });
    while (!done) kt::win32ui::pump();
    meterThread.join();
    // Every update painted exactly once: the clip square counts paints.
    EXPECT_EQ(meter.GetState().clipCount, 50 - 1 - kUpdates);
    // And the last one is on the screen: the bar top sits at h(-20).
    const int top = 113 - static_cast<int>(std::lround(CPeakMeterCtrl::LevelHeight(-20, -68, 113)));
    QImage g = grab();
    EXPECT_EQ(pixel(g, 3, top - 1 - 2 > 8 ? top - 3 : 9), 0xF0F0F0u);
    EXPECT_NE(pixel(g, 3, top + 3), 0xF0F0F0u);
}

}  // namespace

namespace {
TEST_F(PeakMeter, RepaintsOfItsOwnDuringUpdatesFromAnotherThreadEndOnTheLastLevel) {
    // The window thread repaints on its own (an expose) while the meter thread updates: the paint
    // reads the heights while the other thread may be writing them (ThreadSanitizer's case).
    make(0xF0F0F0, false);
    std::atomic<bool> done{false};
    std::thread meterThread([&] {
        for (int i = 0; i < 200; ++i) meter.Update(i % 2 ? -3 : -30);
        meter.Update(0);
        done = true;
    });
    while (!done) {
        meter.Invalidate();
        kt::win32ui::pump();
    }
    meterThread.join();
    const auto state = meter.GetState();
    EXPECT_EQ(state.barHeight, 113);
    EXPECT_EQ(state.peakHeight, 113);
    QImage g = grab();
    EXPECT_EQ(pixel(g, 3, 0), 0x0000FFu);  // the red peak line at the top
}
}  // namespace

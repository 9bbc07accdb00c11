/*
 * Converts levels to pixel heights, lets them fall over time and paints them. Update moves the bar
 * and the peak line and then forces a paint; OnPaint counts the hold and clip counters down, so
 * their duration is measured in paints, whatever caused them. The state is shared under one lock,
 * which must be free before a paint is forced.
 */
#include "peak_meter_ctrl.h"

#include "colours.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kClipThresholdDb = -0.1;
constexpr double kHotDb = -1.0;
constexpr int kClipRefreshes = 50;
constexpr int kHoldHot = 20;
constexpr int kHold = 10;
constexpr double kBarFall = 0.05;
constexpr double kPeakFall = 0.025;
constexpr int kPeakLineHeight = 2;
constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kGrey = 0x646464;
constexpr int kLightBackgroundRed = 200;
}  // namespace

BEGIN_MESSAGE_MAP(CPeakMeterCtrl, CDialog)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

double CPeakMeterCtrl::LevelHeight(double levelDb, double rangeDb, double height) {
    // Levels above full scale are drawn at full scale; the scale is symmetric in |x| otherwise.
    const double x = std::min(levelDb, 0.0);
    // Logarithmic: 0 dB gives the full height, and the scale reaches 0 where |x| + 1 equals
    // |rangeDb|. With a range of -68 and 113 pixels, -1 dB gives 113 - 113 * 0.164 = 94.4, and -67
    // dB gives 0; quieter levels come out negative. |rangeDb| must be greater than 1, or the
    // divisor is zero or negative.
    return height - height * std::log(std::fabs(x) + 1) / std::log(std::fabs(rangeDb));
}

BOOL CPeakMeterCtrl::Create(CWnd* parent, const RECT& rect, UINT id, DWORD style) {
    return CreateChild(parent, rect, id, style | WS_CHILD);
}

BOOL CPeakMeterCtrl::OnInitDialog() {
    std::lock_guard lock(m_lock);
    // Replaces a colour set before the dialog was initialised.
    m_backColour = panel::kPanelBackground;
    m_clipCount = 0;
    m_holdCount = 0;
    return TRUE;
}

void CPeakMeterCtrl::OnDestroy() {
    m_meterBitmap.Free();
    CDialog::OnDestroy();
}

BOOL CPeakMeterCtrl::SetBitmap(UINT bitmapId) {
    const BOOL ok = m_meterBitmap.LoadBitmap(bitmapId);
    Invalidate();
    return ok;
}

void CPeakMeterCtrl::SetBackColour(COLORREF colour) {
    {
        std::lock_guard lock(m_lock);
        m_backColour = colour;
    }
    Invalidate();
}

void CPeakMeterCtrl::SetClipIndicator(bool enabled) {
    std::lock_guard lock(m_lock);
    m_clipEnabled = enabled;
}

int CPeakMeterCtrl::ClientHeight() const {
    CRect rc;
    GetClientRect(&rc);
    return rc.Height();
}

void CPeakMeterCtrl::SetRange(double rangeDb, double) {
    const double h = ClientHeight();
    std::lock_guard lock(m_lock);
    m_rangeDb = rangeDb;
    // Depends on the client height, so the range must be set once the window has its size, and
    // again if that changes. Until then the hot height is 0 and any visible peak counts as hot.
    m_hotHeight = LevelHeight(kHotDb, rangeDb, h);
}

void CPeakMeterCtrl::Update(double levelDb) {
    const double h = ClientHeight();
    {
        std::lock_guard lock(m_lock);
        if (levelDb > kClipThresholdDb) m_clipCount = kClipRefreshes;
        const double target = LevelHeight(levelDb, m_rangeDb, h);
        // Both heights fall first and are then raised to the new level if it is as high or higher.
        // At 113 pixels the bar loses 5.65 per update and the peak line, once its hold has run
        // out, 2.825.
        m_barHeight -= kBarFall * h;
        if (m_holdCount <= 0) m_peakHeight -= kPeakFall * h;
        m_barHeight = std::max(m_barHeight, 0.0);
        m_peakHeight = std::max(m_peakHeight, 0.0);
        if (target >= m_barHeight) m_barHeight = target;
        if (target >= m_peakHeight) {
            m_peakHeight = target;
            // A level that equals the peak restarts the hold too.
            m_holdCount = target > m_hotHeight ? kHoldHot : kHold;
        }
    }
    // Must stay outside the locked block: this waits for OnPaint, which takes the same
    // non-recursive mutex, so holding it here would deadlock.
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CPeakMeterCtrl::Reset(double heightPixels) {
    std::lock_guard lock(m_lock);
    // Takes pixels, not decibels, and doesn't repaint; the new heights show at the next paint.
    m_barHeight = m_peakHeight = heightPixels;
    m_clipCount = m_holdCount = 0;
}

CPeakMeterCtrl::State CPeakMeterCtrl::GetState() const {
    std::lock_guard lock(m_lock);
    return {m_barHeight, m_peakHeight, m_hotHeight, m_clipCount, m_holdCount};
}

void CPeakMeterCtrl::OnPaint() {
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    const int h = rc.Height();
    const int w = m_meterBitmap.Width() > 0 ? m_meterBitmap.Width() : rc.Width();
    double bar, peak, hot;
    COLORREF back;
    bool clip;
    {
        // Copies what the drawing needs, so the lock is not held during the drawing calls.
        std::lock_guard lock(m_lock);
        bar = m_barHeight;
        peak = m_peakHeight;
        hot = m_hotHeight;
        back = m_backColour;
        if (m_holdCount > 0) --m_holdCount;
        clip = m_clipEnabled && m_clipCount > 0;
        if (clip) --m_clipCount;
    }
    // Counts from the top: a bar of 94.4 in 113 pixels starts at row 19, with background above it
    // and the meter face below.
    const int barTop = std::clamp(h - static_cast<int>(std::lround(std::max(bar, 0.0))), 0, h);
    dc.FillSolidRect(0, 0, rc.Width(), barTop, back);
    if (barTop < h) m_meterBitmap.DrawPart(&dc, 0, barTop, w, h - barTop);
    if (rc.Width() > w) dc.FillSolidRect(w, barTop, rc.Width() - w, h - barTop, back);
    if (peak > 0) {
        const COLORREF line = peak > hot ? kRed : !panel::RedAtLeast(back, kLightBackgroundRed) ? kWhite : kGrey;
        // Keeps the line inside the control: at the lowest row just one of its two pixel rows
        // fits.
        const int y = std::clamp(h - static_cast<int>(std::lround(peak)), 0, h - 1);
        dc.FillSolidRect(0, y, w, std::min(kPeakLineHeight, h - y), line);
    }
    if (clip) dc.FillSolidRect(0, 0, w, w, kRed);
}

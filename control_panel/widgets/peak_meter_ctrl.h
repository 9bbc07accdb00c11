// CPeakMeterCtrl: the vertical level meter. A bar rises at once and falls 5 % of the height per
// refresh; a peak-hold line waits 10 refreshes (20 above -1 dB), then falls 2.5 % per refresh; a
// red clip square stays lit for 50 paints after a level above -0.1 dB. The face is a bitmap as
// tall as the control, uncovered from the bottom up to the bar.
//
// Threads: Update runs on the panel's meter thread and paints at once (UpdateWindow from that
// thread waits until the window's thread has painted); the paint handler runs on the window's
// thread and counts the hold and clip counters down. Both sides take the meter's own lock, so the
// heights and counters are never read half-written.
#pragma once

#include "zip_bitmap.h"

#include <mutex>

class CPeakMeterCtrl : public CDialog {
public:
    CPeakMeterCtrl() = default;
    BOOL Create(CWnd* parent, const RECT& rect, UINT id, DWORD style = WS_VISIBLE);
    BOOL SetBitmap(UINT bitmapId);
    void SetBackColour(COLORREF colour);
    void SetClipIndicator(bool enabled);
    void SetRange(double rangeDb, double unused = 0);
    void Update(double levelDb);
    void Reset(double heightPixels);

    // The height in pixels of a level on the meter's scale for a control `height` pixels tall.
    static double LevelHeight(double levelDb, double rangeDb, double height);

    struct State {
        double barHeight, peakHeight, hotHeight;
        int clipCount, holdCount;
    };
    State GetState() const;

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    int ClientHeight() const;
    CZipBitmap m_meterBitmap;
    mutable std::mutex m_lock;  // guards the fields below
    COLORREF m_backColour = 0xF0F0F0;
    double m_rangeDb = -68;
    double m_barHeight = -144;
    double m_peakHeight = -144;
    double m_hotHeight = 0;
    int m_clipCount = 0;
    int m_holdCount = 0;
    bool m_clipEnabled = false;
};

// CLiveFaderCtrl: the small rotary knob for pans and other linear values. The trackbar runs
// 0..1000 (line 3, page 30); value(p) = min + p/1000 (max - min). A range with min < 0 < max is
// bipolar (pans): stepping across the centre stops on it. The knob sweeps 270 degrees from the
// lower left, clockwise over the top, to the lower right.
#pragma once

#include "panel_slider.h"

class CLiveFaderCtrl : public CPanelSlider {
public:
    static constexpr int kWidth = 30;
    static constexpr int kHeight = 46;
    static constexpr int kLabelBand = 9;
    static constexpr int kPositions = 1000;
    static constexpr double kStartAngle = 45;
    static constexpr double kEndAngle = 315;
    static constexpr int kMaxLabel = 19;
    // Where the readout is drawn (inside the 30 by 46 window), and its font.
    static constexpr RECT kReadoutRect = {0, 35, 30, 46};
    static constexpr float kFontPixels = 10;

    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);  // the size is always 30 by 46
    void SetRange(double minValue, double maxValue);
    void SetValue(double x, bool notify);
    bool SetPosition(int p, bool notify);
    double GetValue() const;
    void Step(int d);
    void SetLabel(UINT stringId);
    void SetLabel(LPCSTR text);
    CString GetReadout() const;
    int PositionOf(double x) const;
    double ValueAt(int position) const;
    bool IsBipolar() const { return m_minValue < 0 && 0 < m_maxValue; }

protected:
    void Render(CDC& dc, const CRect& client) override;
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
    DECLARE_MESSAGE_MAP()

private:
    bool AtCentre() const { return IsBipolar() && GetPos() == PositionOf(0); }
    double m_minValue = -128;
    double m_maxValue = 128;
    double m_lastValue = 0;
    CString m_label = "Ctrl";
    CPoint m_dragFrom;
};

// CZipSliderCtl: the vertical level fader with its logarithmic dB taper. Trackbar positions run
// from 0 (0 dB, top) to P (the range maximum, bottom): pos(x) = ceil(log(|x|+1) P / log|range|),
// db(p) = -(|range|^(p/P) - 1). Mouse, keys and wheel change the value and report it to the
// parent; device refreshes set it without a report.
#pragma once

#include "panel_slider.h"

class CZipSliderCtl : public CPanelSlider {
public:
    static constexpr int kTravelInset = 13;  // travel from 13 pixels below the top to 13 above the bottom
    static constexpr int kCapWidth = 11;
    static constexpr int kCapHeight = 18;
    static constexpr int kCapTop = 5;
    static constexpr int kMarkLength = 12;
    static constexpr double kMarks[] = {0, -2, -5, -10, -20, -30, -50, -68};

    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetRange(double rangeDb, double unused = 0);
    void SetMaximum(double x);
    void SetMinimum(double x);
    void SetValue(double x, bool notify);
    double GetValue(bool* rightHalf = nullptr) const;
    void SetPosition(int p);
    void ShowCap(bool show);

    int PositionOf(double db) const;  // pos(x), limited to 0..P
    double LevelOf(int position) const;  // db(p)
    int MarkY(double db) const;          // where a scale mark is drawn
    int CapTop(int position) const;      // top edge of the cap for a position

protected:
    void Render(CDC& dc, const CRect& client) override;
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
    DECLARE_MESSAGE_MAP()

private:
    int Travel() const;
    void ApplyPoint(CPoint point);
    double m_rangeDb = -68;
    double m_maxDb = 0;
    double m_minDb = -128;
    double m_valueDb = 0;
    bool m_userSet = false;
    bool m_rightHalf = false;
    bool m_showCap = true;
};

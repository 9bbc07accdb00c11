// A shown top-level window that hosts the control under test and records the scroll and command
// messages its children send it; input goes in through Qt events on the window layer's widgets.
#pragma once

#include <afxcmn.h>
#include <gtest/gtest.h>
#include <win32ui/host.h>

#include <QApplication>
#include <QTest>
#include <QWheelEvent>

#include <vector>

// Vertical and horizontal reports share one list, told apart by message. A report that came
// without a control has a null from.
struct ScrollReport {
    UINT message;
    UINT code;
    UINT pos;
    HWND from;
};

class CHostWindow : public CWnd {
public:
    // The colour is stored before creation because the window is created visible and may erase its
    // background at once.
    BOOL CreateHost(int cx, int cy, COLORREF back = 0xF0F0F0) {
        m_back = back;
        return CreateEx(0, nullptr, "host", WS_POPUP | WS_VISIBLE, 0, 0, cx, cy, nullptr, nullptr);
    }
    std::vector<ScrollReport> scrolls;
    std::vector<std::pair<UINT, UINT>> commands;  // (id, code)

protected:
    afx_msg void OnVScroll(UINT code, UINT pos, CScrollBar* bar) { scrolls.push_back({WM_VSCROLL, code, pos, bar ? bar->m_hWnd : nullptr}); }
    afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar) { scrolls.push_back({WM_HSCROLL, code, pos, bar ? bar->m_hWnd : nullptr}); }
    afx_msg BOOL OnEraseBkgnd(CDC* dc) {
        CRect rc;
        GetClientRect(&rc);
        dc->FillSolidRect(&rc, m_back);
        return TRUE;
    }
    // The base class gets the first chance, so commands lists what it left unhandled. The low word
    // of wp is the control id, the high word the notification code.
    BOOL OnCommand(WPARAM wp, LPARAM lp) override {
        if (CWnd::OnCommand(wp, lp)) return TRUE;
        commands.emplace_back(LOWORD(wp), HIWORD(wp));
        return TRUE;
    }
    DECLARE_MESSAGE_MAP()

private:
    COLORREF m_back = 0xF0F0F0;
};

inline QWidget* widget(CWnd& w) { return kt::win32ui::widgetOf(w.m_hWnd); }

// Like the other input helpers, it pumps messages before returning, so a test can check the result
// on the next line.
inline void press(CWnd& w, QPoint p) {
    QTest::mousePress(widget(w), Qt::LeftButton, Qt::NoModifier, p);
    kt::win32ui::pump();
}
// Reports the left button as held even if no press came before, so after press() it acts as a
// drag.
inline void move(CWnd& w, QPoint p) {
    QMouseEvent e(QEvent::MouseMove, p, widget(w)->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget(w), &e);
    kt::win32ui::pump();
}
inline void release(CWnd& w, QPoint p) {
    QTest::mouseRelease(widget(w), Qt::LeftButton, Qt::NoModifier, p);
    kt::win32ui::pump();
}
inline void click(CWnd& w, QPoint p) {
    press(w, p);
    release(w, p);
}
inline void key(CWnd& w, Qt::Key k) {
    QTest::keyClick(widget(w), k);
    kt::win32ui::pump();
}
// A delta of 120 is one wheel notch, positive being away from the user. The control must cover the
// point (5, 5).
inline void wheel(CWnd& w, int delta) {
    const QPoint p(5, 5);
    QWheelEvent e(p, widget(w)->mapToGlobal(p), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget(w), &e);
    kt::win32ui::pump();
}
// The colour of a grabbed pixel as a COLORREF.
inline COLORREF pixel(const QImage& image, int x, int y) {
    // QRgb keeps red in the high colour byte and COLORREF in the low one, so pure red reads as
    // 0x0000FF here.
    const QRgb c = image.pixel(x, y);
    return RGB(qRed(c), qGreen(c), qBlue(c));
}

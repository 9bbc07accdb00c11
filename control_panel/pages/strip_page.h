// CStripPage: what the mixer, input and output pages share: a row of channel strips on a fixed
// pitch (75 pixels on the mixer page, 90 on the input and output pages), the "No Kestrel found !"
// message, the page's grey background and the horizontal scrolling through the tab's scroll bar.
//
// Scrolling counts whole strips. The page keeps its slot count (how many pitches of strips the
// current model needs), the number of strips scrolled out on the left, the number that do not fit
// (hidden) and the number that do (visible). The scroll bar belongs to the tab and is shared by
// all pages: a page that shows it (slot count of 8 or more, when it is the current page) sets it
// up when it becomes current and hides it again when another page takes its place.
//
// Everything here runs on the UI thread except UpdateMeters (the meter thread) and
// UpdateFromData (also reached from the panel library's notification thread); both only forward
// to the strips.
#pragma once

#include "pages/orca_page.h"

#include <memory>
#include <span>
#include <vector>

class CMixerChannel;
class CTextCtrl;

class CStripPage : public COrcaPage {
public:
    static constexpr COLORREF kBackground = RGB(215, 215, 215);
    static constexpr int kStripTop = 5;
    static constexpr int kStripHeight = 317;
    static constexpr int kFirstStripX = 6;
    static constexpr int kInitialSlots = 7;
    static constexpr int kScrollingSlots = 8;  // from this slot count on the page scrolls

    CStripPage(UINT templateId, int pitch, int stripWidth);
    ~CStripPage() override;

    void UpdateFromData() override;
    void SetSampleRate(int rate) override;
    void UpdateMeters(const float* meters) override;
    void RepaintStrips() override;
    BOOL OnSetActive() override;

    // What tests and the main window may read.
    int StripCount() const { return static_cast<int>(m_strips.size()); }
    CMixerChannel& Strip(int index) const { return *m_strips.at(static_cast<std::size_t>(index)); }
    int Pitch() const { return m_pitch; }
    int SlotCount() const { return m_slots; }
    int ScrollPosition() const { return m_position; }
    int HiddenCount() const { return m_hidden; }
    int VisibleCount() const { return m_visible; }
    bool ShowsMessage() const;

protected:
    // The strip objects, in their page order; called once, from OnInitDialog, with the main
    // window attached. The page creates their windows.
    virtual std::vector<std::unique_ptr<CMixerChannel>> MakeStrips() = 0;

    BOOL OnInitDialog() override;

    // Layout steps the pages combine in ApplyModelLayout.
    void ScrollBackToStart();
    // Shows exactly these strips (indices into the page's list), side by side from the left on
    // the page's pitch in the order given; hides the rest and the message.
    void ShowStrips(std::span<const int> strips);
    // Hides the tab's scroll bar and every strip, shows the message.
    void ShowMessageOnly();
    void ApplyModelToStrips();
    void SetSlotCount(int count) { m_slots = count; }
    void HideTabScrollBar();
    // When this page is the tab's current page and needs the scroll bar: shows it and sets its
    // range, page and position from the page's client width.
    void Activate();

    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnShowWindow(BOOL show, UINT status);
    afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    afx_msg LRESULT OnPageActivated(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    bool IsCurrentPage() const;
    void ScrollBy(int strips);
    CRect TabClient() const;

    const int m_pitch;
    const int m_stripWidth;
    std::vector<std::unique_ptr<CMixerChannel>> m_strips;
    std::unique_ptr<CTextCtrl> m_message;
    int m_slots = kInitialSlots;
    int m_position = 0;  // strips scrolled out on the left
    int m_hidden = 0;    // strips that do not fit the client width: the largest position
    int m_visible = 0;   // whole strips that fit the client width
    bool m_ownsScrollBar = false;  // this page showed the tab's scroll bar
    bool m_leaving = false;        // being hidden: no activation until shown again
};

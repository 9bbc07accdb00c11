// CHardwarePanel: what the four panels of the hardware page share: a captioned CLiveWindow box on
// the page's grey that reads the main window's device data and sends changes through the panel
// library, and the panel's look for its captions, LED check buttons and step buttons.
//
// The controls keep their place when the panel widens with the window: each stays at the left,
// stretches with the panel or keeps its distance from the right edge, as it was made.
//
// UpdateFromData may be called on the library's notification thread (the main window's callback);
// the panel moves it onto its own window's thread, so its controls only ever change there.
#pragma once

#include "button_st.h"
#include "live_window.h"
#include "text_ctrl.h"

#include <cstdint>
#include <utility>
#include <vector>

class COrcaDialog;

class CHardwarePanel : public CLiveWindow {
public:
    static constexpr COLORREF kPageBackground = RGB(215, 215, 215);
    static constexpr COLORREF kCaptionText = 0xE6E6E6;
    static constexpr UINT kStaticId = 0xFFFF;  // captions that send nothing
    static constexpr int kLeft = 10;            // the controls' left edge and right margin
    static constexpr int kLedSize = 20;

    // Creates the box with its caption (a string id) and then the panel's controls.
    BOOL CreatePanel(UINT captionId, const RECT& rect, CWnd* parent, UINT id);
    void Attach(COrcaDialog* main) { m_main = main; }

    virtual void ApplyModelLayout(std::uint32_t modelCode) = 0;
    void UpdateFromData();

protected:
    enum class Anchor { Left, Stretch, Right };

    virtual void CreateControls() = 0;
    // Sets the controls from the main window's device data; an update does this (and what else
    // the panel shows per update).
    virtual void ShowSettings() = 0;
    virtual void OnUpdateFromData() { ShowSettings(); }
    // After a change was sent: the main window reads the settings back at once, so the next
    // click builds on what the driver now holds (not on a copy its notification has yet to
    // refresh) and a refused change never stays on show.
    void ChangeSent();

    // A caption (string id or text) in the panel's light text on its dark fill.
    void CreateCaption(CTextCtrl& caption, const CRect& rect, UINT textId, UINT format = DT_LEFT,
                       Anchor anchor = Anchor::Stretch);
    void CreateCaptionText(CTextCtrl& caption, const CRect& rect, LPCSTR text, UINT format = DT_LEFT,
                           Anchor anchor = Anchor::Stretch);
    // A value shown in a light box, centred in bold dark text (a number, a status).
    void CreateValueBox(CTextCtrl& box, const CRect& rect, UINT id, Anchor anchor);
    // An LED check button: lit while checked.
    void CreateLed(CButtonST& button, const CRect& rect, UINT id);
    // A row of an LED check button at the left and its caption after it, `top` pixels down.
    void CreateLedRow(CButtonST& button, CTextCtrl& caption, int top, UINT id, UINT textId);
    // A push button with an arrow face pointing up or down.
    void CreateStepButton(CButtonST& button, const CRect& rect, UINT id, bool up);
    static CString Text(UINT id);
    // How a control follows the panel's width (the helpers above say it for theirs).
    void Follow(CWnd& control, Anchor anchor) { m_anchors.emplace_back(&control, anchor); }

    COrcaDialog* m_main = nullptr;

    afx_msg LRESULT OnPanelUpdate(WPARAM, LPARAM);
    afx_msg void OnSize(UINT type, int cx, int cy);
    DECLARE_MESSAGE_MAP()

private:
    std::vector<std::pair<CWnd*, Anchor>> m_anchors;
    int m_laidOutWidth = 0;  // the client width the controls stand for
};

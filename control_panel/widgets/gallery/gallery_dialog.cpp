/*
 * Builds one window holding the panel's widgets and runs it in one of two ways. OnInitDialog
 * creates the controls, then either sets fixed levels and posts a capture request, or starts a
 * thread that feeds the meters. The capture handler saves the picture and ends the dialog. In live
 * mode the thread runs until OnDestroy stops it, and fader and knob movements are written to the
 * readout.
 */
#include "gallery_dialog.h"

#include "colours.h"
#include "resource_ids.h"

#include <win32ui/host.h>

#include <chrono>
#include <cmath>
#include <cstdio>

namespace {
constexpr UINT WM_GALLERY_CAPTURE = WM_APP + 1;
constexpr UINT_PTR kCloseTimer = 1;
constexpr int kMeterTop = 40;
// Bottom of the meter and fader scales in dB; both end at 0.
constexpr double kRangeDb = -68;
constexpr int kFaderHeight = 140;
}  // namespace

BEGIN_MESSAGE_MAP(CGalleryDialog, CDialog)
    ON_WM_DESTROY()
    ON_WM_ERASEBKGND()
    ON_WM_VSCROLL()
    ON_WM_TIMER()
    ON_MESSAGE(WM_GALLERY_CAPTURE, OnCapture)
END_MESSAGE_MAP()

BOOL CGalleryDialog::OnInitDialog() {
    const bool dark = m_options.dark;
    m_back = dark ? panel::kDarkFrame : panel::kPanelBackground;
    const COLORREF ink = dark ? 0xE6E6E6 : 0x303030;
    SetWindowText(dark ? "Kestrel widgets (dark)" : "Kestrel widgets (light)");
    SetWindowPos(nullptr, 0, 0, kWidth, kHeight, SWP_NOZORDER);
    HICON icon = LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCE(IDI_PANEL));
    SetIcon(icon, FALSE);

    m_panel.Create("Meters and faders", CRect(8, 8, 272, 218), this, 100);
    // The children of this box get the same fill again as their back colour below, so a change
    // here must be made there too or they will stand out as rectangles.
    m_panel.SetColours(m_back, dark ? 0x3C4646 : panel::kLightGrey, 0x303030);
    m_panel.SetOutline(true);
    for (int i = 0; i < kMeters; ++i) {
        // Meters stand 12 pixels apart: their left edges are 14, 26, 38 and 50.
        m_meters[i].Create(&m_panel, CRect(14 + i * 12, kMeterTop, 14 + i * 12 + kMeterFaceWidth, kMeterTop + kMeterFaceHeight), 200 + i);
        m_meters[i].SetBitmap(dark ? IDB_METER_DARK : IDB_METER_LIGHT);
        m_meters[i].SetBackColour(dark ? 0x3C4646 : panel::kLightGrey);
        m_meters[i].SetClipIndicator(true);
        m_meters[i].SetRange(kRangeDb, 0);
        // -144 lies below the scale's -68, so each meter starts from silence.
        m_meters[i].Update(-144);
    }
    for (int i = 0; i < 2; ++i) {
        m_faders[i].Create(WS_VISIBLE | WS_CHILD | (i == 0 ? TBS_LEFT : 0), CRect(70 + i * 40, 30, 100 + i * 40, 30 + kFaderHeight), &m_panel, 210 + i);
        m_faders[i].SetBackColour(dark ? 0x3C4646 : panel::kLightGrey);
        m_faders[i].SetRange(kRangeDb, 0);
        // The faders and the knobs are given the same mutex.
        m_faders[i].SetDataLock(&m_dataLock);
        m_faders[i].SetValue(i == 0 ? -10 : -30, false);
    }
    // The first two knobs run from -127 to 127; the third is a level from -128 to 0 and starts at
    // its bottom.
    const double knobMin[3] = {-127, -127, -128}, knobMax[3] = {127, 127, 0}, knobValue[3] = {-20, 0, -128};
    for (int i = 0; i < 3; ++i) {
        m_knobs[i].Create(WS_VISIBLE | WS_CHILD, CRect(160 + i * 34, 34, 0, 0), &m_panel, 220 + i);
        m_knobs[i].SetBackColour(dark ? 0x3C4646 : panel::kLightGrey);
        if (i < 2) m_knobs[i].SetLabel(i == 0 ? IDS_PAN_L : IDS_PAN_R);
        else m_knobs[i].SetLabel("level");
        m_knobs[i].SetRange(knobMin[i], knobMax[i]);
        m_knobs[i].SetValue(knobValue[i], false);
        m_knobs[i].SetDataLock(&m_dataLock);
    }
    m_readout.Create(&m_panel, CRect(160, 90, 262, 200), 230, "Faders and knobs report to this window.");
    m_readout.SetBackColour(dark ? 0x3C4646 : panel::kLightGrey);
    m_readout.SetTextColour(ink);
    m_readout.SetFont(11, FW_NORMAL);
    m_readout.SetFormat(DT_LEFT | DT_WORDBREAK, false);

    const char* ledText[2] = {"#1", "#2"};
    for (int i = 0; i < 2; ++i) {
        m_leds[i].Create(ledText[i], WS_VISIBLE | WS_CHILD | BS_AUTOCHECKBOX, CRect(284 + i * 28, 12, 304 + i * 28, 32), this, 300 + i);
        m_leds[i].SetBitmaps(IDB_LED_OFF);
        m_leds[i].SetWindowText("");
        // The resting and focused backgrounds match the window, so the button's rectangle does not
        // show around the LED.
        m_leds[i].SetColor(CButtonST::BTNST_COLOR_BK_OUT, m_back);
        m_leds[i].SetColor(CButtonST::BTNST_COLOR_BK_FOCUS, m_back);
    }
    m_leds[0].SetCheck(BST_CHECKED);
    m_leds[0].SetBitmaps(IDB_LED_ON);
    CString tip;
    tip.LoadString(IDS_SELECT_DEVICE_1);
    m_leds[0].SetTooltipText(tip);
    m_web.Create("", WS_VISIBLE | WS_CHILD, CRect(440, 10, 548, 32), this, 310);
    m_web.SetBitmaps(IDB_WEB_LINK);
    CString address, webTip;
    address.LoadString(IDS_WEB_ADDRESS);
    webTip.LoadString(IDS_WEB_TOOLTIP);
    m_web.SetURL(address);
    m_web.SetTooltipText(webTip);
    m_web.SetBtnCursor(true);
    m_plain.Create("settings", WS_VISIBLE | WS_CHILD, CRect(350, 10, 430, 32), this, 311);

    m_combo.Create(WS_VISIBLE | WS_CHILD, CRect(284, 44, 430, 62), this, 320);
    for (const char* item : {"44100 Hz", "48000 Hz", "96000 Hz"}) m_combo.AddString(item);
    // Index 1 selects "48000 Hz".
    m_combo.SetCurSel(1);

    const char* labelText[3] = {"#1: Kestrel", "#2: ", "-- select PCI card --"};
    for (int i = 0; i < 3; ++i) {
        m_labels[i].Create(this, CRect(440, 44 + i * 18, 556, 60 + i * 18), 330 + i, labelText[i]);
        m_labels[i].SetBackColour(m_back);
        m_labels[i].SetTextColour(dark ? 0xFFFFFF : 0x000000);
        m_labels[i].SetFont(i == 2 ? 11 : 13, i == 2 ? FW_NORMAL : FW_BOLD);
    }
    m_labels[1].EnableWindow(FALSE);

    m_boxLight.Create("Box on 0xE6E6E6", CRect(284, 104, 416, 160), this, 340);
    m_boxLight.SetColours(m_back, panel::kLightGrey, 0x2E3636);
    m_boxLight.SetSeparator(24);
    m_boxDark.Create("Box on 0x2E3636", CRect(424, 104, 556, 160), this, 341);
    m_boxDark.SetColours(m_back, panel::kDarkFrame, 0x2E3636);
    m_boxDark.SetOutline(true, panel::kMidGrey);

    m_tabs.Create(WS_VISIBLE | WS_CHILD, CRect(8, 226, 552, 364), this, 400);
    const char* pages[3] = {"Mixer", "Input", "Hardware"};
    for (int i = 0; i < 3; ++i) {
        m_pages[i].Create(pages[i], CRect(0, 0, 10, 10), &m_tabs, 410 + i, 0);
        m_pages[i].SetColours(panel::kButtonGrey, i == 0 ? panel::kLightGrey : panel::kMidGrey, 0x303030);
        m_tabs.AddPage(pages[i], &m_pages[i]);
    }
    const char* pageText[3] = {"The mixer page. Click a tab to change pages; the bar below scrolls them.",
                               "The input page.", "The hardware page."};
    for (int i = 0; i < 3; ++i) {
        // The text width comes from the tab control's page area, because the pages were created
        // with a nominal 10 by 10 rectangle.
        CRect area = m_tabs.PageArea();
        m_pageText[i].Create(&m_pages[i], CRect(8, 24, area.Width() - 8, 60), 420 + i, pageText[i]);
        // Must repeat the fill chosen for the page in the loop above.
        m_pageText[i].SetBackColour(i == 0 ? panel::kLightGrey : panel::kMidGrey);
        m_pageText[i].SetTextColour(0x303030);
        m_pageText[i].SetFont(11, FW_NORMAL);
    }
    m_tabs.SetBarBitmap(IDB_LED_ON);
    m_tabs.ShowScrollBar(true);
    // Range 0 to 99 with a page of 25: the furthest position is 99 - 25 + 1 = 75, and the bar
    // starts at 30.
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 99, 25, 30, 0};
    m_tabs.ScrollBar().SetScrollInfo(&si);

    // Either file name selects the still mode. No meter thread runs there, so the levels are the
    // same on each run, and the run time is ignored. Posting the message delays the capture until
    // this function has returned and the dialog handles its messages.
    if (!m_options.screenshot.empty() || !m_options.grabScreen.empty()) {
        ApplyTestLevels();
        PostMessage(WM_GALLERY_CAPTURE);
    } else {
        StartMeterThread();
        if (m_options.runForMs > 0) SetTimer(kCloseTimer, static_cast<UINT>(m_options.runForMs), nullptr);
    }
    return TRUE;
}

void CGalleryDialog::ApplyTestLevels() {
    // Meter 1 fell for 6 refreshes after -3 dB (its peak is held); meter 2 clipped; meter 3 sits
    // at -20 dB; meter 4 at -6 dB.
    m_meters[0].Update(-3);
    for (int i = 0; i < 6; ++i) m_meters[0].Update(-144);
    m_meters[1].Update(0);
    m_meters[2].Update(-20);
    m_meters[3].Update(-6);
}

BOOL CGalleryDialog::OnEraseBkgnd(CDC* dc) {
    CRect rc;
    GetClientRect(&rc);
    dc->FillSolidRect(&rc, m_back);
    // TRUE tells Windows the background is done, so it does not paint its own brush over this
    // colour.
    return TRUE;
}

// Finds the sender by comparing window handles. A null bar or an unknown sender leaves the string
// empty, and the readout then keeps its last text.
void CGalleryDialog::OnVScroll(UINT code, UINT pos, CScrollBar* bar) {
    CString s;
    for (int i = 0; i < 2; ++i)
        if (bar && bar->m_hWnd == m_faders[i].m_hWnd) s.Format("Fader %d: %.1f dB (position %u)", i + 1, m_faders[i].GetValue(), pos);
    for (int i = 0; i < 3; ++i)
        if (bar && bar->m_hWnd == m_knobs[i].m_hWnd) s.Format("Knob %d: %s", i + 1, m_knobs[i].GetReadout().GetString());
    if (!s.IsEmpty()) m_readout.SetText(s);
    (void)code;
}

// The screen grab takes precedence when both files are named; the rendered screenshot is then
// saved after it. A failed capture or save of the first picture sets exit code 1, and the dialog
// ends in either case.
LRESULT CGalleryDialog::OnCapture(WPARAM, LPARAM) {
    const bool toScreen = !m_options.grabScreen.empty();
    QImage image = toScreen ? kt::win32ui::grabScreen(m_hWnd) : kt::win32ui::grab(m_hWnd);
    const std::string& file = toScreen ? m_options.grabScreen : m_options.screenshot;
    if (image.isNull() || !image.save(QString::fromStdString(file), "PNG")) {
        std::fprintf(stderr, "kestrel-widgets: cannot capture the gallery into %s\n", file.c_str());
        m_exitCode = 1;
    } else if (toScreen && !m_options.screenshot.empty()) {
        kt::win32ui::grab(m_hWnd).save(QString::fromStdString(m_options.screenshot), "PNG");
    }
    EndDialog(IDOK);
    return 0;
}

void CGalleryDialog::OnTimer(UINT_PTR id) {
    if (id != kCloseTimer) return;
    // A Windows timer repeats until it is killed, and one close request is enough.
    KillTimer(kCloseTimer);
    PostMessage(WM_CLOSE);  // closes as the user would, while the meter thread is running
}

void CGalleryDialog::StartMeterThread() {
    m_run = true;
    // Both flags are set before the thread exists. Were m_threadDone left at its initial true,
    // StopMeterThread could skip its waiting loop and block in join while the thread still needs
    // an answer.
    m_threadDone = false;
    m_meterThread = std::thread([this] {
        // The panel's meter thread: a level for every meter every 25 ms.
        double t = 0;
        while (m_run) {
            for (int i = 0; i < kMeters; ++i) {
                // The product of the sines stays within -1 to 1, so the level stays within -67 to
                // -1 dB, inside the scale. The terms in i give each meter its own speed and phase;
                // meter 0 starts at -34.
                const double level = -34 + 33 * std::sin(t * (0.7 + 0.35 * i) + i) * std::fabs(std::sin(t * 0.23 + i));
                m_meters[i].Update(level);
            }
            // Adds 0.1 per 25 ms step, so the test signal runs at four times real time.
            t += 0.025 * 4;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        m_threadDone = true;
    });
}

void CGalleryDialog::StopMeterThread() {
    // Covers the still mode, where no thread was started, and a repeated call after the join.
    if (!m_meterThread.joinable()) return;
    m_run = false;
    // The thread may be waiting for this thread to paint a meter: keep answering until it ends.
    MSG msg;
    while (!m_threadDone) {
        // Even with PM_NOREMOVE, PeekMessage delivers messages sent from other threads before it
        // looks at the queue, which releases a meter thread blocked on this window. Posted
        // messages stay queued.
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_meterThread.join();
}

void CGalleryDialog::OnDestroy() {
    // Windows sends WM_DESTROY to the parent before it destroys the children, so the meters still
    // have their windows while the thread finishes. The thread must also be joined before
    // m_meterThread is destroyed, or the program terminates.
    StopMeterThread();
    CDialog::OnDestroy();
}

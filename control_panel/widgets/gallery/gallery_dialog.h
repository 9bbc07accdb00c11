// The gallery's main window.
#pragma once

#include "base_tab_ctrl.h"
#include "button_st.h"
#include "combo_st.h"
#include "live_fader_ctrl.h"
#include "live_window.h"
#include "panel_resources.h"
#include "peak_meter_ctrl.h"
#include "text_ctrl.h"
#include "zip_slider_ctl.h"

#include <atomic>
#include <string>
#include <thread>

// Filled by main from the command line. With both file names empty the gallery runs live.
struct GalleryOptions {
    bool dark = false;
    std::string screenshot;
    std::string grabScreen;
    int runForMs = 0;  // live mode: close after this long (0: until the user closes it)
};

class CGalleryDialog : public CDialog {
public:
    static constexpr int kWidth = 560;
    static constexpr int kHeight = 372;
    static constexpr int kMeters = 4;

    explicit CGalleryDialog(const GalleryOptions& options) : m_options(options) {}
    int ExitCode() const { return m_exitCode; }
    // The deterministic levels the screenshot shows.
    void ApplyTestLevels();

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnDestroy();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg LRESULT OnCapture(WPARAM, LPARAM);
    afx_msg void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
    afx_msg void OnTimer(UINT_PTR id);
    DECLARE_MESSAGE_MAP()

private:
    void StartMeterThread();
    void StopMeterThread();
    GalleryOptions m_options;
    // Becomes 1 when the capture fails; main returns it.
    int m_exitCode = 0;
    COLORREF m_back = 0xF0F0F0;
    // The faders and knobs hold its address, so it is declared before them and destroyed after
    // them.
    CMutex m_dataLock;
    CLiveWindow m_panel, m_boxLight, m_boxDark;
    CPeakMeterCtrl m_meters[kMeters];
    CZipSliderCtl m_faders[2];
    CLiveFaderCtrl m_knobs[3];
    CButtonST m_leds[2], m_web, m_plain;
    CComboST m_combo;
    CTextCtrl m_labels[3];
    CEnTabCtrl m_tabs;
    CLiveWindow m_pages[3];
    CTextCtrl m_readout;
    CTextCtrl m_pageText[3];
    std::thread m_meterThread;
    // Cleared by the window's thread to ask the meter thread to end.
    std::atomic<bool> m_run{false};
    // Set by the meter thread as its last step, after its final meter update. It starts true
    // because no thread is running yet.
    std::atomic<bool> m_threadDone{true};
};

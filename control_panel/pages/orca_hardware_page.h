// COrcaHardwarePage: the "hardware" tab: the board-wide settings in four captioned panels
// (sample settings, sync source, aes/ebu settings, other settings) filling the page's quarters,
// or "No Kestrel found !" for any other board. The page shows no meters and ignores rate changes.
#pragma once

#include "monitoring_setting.h"
#include "orca_page.h"
#include "sample_settings.h"
#include "spdif_settings.h"
#include "sync_source.h"

#include <array>

class COrcaHardwarePage : public COrcaPage {
public:
    static constexpr UINT IDD = 3004;
    static constexpr COLORREF kBackground = CHardwarePanel::kPageBackground;

    COrcaHardwarePage() : COrcaPage(IDD) {}

    void Attach(COrcaDialog* main) override;
    void ApplyModelLayout() override;
    void UpdateFromData() override;

    CSampleSettings& SampleSettings() { return m_sample; }
    CSyncSource& SyncSource() { return m_sync; }
    CSpdifSettings& SpdifSettings() { return m_spdif; }
    CMonitoringSetting& MonitoringSetting() { return m_monitoring; }
    const CTextCtrl& Message() const { return m_message; }

    // The panels' rectangles in the page (sample, sync, aes/ebu, other) for the tab's client
    // rectangle: the quarters of that rectangle less 10 pixels on the right and 40 at the bottom,
    // split 15 pixels above its middle, each shrunk by 5 pixels on every side.
    static std::array<CRect, 4> PanelRects(const CRect& tabClient);

protected:
    BOOL OnInitDialog() override;
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnPaint();
    afx_msg void OnSize(UINT type, int cx, int cy);
    DECLARE_MESSAGE_MAP()

private:
    std::array<CHardwarePanel*, 4> Panels() { return {&m_sample, &m_sync, &m_spdif, &m_monitoring}; }
    CRect TabClient() const;

    CSampleSettings m_sample;
    CSyncSource m_sync;
    CSpdifSettings m_spdif;
    CMonitoringSetting m_monitoring;
    CTextCtrl m_message;
};

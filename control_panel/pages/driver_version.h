// CDriverVersion: the about page's panel of versions and web links. Left: "panel:" and "driver:"
// with the control panel's version and the driver's (with the board's firmware when it has one);
// right: "web links" and three link buttons to the maker's driver-update, support and FAQ pages.
#pragma once

#include <cstdint>

#include "button_st.h"
#include "kestrelpnl.h"
#include "live_window.h"
#include "text_ctrl.h"

class CDriverVersion : public CLiveWindow {
public:
    static constexpr UINT kLabelsId = 6000;
    static constexpr UINT kValuesId = 6001;
    static constexpr UINT kHeadingId = 6010;
    static constexpr UINT kUpdatesId = 6011;
    static constexpr UINT kSupportId = 6012;
    static constexpr UINT kFaqId = 6013;

    BOOL Create(const RECT& rect, CWnd* parent, UINT id, COLORREF background);
    // The texts for a board's version record; modelCode 0 means no board.
    void SetVersions(const DRIVER_VERSION_INFO& versions, std::uint32_t modelCode);

    // "5.10.0.5078".
    static CString PanelVersion();
    // "N/A" without a board; "major.minor.zero.build", with "x<firmware>" when the firmware word
    // is not 0.
    static CString DriverVersion(const DRIVER_VERSION_INFO& versions, std::uint32_t modelCode);

    const CString& LabelsText() const { return m_labelsText; }
    const CString& PanelText() const { return m_panelText; }
    const CString& DriverText() const { return m_driverText; }

private:
    CButtonST m_links[3];
    CTextCtrl m_heading;
    CTextCtrl m_labels;
    CTextCtrl m_values;
    CString m_labelsText;
    CString m_panelText;
    CString m_driverText;
};

// CMonitoringSetting: the hardware page's "other settings" panel: the switch that disables ASIO
// direct monitoring, and one polarity switch per analog input (the model's inputs only).
#pragma once

#include "hardware_panel.h"

class CMonitoringSetting : public CHardwarePanel {
public:
    static constexpr int kInversionButtons = 8;
    static constexpr UINT kAsioDmDisableId = 11000;
    static constexpr UINT kFirstInversionId = 11001;  // input i (0-based) is 11001 + i

    void ApplyModelLayout(std::uint32_t modelCode) override;

    CButtonST& AsioDmDisable() { return m_asioDmDisable; }
    CButtonST& Inversion(int input) { return m_inversion[input]; }
    const CTextCtrl& InversionCaption(int input) const { return m_inversionCaptions[input]; }

protected:
    void CreateControls() override;
    void ShowSettings() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    CTextCtrl m_asioDmCaption, m_invertCaption;
    CButtonST m_asioDmDisable;
    CTextCtrl m_inversionCaptions[kInversionButtons];
    CButtonST m_inversion[kInversionButtons];
};

// CSampleSettings: the hardware page's "sample settings" panel: the sample rate and the ASIO/WDM
// buffer size, each shown as a number with a step down and a step up button. A step asks the
// driver for the next supported value (at either end it keeps the value); the settings are read
// back after the step, so the number shown is the one the driver chose.
#pragma once

#include "hardware_panel.h"

class CSampleSettings : public CHardwarePanel {
public:
    static constexpr UINT kRateValueId = 7000;
    static constexpr UINT kBufferValueId = 7001;
    static constexpr UINT kBufferUpId = 7002;
    static constexpr UINT kBufferDownId = 7003;
    static constexpr UINT kRateUpId = 7005;
    static constexpr UINT kRateDownId = 7006;

    void ApplyModelLayout(std::uint32_t) override {}

    const CTextCtrl& RateValue() const { return m_rateValue; }
    const CTextCtrl& BufferValue() const { return m_bufferValue; }

protected:
    void CreateControls() override;
    void ShowSettings() override;
    afx_msg void OnRateUp() { StepRate(1); }
    afx_msg void OnRateDown() { StepRate(-1); }
    afx_msg void OnBufferUp() { StepBuffer(1); }
    afx_msg void OnBufferDown() { StepBuffer(-1); }
    DECLARE_MESSAGE_MAP()

private:
    void CreateValueRow(int top, UINT captionId, UINT unitId, CTextCtrl& caption, CTextCtrl& value,
                        CTextCtrl& unit, UINT valueId, CButtonST& down, UINT downId, CButtonST& up, UINT upId);
    void StepRate(int direction);
    void StepBuffer(int direction);

    CTextCtrl m_rateCaption, m_rateValue, m_rateUnit;
    CTextCtrl m_bufferCaption, m_bufferValue, m_bufferUnit;
    CButtonST m_rateUp, m_rateDown, m_bufferUp, m_bufferDown;
};

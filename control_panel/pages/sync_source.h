// CSyncSource: the hardware page's "sync source" panel: the clock's lock status and one LED
// button per clock source. The lit button is the source the driver reports; while the clock is
// unlocked or at the wrong rate the status line blinks between two reds, one step per update.
#pragma once

#include "hardware_panel.h"

class CSyncSource : public CHardwarePanel {
public:
    static constexpr int kRows = 4;
    static constexpr UINT kFirstButtonId = 8000;  // row n's button is 8000 + n, source n
    static constexpr UINT kStatusId = 8100;
    static constexpr COLORREF kLockedColour = RGB(78, 174, 12);
    static constexpr COLORREF kAlarmBright = RGB(255, 0, 0);
    static constexpr COLORREF kAlarmDark = RGB(150, 0, 0);

    void ApplyModelLayout(std::uint32_t modelCode) override;

    const CTextCtrl& Status() const { return m_status; }
    const CTextCtrl& RowCaption(int row) const { return m_captions[row]; }
    CButtonST& RowButton(int row) { return m_buttons[row]; }

protected:
    void CreateControls() override;
    void ShowSettings() override;
    void OnUpdateFromData() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    CTextCtrl m_status;
    CTextCtrl m_captions[kRows];
    CButtonST m_buttons[kRows];
    bool m_alarmBright = true;  // the red of the next unlocked or mismatch update
};

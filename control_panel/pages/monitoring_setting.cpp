/*
 * Shows and changes the ASIO direct monitoring switch and the per-input polarity switches. A click
 * reads the button's new state, sends the setting to the current board, marks its document
 * modified and then has the device read back. The polarity switches share one bit mask, in which
 * bit i belongs to input i, both when sending and when showing.
 */
#include "monitoring_setting.h"

#include "app/model_codes.h"
#include "app/orca_dialog.h"
#include "resource_ids.h"

#include "kestrelpnl.h"

namespace {
constexpr int kAsioDmTop = 26;
constexpr int kInvertCaptionTop = 60, kInvertCaptionHeight = 16;
constexpr int kNumberTop = 80, kNumberHeight = 14, kInversionTop = 96, kInversionPitch = 24;
constexpr int kKestrelAnalogInputs = 4;
}  // namespace

void CMonitoringSetting::CreateControls() {
    CRect client;
    GetClientRect(&client);
    CreateLedRow(m_asioDmDisable, m_asioDmCaption, kAsioDmTop, kAsioDmDisableId, IDS_DISABLE_ASIO_DM);
    CreateCaption(m_invertCaption,
                  CRect(kLeft, kInvertCaptionTop, client.right - kLeft, kInvertCaptionTop + kInvertCaptionHeight),
                  IDS_INVERT_ANALOG_INS);
    for (int i = 0; i < kInversionButtons; ++i) {
        // Columns are 24 pixels apart for 20-pixel buttons: the fourth (i = 3) starts at 10 + 3 *
        // 24 = 82.
        const int left = kLeft + i * kInversionPitch;
        CString number;
        number.Format("%d", i + 1);
        CreateCaptionText(m_inversionCaptions[i], CRect(left, kNumberTop, left + kLedSize, kNumberTop + kNumberHeight),
                          number, DT_CENTER, Anchor::Left);
        CreateLed(m_inversion[i], CRect(left, kInversionTop, left + kLedSize, kInversionTop + kLedSize),
                  kFirstInversionId + i);
    }
}

void CMonitoringSetting::ApplyModelLayout(std::uint32_t modelCode) {
    // Any other model code, including 0 for no board, hides all eight switches and their numbers.
    const int shown = modelCode == panel_model::kVarnockKestrel ? kKestrelAnalogInputs : 0;
    for (int i = 0; i < kInversionButtons; ++i) {
        m_inversion[i].ShowWindow(i < shown ? SW_SHOW : SW_HIDE);
        m_inversionCaptions[i].ShowWindow(i < shown ? SW_SHOW : SW_HIDE);
    }
}

BOOL CMonitoringSetting::OnCommand(WPARAM wParam, LPARAM lParam) {
    // The control sees its own notification first (a check button toggles itself).
    if (CHardwarePanel::OnCommand(wParam, lParam)) return TRUE;
    const UINT id = LOWORD(wParam);
    if (HIWORD(wParam) != BN_CLICKED || !m_main) return FALSE;
    if (id == kAsioDmDisableId) {
        // The button has already toggled itself by now, so GetCheck gives the state the user just
        // chose.
        depSetAsioDmDisable(m_main->CurrentDevice(), m_asioDmDisable.GetCheck() == BST_CHECKED ? 1 : 0);
        m_main->SetModified(true);
        ChangeSent();
        return TRUE;
    }
    if (id >= kFirstInversionId && id < kFirstInversionId + kInversionButtons) {
        const int input = static_cast<int>(id - kFirstInversionId);
        const std::uint32_t bit = 1u << input;
        // Starts from the board's current mask so that the other inputs keep their polarity,
        // including those whose switches are hidden.
        std::uint32_t mask = static_cast<std::uint32_t>(m_main->Data().inputInversion);
        // With mask 1 (input 0 inverted), checking input 2 gives bit 4 and mask 5; unchecking it
        // again returns the mask to 1.
        mask = m_inversion[input].GetCheck() == BST_CHECKED ? (mask | bit) : (mask & ~bit);
        depSetInputInversion(m_main->CurrentDevice(), static_cast<std::int32_t>(mask));
        m_main->SetModified(true);
        // Refreshes the settings copy, from which the next click builds its mask.
        ChangeSent();
        return TRUE;
    }
    return FALSE;
}

void CMonitoringSetting::ShowSettings() {
    // Needs an attached main window; UpdateFromData sends no update without one.
    const DEVICE_DATA& data = m_main->Data();
    m_asioDmDisable.SetCheck(data.asioDmDisable != 0 ? BST_CHECKED : BST_UNCHECKED);
    m_asioDmDisable.Invalidate();
    const auto mask = static_cast<std::uint32_t>(data.inputInversion);
    for (int i = 0; i < kInversionButtons; ++i) {
        m_inversion[i].SetCheck((mask >> i) & 1u ? BST_CHECKED : BST_UNCHECKED);
        m_inversion[i].Invalidate();
    }
}

/*
 * Keeps the source buttons and the clock line in step with the record the main window holds. A
 * click travels the other way: OnCommand turns the button's id into a source number, sends it to
 * the driver and marks the settings as modified. ShowSettings then sets the check marks from the
 * record's syncSource, whatever the clicks left behind. Each OnUpdateFromData also moves the alarm
 * blink on by one step while the clock is not locked.
 */
#include "sync_source.h"

#include "app/model_codes.h"
#include "app/orca_dialog.h"
#include "resource_ids.h"

#include "kestrelpnl.h"

namespace {
constexpr int kStatusTop = 24, kStatusHeight = 20;
constexpr int kFirstRowTop = 52, kRowPitch = 22;
constexpr UINT kRowCaptions[CSyncSource::kRows] = {IDS_SYNC_INTERNAL, IDS_SYNC_AES_EBU, IDS_SYNC_WORD_CLOCK,
                                                   IDS_SYNC_DIGITAL};
// The driver's clock status.
constexpr std::int32_t kStatusUnlocked = 0, kStatusLocked = 1, kStatusRateMismatch = 2;
}  // namespace

void CSyncSource::CreateControls() {
    CRect client;
    GetClientRect(&client);
    CreateValueBox(m_status, CRect(kLeft, kStatusTop, client.right - kLeft, kStatusTop + kStatusHeight), kStatusId,
                   Anchor::Stretch);
    // The row number fixes the position, the button id and the caption alike: row 3 sits at 52 + 3
    // * 22 = 118 with id 8003.
    for (int n = 0; n < kRows; ++n)
        CreateLedRow(m_buttons[n], m_captions[n], kFirstRowTop + n * kRowPitch, kFirstButtonId + n, kRowCaptions[n]);
}

void CSyncSource::ApplyModelLayout(std::uint32_t modelCode) {
    // Only the Kestrel shows this panel: an internal clock and the AES/EBU input.
    if (modelCode != panel_model::kVarnockKestrel) return;
    m_captions[1].SetText(Text(IDS_SYNC_AES_EBU));
    for (int n = 0; n < kRows; ++n) {
        // Rows 2 and 3 are hidden, not destroyed, so the loops over all kRows stay valid.
        const int show = n < 2 ? SW_SHOW : SW_HIDE;
        m_buttons[n].ShowWindow(show);
        m_captions[n].ShowWindow(show);
    }
}

BOOL CSyncSource::OnCommand(WPARAM wParam, LPARAM lParam) {
    // The control sees its own notification first (a check button toggles itself).
    if (CHardwarePanel::OnCommand(wParam, lParam)) return TRUE;
    const UINT id = LOWORD(wParam);
    // The id's distance from kFirstButtonId is the source number: 8001 sends source 1. Other ids
    // and other notifications fall through as not handled.
    if (HIWORD(wParam) == BN_CLICKED && id >= kFirstButtonId && id < kFirstButtonId + kRows) {
        // Without a main window nothing is sent, yet the click still counts as handled.
        if (m_main) {
            depSetSyncSource(m_main->CurrentDevice(), static_cast<int32_t>(id - kFirstButtonId));
            m_main->SetModified(true);
            ChangeSent();
        }
        return TRUE;
    }
    return FALSE;
}

void CSyncSource::ShowSettings() {
    const DEVICE_DATA& data = m_main->Data();
    // Exactly one button is checked for a source from 0 to 3; any other value clears them all.
    for (int n = 0; n < kRows; ++n) {
        m_buttons[n].SetCheck(data.syncSource == n ? BST_CHECKED : BST_UNCHECKED);
        m_buttons[n].Invalidate();
    }
}

void CSyncSource::OnUpdateFromData() {
    ShowSettings();
    const DEVICE_DATA& data = m_main->Data();
    switch (data.clockStatus) {
    case kStatusLocked:
        m_status.SetText(Text(IDS_LOCKED));
        m_status.SetTextColour(kLockedColour);
        break;
    case kStatusUnlocked:
    case kStatusRateMismatch:
        m_status.SetText(Text(data.clockStatus == kStatusUnlocked ? IDS_UNLOCKED : IDS_RATE_MISMATCH));
        // The flag flips after use, so successive alarm updates show bright, dark, bright. A
        // locked update leaves it alone, and the next alarm goes on from the colour that was due.
        m_status.SetTextColour(m_alarmBright ? kAlarmBright : kAlarmDark);
        m_alarmBright = !m_alarmBright;
        break;
    default:
        break;  // a status the panel does not know leaves the line as it was
    }
}

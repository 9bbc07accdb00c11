/*
 * Shows the sample rate and buffer size and turns button clicks into single steps sent to the
 * driver. CreateControls builds both rows through one helper, and ShowSettings fills them from the
 * main window's device data. The step methods never compute or display a new number themselves:
 * they pass on a direction and then call ChangeSent.
 */
#include "sample_settings.h"

#include "app/orca_dialog.h"
#include "resource_ids.h"

#include "kestrelpnl.h"

namespace {
constexpr int kRowHeight = 20;
constexpr int kValueWidth = 90;
constexpr int kUnitGap = 6;
constexpr int kButtonSize = kArrowFaceSize + 2;  // the face inside a one-pixel frame
constexpr int kButtonGap = 4;
constexpr int kRightMargin = 13;
constexpr int kRateTop = 24, kBufferTop = 78;  // caption tops; each value row follows its caption
constexpr int kCaptionHeight = 16;
}  // namespace

BEGIN_MESSAGE_MAP(CSampleSettings, CHardwarePanel)
    ON_BN_CLICKED(kRateUpId, OnRateUp)
    ON_BN_CLICKED(kRateDownId, OnRateDown)
    ON_BN_CLICKED(kBufferUpId, OnBufferUp)
    ON_BN_CLICKED(kBufferDownId, OnBufferDown)
END_MESSAGE_MAP()

void CSampleSettings::CreateControls() {
    CreateValueRow(kRateTop, IDS_SAMPLE_RATE, IDS_HZ, m_rateCaption, m_rateValue, m_rateUnit, kRateValueId,
                   m_rateDown, kRateDownId, m_rateUp, kRateUpId);
    CreateValueRow(kBufferTop, IDS_BUFFER_SIZE, IDS_SAMPLES, m_bufferCaption, m_bufferValue, m_bufferUnit,
                   kBufferValueId, m_bufferDown, kBufferDownId, m_bufferUp, kBufferUpId);
}

void CSampleSettings::CreateValueRow(int top, UINT captionId, UINT unitId, CTextCtrl& caption, CTextCtrl& value,
                                     CTextCtrl& unit, UINT valueId, CButtonST& down, UINT downId, CButtonST& up,
                                     UINT upId) {
    CRect client;
    GetClientRect(&client);
    CreateCaption(caption, CRect(kLeft, top, client.right - kLeft, top + kCaptionHeight), captionId);
    // With the caption at 24 to 40, the rate's value row runs from 42 to 62; the buffer size has
    // its caption at 78 to 94 and its row from 96 to 116.
    const int row = top + kCaptionHeight + 2;
    CreateValueBox(value, CRect(kLeft, row, kLeft + kValueWidth, row + kRowHeight), valueId, Anchor::Left);
    // The buttons are placed from the right edge inwards, up first and then down to its left. The
    // unit text takes what remains between the value box and the down button, so a narrow panel
    // shortens the text and not the buttons.
    const int upLeft = client.right - kRightMargin - kButtonSize;
    const int downLeft = upLeft - kButtonGap - kButtonSize;
    const int buttonTop = row + (kRowHeight - kButtonSize) / 2;
    CreateCaption(unit, CRect(kLeft + kValueWidth + kUnitGap, row, downLeft - kButtonGap, row + kRowHeight), unitId);
    CreateStepButton(down, CRect(downLeft, buttonTop, downLeft + kButtonSize, buttonTop + kButtonSize), downId, false);
    CreateStepButton(up, CRect(upLeft, buttonTop, upLeft + kButtonSize, buttonTop + kButtonSize), upId, true);
}

void CSampleSettings::ShowSettings() {
    // Reads m_main without a check, so the panel must be attached before this runs.
    const DEVICE_DATA& data = m_main->Data();
    CString text;
    // A rate of 0 is shown as the unlocked text instead of a number.
    if (data.sampleRate == 0)
        text = Text(IDS_UNLOCKED);
    else
        text.Format("%u", static_cast<unsigned>(data.sampleRate));
    m_rateValue.SetText(text);
    text.Format("%u", static_cast<unsigned>(data.bufferSize));
    m_bufferValue.SetText(text);
}

// 1 and -1 ask the driver for the next higher or lower supported value.
void CSampleSettings::StepRate(int direction) {
    if (!m_main) return;
    // The second argument is a direction and not a rate in Hz, so it must stay 1 or -1.
    depSetSampleRate(m_main->CurrentDevice(), direction);
    m_main->SetModified(true);
    ChangeSent();
}

void CSampleSettings::StepBuffer(int direction) {
    if (!m_main) return;
    depSetBufferSize(m_main->CurrentDevice(), direction);
    m_main->SetModified(true);
    ChangeSent();
}

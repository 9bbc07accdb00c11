/*
 * Translates between the drop-down lists and switches of the panel and the values held in the
 * device data. ShowSettings turns the record into list selections, and WithSelection does the
 * reverse for one list. A notification arrives in OnCommand, which passes it to the handler for
 * that control; the handler sends the change to the driver, marks the settings modified and calls
 * ChangeSent. The item order in kListTexts is part of this mapping and must match both directions.
 */
#include "spdif_settings.h"

#include "app/model_codes.h"
#include "app/orca_dialog.h"
#include "resource_ids.h"

#include <cstring>
#include <vector>

namespace {
constexpr int kListLeft = 90;
constexpr int kFirstRowTop = 26, kRowPitch = 24, kListHeight = 18;
// The four lists start at 26, 50, 74 and 98, so the first switch lands at 26 + 4 * 24 + 4 = 126
// and the second at 148.
constexpr int kFirstCheckTop = kFirstRowTop + CSpdifSettings::kLists * kRowPitch + 4, kCheckPitch = 22;

// The fields' values in the record.
constexpr std::uint8_t kConsumer = 1, kProfessional = 0;
constexpr std::uint8_t kAudio = 0, kNonAudio = 1;
constexpr std::uint8_t kNoEmphasis = 3, kEmphasis5015 = 2;

struct ListText {
    UINT caption;
    std::vector<const char*> items;
};
// Rows follow the List enum, and CreateControls indexes them with it. Moving an item within a row
// changes what its index means to WithSelection and ShowSettings.
const ListText kListTexts[CSpdifSettings::kLists] = {
    {IDS_MODE, {"consumer", "professional"}},
    {IDS_DATA_TYPE, {"audio", "non-audio"}},
    {IDS_EMPHASIS, {"not indicated", "50/15 usec"}},
    {IDS_SCMS, {"none (00)", "original (10)", "copy (11)"}},
};

// Compares every byte of the record, so a difference in any field counts as a change.
bool operator==(const SPDIF_SETTINGS& a, const SPDIF_SETTINGS& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
}  // namespace

// Works on its by-value copy, so the fields of the other lists come back as they were passed in.
// In the two-item lists any index other than 0 means the second item, so CB_ERR has to be filtered
// out by the caller.
SPDIF_SETTINGS CSpdifSettings::WithSelection(SPDIF_SETTINGS s, List list, int index) {
    switch (list) {
    case kMode:
        s.mode = index == 0 ? kConsumer : kProfessional;
        break;
    case kDataType:
        s.dataType = index == 0 ? kAudio : kNonAudio;
        break;
    case kEmphasis:
        s.emphasis = index == 0 ? kNoEmphasis : kEmphasis5015;
        break;
    case kScms:
        // Two fields hold one choice: item 0 gives 0 and 0, item 1 gives 1 and 0, item 2 gives 1
        // and 1.
        s.scms1 = index == 0 ? 0 : 1;
        s.scms2 = index == 2 ? 1 : 0;
        break;
    case kLists:
        break;
    }
    return s;
}

void CSpdifSettings::CreateControls() {
    CRect client;
    GetClientRect(&client);
    for (int n = 0; n < kLists; ++n) {
        const int top = kFirstRowTop + n * kRowPitch;
        CreateCaption(m_listCaptions[n], CRect(kLeft, top, kListLeft - 4, top + kListHeight), kListTexts[n].caption,
                      DT_LEFT, Anchor::Left);
        m_lists[n].Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(kListLeft, top, client.right - kLeft, top + kListHeight),
                          this, kFirstListId + n);
        Follow(m_lists[n], Anchor::Stretch);
        for (const char* item : kListTexts[n].items) m_lists[n].AddString(item);
    }
    CreateLedRow(m_enableAesInput, m_enableAesInputCaption, kFirstCheckTop, kEnableAesInputId, IDS_ENABLE_AES_INPUT);
    CreateLedRow(m_selectAesOptical, m_selectAesOpticalCaption, kFirstCheckTop + kCheckPitch, kSelectAesOpticalId,
                 IDS_SELECT_AES_OPTICAL);
}

void CSpdifSettings::ApplyModelLayout(std::uint32_t modelCode) {
    const bool optical = modelCode == panel_model::kOrvikFord;
    const bool aesInput = modelCode == panel_model::kOrvikTdif || modelCode == panel_model::kOrvikQLink;
    // The casts give both pointers one type, which the braced list needs. Button and caption are
    // switched together so that no caption is left without its button.
    for (CWnd* w : {static_cast<CWnd*>(&m_selectAesOptical), static_cast<CWnd*>(&m_selectAesOpticalCaption)})
        w->ShowWindow(optical ? SW_SHOW : SW_HIDE);
    for (CWnd* w : {static_cast<CWnd*>(&m_enableAesInput), static_cast<CWnd*>(&m_enableAesInputCaption)})
        w->ShowWindow(aesInput ? SW_SHOW : SW_HIDE);
}

BOOL CSpdifSettings::OnCommand(WPARAM wParam, LPARAM lParam) {
    // The control sees its own notification first (a check button toggles itself).
    if (CHardwarePanel::OnCommand(wParam, lParam)) return TRUE;
    const UINT id = LOWORD(wParam), code = HIWORD(wParam);
    // List ids run from 7000 to 7003, just below the two switches at 7004 and 7005, so a fifth
    // list would collide with them unless those ids move.
    if (code == CBN_SELCHANGE && id >= kFirstListId && id < kFirstListId + kLists) {
        OnListChanged(static_cast<List>(id - kFirstListId));
        return TRUE;
    }
    if (code == BN_CLICKED && id == kEnableAesInputId) {
        OnEnableAesInput();
        return TRUE;
    }
    if (code == BN_CLICKED && id == kSelectAesOpticalId) {
        OnSelectAesOptical();
        return TRUE;
    }
    return FALSE;
}

void CSpdifSettings::OnListChanged(List list) {
    const int index = m_lists[list].GetCurSel();
    // CB_ERR means that nothing is selected, so there is no item to translate.
    if (!m_main || index == CB_ERR) return;
    const SPDIF_SETTINGS current = m_main->Data().spdifSettings;
    const SPDIF_SETTINGS wanted = WithSelection(current, list, index);
    // Picking the item that already matches the record ends here, without a driver call or a
    // modified mark.
    if (wanted == current) return;
    m_main->SetModified(true);
    depSetSpdifSettings(m_main->CurrentDevice(), wanted);
    ChangeSent();
}

void CSpdifSettings::OnEnableAesInput() {
    if (!m_main) return;
    // Reads the state after the click has toggled the button, so the value sent is the new one.
    depSetChannel910Source(m_main->CurrentDevice(), m_enableAesInput.GetCheck() == BST_CHECKED ? 1 : 0);
    m_main->SetModified(true);
    ChangeSent();
}

void CSpdifSettings::OnSelectAesOptical() {
    if (!m_main) return;
    depSetSpdifSource(m_main->CurrentDevice(), m_selectAesOptical.GetCheck() == BST_CHECKED ? 1 : 0);
    m_main->SetModified(true);
    ChangeSent();
}

void CSpdifSettings::ShowSettings() {
    const DEVICE_DATA& data = m_main->Data();
    const SPDIF_SETTINGS& s = data.spdifSettings;
    const bool consumer = s.mode != 0;
    m_lists[kMode].SetCurSel(consumer ? 0 : 1);
    m_lists[kDataType].SetCurSel(s.dataType != 0 ? 1 : 0);
    // Only the value 3 selects "not indicated"; anything else is shown as "50/15 usec".
    m_lists[kEmphasis].SetCurSel(s.emphasis == kNoEmphasis ? 0 : 1);
    // The first field decides alone when it is 0, whatever the second holds. With the first set,
    // the second picks "copy" when nonzero and "original" when 0.
    m_lists[kScms].SetCurSel(s.scms1 == 0 ? 0 : s.scms2 != 0 ? 2 : 1);
    // Copy protection is a consumer-mode field: professional mode greys it and keeps its value.
    m_lists[kScms].EnableWindow(consumer);
    m_enableAesInput.SetCheck(data.channel910Source != 0 ? BST_CHECKED : BST_UNCHECKED);
    m_selectAesOptical.SetCheck(data.spdifSource != 0 ? BST_CHECKED : BST_UNCHECKED);
    m_enableAesInput.Invalidate();
    m_selectAesOptical.Invalidate();
}

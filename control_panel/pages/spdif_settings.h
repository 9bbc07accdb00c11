// CSpdifSettings: the hardware page's "aes/ebu settings" panel: the transmitter's channel-status
// settings (mode, data type, emphasis, copy protection) as four drop-down lists, and the two
// digital-input switches of the models that have them. A list sends the whole five-byte record
// with its own field replaced, and only when that changes it.
#pragma once

#include "combo_st.h"
#include "hardware_panel.h"

#include "kestrelpnl.h"

class CSpdifSettings : public CHardwarePanel {
public:
    enum List { kMode, kDataType, kEmphasis, kScms, kLists };
    static constexpr UINT kFirstListId = 7000;  // list n is 7000 + n
    static constexpr UINT kEnableAesInputId = 7004;
    static constexpr UINT kSelectAesOpticalId = 7005;

    void ApplyModelLayout(std::uint32_t modelCode) override;

    CComboST& ListBox(List list) { return m_lists[list]; }
    CButtonST& EnableAesInput() { return m_enableAesInput; }
    CButtonST& SelectAesOptical() { return m_selectAesOptical; }
    bool EnableAesInputShown() const { return m_enableAesInput.IsWindowVisible(); }
    bool SelectAesOpticalShown() const { return m_selectAesOptical.IsWindowVisible(); }

    // The record with list `list`'s field set as its item `index` means.
    static SPDIF_SETTINGS WithSelection(SPDIF_SETTINGS settings, List list, int index);

protected:
    void CreateControls() override;
    void ShowSettings() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void OnListChanged(List list);
    void OnEnableAesInput();
    void OnSelectAesOptical();

    CTextCtrl m_listCaptions[kLists];
    CComboST m_lists[kLists];
    CTextCtrl m_enableAesInputCaption, m_selectAesOpticalCaption;
    CButtonST m_enableAesInput, m_selectAesOptical;
};

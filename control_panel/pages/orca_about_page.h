// COrcaAboutPage: the "about" tab. A picture (the program's "JPEG" resource 4050) above the
// versions and web-links panel. Nothing on it follows the board's settings; at every device
// switch it reloads the picture and shows the new board's versions.
#pragma once

#include "driver_version.h"
#include "gdiplus_bitmap.h"
#include "pages/orca_page.h"
#include "text_ctrl.h"

class COrcaAboutPage : public COrcaPage {
public:
    static constexpr UINT kTemplateId = 3005;
    static constexpr UINT kVersionPanelId = 6020;

    COrcaAboutPage() : COrcaPage(kTemplateId) {}

    void ApplyModelLayout() override;
    void UpdateFromData() override {}

    CDriverVersion& VersionPanel() { return m_versions; }
    bool HasPicture() const { return m_picture.m_pBitmap != nullptr; }

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    DECLARE_MESSAGE_MAP()

private:
    CGdiPlusBitmapResource m_picture;
    CDriverVersion m_versions;
    CTextCtrl m_message;
};

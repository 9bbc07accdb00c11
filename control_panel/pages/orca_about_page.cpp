#include "orca_about_page.h"

#include <gdiplus.h>

#include "app/orca_dialog.h"
#include "pages/no_kestrel_message.h"
#include "resource_ids.h"

namespace {

constexpr COLORREF kPageBackground = RGB(215, 215, 215);
constexpr int kPictureX = 10, kPictureY = 10, kPictureWidth = 433, kPictureHeight = 240;
const CRect kVersionRect(10, 259, 443, 329);
constexpr char kPictureType[] = "JPEG";

}  // namespace

BEGIN_MESSAGE_MAP(COrcaAboutPage, COrcaPage)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

BOOL COrcaAboutPage::OnInitDialog() {
    COrcaPage::OnInitDialog();
    m_picture.Load(IDR_ABOUT_JPEG, kPictureType);
    m_versions.Create(kVersionRect, this, kVersionPanelId, kPageBackground);
    // The "No Kestrel found !" line of every page; this one keeps it hidden.
    CRect tab(0, 0, 0, 0);
    if (CWnd* host = GetParent()) host->GetClientRect(&tab);
    CreateNoKestrelMessage(m_message, this, tab, kPageBackground);
    if (m_main) m_versions.SetVersions(m_main->Versions(), m_main->ModelCode());
    m_created = true;
    return TRUE;
}

void COrcaAboutPage::ApplyModelLayout() {
    // A picture that cannot be loaded is left out; the rest of the page works without it.
    m_picture.Load(IDR_ABOUT_JPEG, kPictureType);
    m_message.ShowWindow(SW_HIDE);
    if (m_main) m_versions.SetVersions(m_main->Versions(), m_main->ModelCode());
    Invalidate();
}

void COrcaAboutPage::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, kPageBackground);
    if (m_picture.m_pBitmap) {
        Gdiplus::Graphics graphics(dc.GetSafeHdc());
        graphics.DrawImage(m_picture.m_pBitmap, kPictureX, kPictureY, kPictureWidth, kPictureHeight);
    }
}

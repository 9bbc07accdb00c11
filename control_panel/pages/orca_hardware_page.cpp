/*
 * Lays out four settings panels in the quarters of the tab and passes the main window's calls on
 * to them. OnInitDialog creates the panels and the message, ApplyModelLayout shows either the
 * panels or the message, and UpdateFromData has the panels refresh themselves. The caption table,
 * PanelRects and Panels must keep the same order, because the loops pair their entries by index.
 */
#include "orca_hardware_page.h"

#include "app/model_codes.h"
#include "app/orca_dialog.h"
#include "no_kestrel_message.h"
#include "resource_ids.h"

namespace {
constexpr int kRightMargin = 10, kBottomMargin = 40, kSplitLift = 15, kPanelInset = 5;
constexpr UINT kFirstPanelId = 100;
constexpr UINT kPanelCaptions[4] = {IDS_SAMPLE_SETTINGS, IDS_SYNC_SOURCE, IDS_AES_EBU_SETTINGS, IDS_OTHER_SETTINGS};
}  // namespace

BEGIN_MESSAGE_MAP(COrcaHardwarePage, COrcaPage)
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
    ON_WM_SIZE()
END_MESSAGE_MAP()

std::array<CRect, 4> COrcaHardwarePage::PanelRects(const CRect& tabClient) {
    // A tab of 810 by 540 is cut to 800 by 500, so the split falls at x = 400 and y = 250 - 15 =
    // 235. The first panel gets (5, 5, 395, 230) and the last one (405, 240, 795, 495).
    CRect r = tabClient;
    r.right -= kRightMargin;
    r.bottom -= kBottomMargin;
    const int xm = (r.left + r.right) / 2;
    const int ym = (r.top + r.bottom) / 2 - kSplitLift;
    std::array<CRect, 4> quarters = {CRect(r.left, r.top, xm, ym), CRect(xm, r.top, r.right, ym),
                                     CRect(r.left, ym, xm, r.bottom), CRect(xm, ym, r.right, r.bottom)};
    for (CRect& q : quarters) q.DeflateRect(kPanelInset, kPanelInset);
    return quarters;
}

CRect COrcaHardwarePage::TabClient() const {
    CRect client;
    if (CWnd* tab = GetParent()) tab->GetClientRect(&client);
    return client;
}

BOOL COrcaHardwarePage::OnInitDialog() {
    COrcaPage::OnInitDialog();
    const CRect tab = TabClient();
    const auto rects = PanelRects(tab);
    const auto panels = Panels();
    for (size_t i = 0; i < panels.size(); ++i) {
        panels[i]->CreatePanel(kPanelCaptions[i], rects[i], this, kFirstPanelId + static_cast<UINT>(i));
        panels[i]->Attach(m_main);
    }
    CreateNoKestrelMessage(m_message, this, tab, kBackground);
    // Set last: OnSize, ApplyModelLayout and UpdateFromData return early until then, so they
    // cannot touch a panel or message window that has not been created.
    m_created = true;
    return TRUE;
}

void COrcaHardwarePage::Attach(COrcaDialog* main) {
    COrcaPage::Attach(main);
    for (CHardwarePanel* p : Panels()) p->Attach(main);
}

void COrcaHardwarePage::ApplyModelLayout() {
    if (!m_created || !m_main) return;
    const std::uint32_t model = m_main->ModelCode();
    const bool kestrel = model == panel_model::kVarnockKestrel;
    for (CHardwarePanel* p : Panels()) p->ShowWindow(kestrel ? SW_SHOW : SW_HIDE);
    m_message.ShowWindow(kestrel ? SW_HIDE : SW_SHOW);
    // Hidden panels get the model code as well, so their own controls match the board whichever
    // way the page is switched.
    for (CHardwarePanel* p : Panels()) p->ApplyModelLayout(model);
}

void COrcaHardwarePage::UpdateFromData() {
    if (!m_created || !m_main) return;
    for (CHardwarePanel* p : Panels()) p->UpdateFromData();
}

BOOL COrcaHardwarePage::OnEraseBkgnd(CDC* dc) {
    CRect rc;
    GetClientRect(&rc);
    dc->FillSolidRect(&rc, kBackground);
    return TRUE;
}

void COrcaHardwarePage::OnPaint() {
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(&rc, kBackground);
}

// The quarters follow the tab when the window grows or shrinks.
void COrcaHardwarePage::OnSize(UINT type, int cx, int cy) {
    COrcaPage::OnSize(type, cx, cy);
    if (!m_created) return;
    const CRect tab = TabClient();
    const auto rects = PanelRects(tab);
    const auto panels = Panels();
    for (size_t i = 0; i < panels.size(); ++i) panels[i]->MoveWindow(&rects[i]);
    m_message.MoveWindow(NoKestrelMessageRect(tab));
}

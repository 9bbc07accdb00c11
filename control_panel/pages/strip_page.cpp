#include "pages/strip_page.h"

#include "app/orca_dialog.h"
#include "base_tab_ctrl.h"
#include "pages/no_kestrel_message.h"
#include "strips/mixer_channel.h"

#include <algorithm>

namespace {
constexpr UINT kFirstStripId = 2000;
}  // namespace

BEGIN_MESSAGE_MAP(CStripPage, COrcaPage)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_SIZE()
    ON_WM_SHOWWINDOW()
    ON_WM_HSCROLL()
    ON_MESSAGE(CEnTabCtrl::WM_PAGE_ACTIVATED, OnPageActivated)
END_MESSAGE_MAP()

CStripPage::CStripPage(UINT templateId, int pitch, int stripWidth)
    : COrcaPage(templateId), m_pitch(pitch), m_stripWidth(stripWidth) {}

CStripPage::~CStripPage() = default;

BOOL CStripPage::OnInitDialog() {
    COrcaPage::OnInitDialog();
    if (!m_main) return FALSE;  // pages are attached before their windows are created
    m_strips = MakeStrips();
    for (std::size_t i = 0; i < m_strips.size(); ++i) {
        const int x = kFirstStripX + m_pitch * static_cast<int>(i);
        m_strips[i]->Create(CRect(x, kStripTop, x + m_stripWidth, kStripTop + kStripHeight), this,
                            kFirstStripId + static_cast<UINT>(i));
    }
    m_message = std::make_unique<CTextCtrl>();
    CreateNoKestrelMessage(*m_message, this, TabClient(), kBackground);
    m_created = true;
    return TRUE;
}

CRect CStripPage::TabClient() const {
    CRect rc(0, 0, 0, 0);
    if (CWnd* tab = GetParent()) tab->GetClientRect(&rc);
    return rc;
}

bool CStripPage::ShowsMessage() const { return m_message && (m_message->GetStyle() & WS_VISIBLE) != 0; }

// ---- what the main window forwards ------------------------------------------------------------

void CStripPage::UpdateFromData() {
    for (auto& strip : m_strips) strip->UpdateFromData();
}

void CStripPage::SetSampleRate(int rate) {
    for (auto& strip : m_strips) strip->SetSampleRate(rate);
}

void CStripPage::UpdateMeters(const float* meters) {
    for (auto& strip : m_strips) strip->UpdateMeters(meters);
}

void CStripPage::RepaintStrips() {
    for (auto& strip : m_strips) strip->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// ---- layout steps -----------------------------------------------------------------------------

void CStripPage::ApplyModelToStrips() {
    for (auto& strip : m_strips) strip->ApplyModel();
}

void CStripPage::ShowStrips(std::span<const int> strips) {
    std::vector<bool> shown(m_strips.size(), false);
    int x = kFirstStripX;
    for (int index : strips) {
        Strip(index).SetWindowPos(nullptr, x, kStripTop, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        shown[static_cast<std::size_t>(index)] = true;
        x += m_pitch;
    }
    for (std::size_t i = 0; i < m_strips.size(); ++i) m_strips[i]->ShowWindow(shown[i] ? SW_SHOW : SW_HIDE);
    if (m_message) m_message->ShowWindow(SW_HIDE);
}

void CStripPage::ShowMessageOnly() {
    HideTabScrollBar();
    for (auto& strip : m_strips) strip->ShowWindow(SW_HIDE);
    if (m_message) m_message->ShowWindow(SW_SHOW);
}

void CStripPage::HideTabScrollBar() {
    m_ownsScrollBar = false;
    if (m_main) m_main->Tab().ShowScrollBar(false);
}

// ---- scrolling --------------------------------------------------------------------------------

bool CStripPage::IsCurrentPage() const { return m_main && m_main->Tab().CurrentPage() == this; }

void CStripPage::ScrollBy(int strips) {
    if (strips == 0) return;
    // Scrolling right by one strip moves the content one pitch to the left.
    ScrollWindow(-m_pitch * strips, 0);
    m_position += strips;
}

// Until the next activation measures the page again there is nothing to scroll to.
void CStripPage::ScrollBackToStart() {
    ScrollBy(-m_position);
    m_hidden = 0;
}

void CStripPage::Activate() {
    if (!m_created || m_leaving || !IsCurrentPage() || m_slots < kScrollingSlots) return;
    CEnTabCtrl& tab = m_main->Tab();
    m_ownsScrollBar = true;
    // Showing the bar shortens the page area; the page's WM_SIZE comes back here before the
    // call returns, and the bar is set up again below with the final client width.
    if (!(tab.ScrollBar().GetStyle() & WS_VISIBLE)) tab.ShowScrollBar(true);
    CRect client;
    GetClientRect(&client);
    m_hidden = std::max(0, (m_slots * m_pitch - client.Width()) / m_pitch);
    m_visible = client.Width() / m_pitch;
    // A position beyond the new end scrolls back with the content, so the two never disagree.
    if (m_position > m_hidden) ScrollBy(m_hidden - m_position);
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL, 0, m_visible + m_hidden - 1,
                  static_cast<UINT>(m_visible), m_position, 0};
    tab.ScrollBar().SetScrollInfo(&si, TRUE);
}

void CStripPage::OnHScroll(UINT code, UINT pos, CScrollBar*) {
    int step = 0;
    switch (code) {
    case SB_LINELEFT: step = -1; break;
    case SB_LINERIGHT: step = 1; break;
    case SB_PAGELEFT: step = m_visible > 0 ? -m_visible : -1; break;
    case SB_PAGERIGHT: step = m_visible > 0 ? m_visible : 1; break;
    case SB_THUMBTRACK: step = static_cast<int>(pos) - m_position; break;
    case SB_LEFT: step = -m_position; break;
    case SB_RIGHT: step = m_hidden - m_position; break;
    default: break;
    }
    step = std::clamp(m_position + step, 0, std::max(0, m_hidden)) - m_position;
    if (step == 0) return;
    ScrollBy(step);
    if (m_main) {
        CEnTabCtrl& tab = m_main->Tab();
        tab.ScrollBar().SetScrollPos(m_position, TRUE);
        tab.Invalidate();
    }
}

BOOL CStripPage::OnSetActive() {
    Activate();
    return TRUE;
}

LRESULT CStripPage::OnPageActivated(WPARAM, LPARAM) {
    Activate();
    return 0;
}

void CStripPage::OnSize(UINT type, int cx, int cy) {
    COrcaPage::OnSize(type, cx, cy);
    if (!m_created) return;
    ScrollBackToStart();
    // The message stays centred in a tab that grew or shrank with the window.
    if (m_message) m_message->MoveWindow(NoKestrelMessageRect(TabClient()));
    Activate();
}

void CStripPage::OnShowWindow(BOOL show, UINT status) {
    COrcaPage::OnShowWindow(show, status);
    // The tab hides a page when another one becomes current: the scroll bar goes with it, and the
    // new page shows it again if it scrolls too.
    // (While the bar goes, this page is still the tab's current one: its WM_SIZE must not bring
    // the bar back.)
    if (!show && status == 0 && m_ownsScrollBar) {
        m_leaving = true;
        HideTabScrollBar();
        m_leaving = false;
    }
}

void CStripPage::OnPaint() {
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(&rc, kBackground);
}

// The drawing classes: temporary wrappers for handles the program did not create, and the
// paint, client and memory contexts.
#include <afxcmn.h>

namespace {
std::map<HGDIOBJ, std::unique_ptr<CGdiObject>>& temporaryObjects() {
    static std::map<HGDIOBJ, std::unique_ptr<CGdiObject>> m;
    return m;
}
std::map<HDC, std::unique_ptr<CDC>>& temporaryDcs() {
    static std::map<HDC, std::unique_ptr<CDC>> m;
    return m;
}
}  // namespace

CGdiObject* CGdiObject::FromHandle(HGDIOBJ h) {
    if (!h) return nullptr;
    auto& slot = temporaryObjects()[h];
    if (!slot) slot = std::make_unique<CGdiObject>();
    // The wrapper never deletes what it wraps: it is refreshed with the handle on every lookup
    // and released before the map would delete it.
    slot->m_hObject = h;
    return slot.get();
}

BOOL CBitmap::LoadBitmap(UINT id) { return Attach(::LoadBitmapA(AfxGetResourceHandle(), MAKEINTRESOURCE(id))); }

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int cx, int cy) {
    return Attach(::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, cx, cy));
}

CDC::~CDC() {
    if (m_hDC) DeleteDC();
}

// Repeated lookups of one handle give the same wrapper. The map owns it, so callers must not
// delete it.
CDC* CDC::FromHandle(HDC dc) {
    if (!dc) return nullptr;
    auto& slot = temporaryDcs()[dc];
    if (!slot) slot = std::make_unique<CDC>();
    slot->m_hDC = dc;
    return slot.get();
}

BOOL CDC::DeleteDC() {
    if (!m_hDC) return FALSE;
    // Detach takes the handle out first, so that the destructor does not delete the context a
    // second time.
    return ::DeleteDC(Detach());
}

CGdiObject* CDC::select(CGdiObject* object) {
    if (!object) return nullptr;
    // SelectObject returns the object that was selected before; wrapping it lets the caller select
    // it back after drawing.
    return CGdiObject::FromHandle(::SelectObject(m_hDC, object->m_hObject));
}

// The brush lives only for this call, but the background colour stays changed on the context
// afterwards.
void CDC::FillSolidRect(LPCRECT rc, COLORREF color) {
    ::SetBkColor(m_hDC, color);
    HBRUSH brush = ::CreateSolidBrush(color);
    ::FillRect(m_hDC, rc, brush);
    ::DeleteObject(brush);
}

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd->m_hWnd) { Attach(::BeginPaint(m_hWnd, &m_ps)); }
CPaintDC::~CPaintDC() {
    ::EndPaint(m_hWnd, &m_ps);
    // Without this, ~CDC would call DeleteDC on a context that EndPaint has already released.
    Detach();
}

CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd->m_hWnd) { Attach(::GetDC(m_hWnd)); }
// A context from GetDC goes back through ReleaseDC with the same window, which is why m_hWnd is
// kept. Detaching it here keeps ~CDC from deleting it.
CClientDC::~CClientDC() { ::ReleaseDC(m_hWnd, Detach()); }

// Reached when the parent's OnWndMsg passes WM_DRAWITEM on to the control. Returning TRUE stops
// the parent from handling it as well; result must not be null here.
BOOL CTabCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_DRAWITEM) {
        DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
        *result = TRUE;
        return TRUE;
    }
    return CWnd::OnChildNotify(message, wParam, lParam, result);
}

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
    return CreateEx(0, TOOLTIPS_CLASS, "", WS_POPUP | style, 0, 0, 0, 0, parent ? parent->m_hWnd : nullptr, nullptr);
}

BOOL CToolTipCtrl::AddTool(CWnd* tool, LPCSTR text, LPCRECT, UINT_PTR) {
    if (!tool) return FALSE;
    // With TTF_IDISHWND the whole window is the tool and its handle serves as the ID, so the
    // rectangle and ID arguments go unused. TTF_SUBCLASS lets the tooltip watch the tool's mouse
    // messages itself, without the program relaying them.
    TOOLINFOA info{sizeof(TOOLINFOA), TTF_IDISHWND | TTF_SUBCLASS, tool->GetParent() ? tool->GetParent()->m_hWnd : nullptr,
                   reinterpret_cast<UINT_PTR>(tool->m_hWnd), {}, nullptr, const_cast<LPSTR>(text ? text : ""), 0};
    return static_cast<BOOL>(SendMessage(TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&info)));
}

void CToolTipCtrl::UpdateTipText(LPCSTR text, CWnd* tool, UINT_PTR) {
    if (!tool) return;
    TOOLINFOA info{sizeof(TOOLINFOA), TTF_IDISHWND, nullptr, reinterpret_cast<UINT_PTR>(tool->m_hWnd), {}, nullptr,
                   const_cast<LPSTR>(text ? text : ""), 0};
    SendMessage(TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&info));
}

void CToolTipCtrl::GetText(CString& text, CWnd* tool, UINT_PTR) const {
    // Zeroed at the start, so text comes out empty if the control writes nothing.
    char buffer[256] = {};
    TOOLINFOA info{sizeof(TOOLINFOA), TTF_IDISHWND, nullptr, reinterpret_cast<UINT_PTR>(tool ? tool->m_hWnd : nullptr),
                   {}, nullptr, buffer, 0};
    SendMessage(TTM_GETTEXTA, sizeof buffer, reinterpret_cast<LPARAM>(&info));
    text = buffer;
}

void CToolTipCtrl::Activate(BOOL active) { SendMessage(TTM_ACTIVATE, static_cast<WPARAM>(active)); }

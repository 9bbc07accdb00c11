// CWnd: the handle map, subclassing at creation (through the CBT hook, as MFC does), message-map
// dispatch with reflection of control notifications to the control, and default processing.
#include <afxwin.h>

#include <cstring>

namespace {

struct CurrentMessage {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// The message this thread is handling now. AfxWndProc sets and restores it, and CWnd::Default
// reads it to repeat the message with its original parameters.
thread_local CurrentMessage gCurrent{};
// Hands the object from CreateEx to cbtHook, which runs inside CreateWindowExA on the same thread.
thread_local CWnd* gCreating = nullptr;

// Links attached windows to their objects without owning the objects. An entry has to go when the
// window or the object does, or messages would reach a dead object.
std::map<HWND, CWnd*>& permanentMap() {
    static std::map<HWND, CWnd*> m;
    return m;
}
std::map<HWND, std::unique_ptr<CWnd>>& temporaryMap() {
    static std::map<HWND, std::unique_ptr<CWnd>> m;
    return m;
}

const char kAfxWndClass[] = "AfxWnd";

void registerAfxClass() {
    static bool done = [] {
        WNDCLASSA wc{};
        wc.style = CS_DBLCLKS;
        // Only a starting procedure: afxAttach puts AfxWndProc in its place and keeps this one in
        // m_pfnSuper for default processing.
        wc.lpfnWndProc = DefWindowProcA;
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.lpszClassName = kAfxWndClass;
        return RegisterClassA(&wc) != 0;
    }();
    (void)done;
}

// Windows calls this with HCBT_CREATEWND before the new window gets its first messages, so the
// object also sees WM_NCCREATE and WM_CREATE. gCreating is cleared before attaching, so that
// another window created meanwhile is not tied to the same object.
LRESULT CALLBACK cbtHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && gCreating) {
        CWnd* w = gCreating;
        gCreating = nullptr;
        afxAttach(w, reinterpret_cast<HWND>(wParam));
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

void afxAttach(CWnd* w, HWND hwnd) {
    w->m_hWnd = hwnd;
    // The entry must exist before the procedure changes, since AfxWndProc finds the object through
    // it. PreSubclassWindow comes last, when both the handle and the previous procedure are in
    // place.
    permanentMap()[hwnd] = w;
    temporaryMap().erase(hwnd);
    w->m_pfnSuper = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AfxWndProc)));
    w->PreSubclassWindow();
}

CWnd::~CWnd() {
    // Destroying the window sends WM_NCDESTROY through AfxWndProc, which clears m_hWnd and the map
    // entry; the next line acts only if a handle is left. Overrides in derived classes no longer
    // run at this point.
    if (m_hWnd && IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
    if (m_hWnd) permanentMap().erase(m_hWnd);
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
    auto it = permanentMap().find(hwnd);
    return it == permanentMap().end() ? nullptr : it->second;
}

// A window without an attached object gets a plain CWnd owned by the temporary map. That wrapper
// is not subclassed, so the window's messages do not pass through it.
CWnd* CWnd::FromHandle(HWND hwnd) {
    if (!hwnd) return nullptr;
    if (CWnd* w = FromHandlePermanent(hwnd)) return w;
    auto& t = temporaryMap();
    auto& slot = t[hwnd];
    if (!slot) {
        slot = std::make_unique<CWnd>();
        slot->m_hWnd = hwnd;
    }
    return slot.get();
}

BOOL CWnd::Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id, void*) {
    return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int cx, int cy,
                    HWND parent, HMENU idOrMenu, LPVOID param) {
    if (m_hWnd) return FALSE;
    if (!className) {
        registerAfxClass();
        className = kAfxWndClass;
    }
    HHOOK hook = SetWindowsHookExA(WH_CBT, cbtHook, nullptr, GetCurrentThreadId());
    gCreating = this;
    HWND hwnd = CreateWindowExA(exStyle, className, windowName, style, x, y, cx, cy, parent, idOrMenu,
                                AfxGetInstanceHandle(), param);
    // Still set if creation failed before the hook ran; left over, it could attach this object to
    // some other window.
    gCreating = nullptr;
    UnhookWindowsHookEx(hook);
    if (!hwnd) {
        // Creation can also fail after the hook has attached the object, so a handle that is still
        // set is taken out again.
        if (m_hWnd) permanentMap().erase(m_hWnd);
        m_hWnd = nullptr;
        return FALSE;
    }
    return TRUE;
}

BOOL CWnd::DestroyWindow() {
    if (!m_hWnd) return FALSE;
    return ::DestroyWindow(m_hWnd);
}

BOOL CWnd::SubclassWindow(HWND hwnd) {
    // The handle map relies on one object per window and one window per object.
    if (m_hWnd || !IsWindow(hwnd) || FromHandlePermanent(hwnd)) return FALSE;
    afxAttach(this, hwnd);
    return TRUE;
}

HWND CWnd::UnsubclassWindow() {
    HWND h = m_hWnd;
    if (!h) return nullptr;
    SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    permanentMap().erase(h);
    m_hWnd = nullptr;
    m_pfnSuper = nullptr;
    return h;
}

void CWnd::GetWindowText(CString& text) const {
    int n = ::GetWindowTextLengthA(m_hWnd);
    std::string buffer(static_cast<size_t>(n) + 1, '\0');
    ::GetWindowTextA(m_hWnd, buffer.data(), n + 1);
    buffer.resize(static_cast<size_t>(n));
    text = CString(buffer);
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) {
    DWORD style = GetStyle();
    // Removal comes first, so a bit named in both arguments ends up set: style 5, remove 1 and add
    // 3 give 7.
    DWORD changed = (style & ~remove) | add;
    if (changed == style) return FALSE;
    ::SetWindowLongPtrA(m_hWnd, GWL_STYLE, static_cast<LONG>(changed));
    if (flags) ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, flags | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER);
    return TRUE;
}

// The wrapper is allocated here and deleted by ReleaseDC, so a non-null result must go back
// through that method.
CDC* CWnd::GetDC() {
    HDC dc = ::GetDC(m_hWnd);
    if (!dc) return nullptr;
    auto* wrapper = new CDC;
    wrapper->Attach(dc);
    return wrapper;
}

int CWnd::ReleaseDC(CDC* dc) {
    if (!dc) return 0;
    int r = ::ReleaseDC(m_hWnd, dc->Detach());
    delete dc;
    return r;
}

const AFX_MSGMAP* CWnd::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, entries};
    return &map;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

// Searches the most derived map first and then its bases, so a derived entry hides a base one. An
// entry with nID 0 fits any ID; otherwise nID to nLastID is an inclusive range, so 100 to 105
// takes 105 but not 106. A null pfn ends a table.
BOOL CWnd::findEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id, const AFX_MSGMAP_ENTRY** found) {
    for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn; ++e) {
            if (e->nMessage != message || e->nCode != code) continue;
            if (e->nID != 0 && (id < e->nID || id > e->nLastID)) continue;
            *found = e;
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    HWND control = reinterpret_cast<HWND>(lParam);
    // A control with an attached object gets the first chance at its own notification. Menu and
    // accelerator commands arrive with lParam 0 and go straight to the map.
    if (CWnd* child = control ? FromHandlePermanent(control) : nullptr) {
        LRESULT r = 0;
        if (child->OnChildNotify(WM_COMMAND, wParam, lParam, &r)) return TRUE;
    }
    const AFX_MSGMAP_ENTRY* e = nullptr;
    if (findEntry(GetMessageMap(), WM_COMMAND, HIWORD(wParam), LOWORD(wParam), &e) && e->nID != 0) {
        e->pfn(this, wParam, lParam);
        return TRUE;
    }
    return FALSE;
}

BOOL CWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* nm = reinterpret_cast<NMHDR*>(lParam);
    if (!nm) return FALSE;
    if (CWnd* child = FromHandlePermanent(nm->hwndFrom)) {
        if (child->OnChildNotify(WM_NOTIFY, wParam, lParam, result)) return TRUE;
    }
    const AFX_MSGMAP_ENTRY* e = nullptr;
    if (findEntry(GetMessageMap(), WM_NOTIFY, nm->code, static_cast<UINT>(nm->idFrom), &e)) {
        *result = e->pfn(this, wParam, lParam);
        return TRUE;
    }
    return FALSE;
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    UINT code = 0;
    if (message == WM_COMMAND) code = HIWORD(wParam);
    else if (message == WM_NOTIFY) code = reinterpret_cast<NMHDR*>(lParam)->code;
    const AFX_MSGMAP_ENTRY* e = nullptr;
    // Reflected messages are offset by WM_REFLECT_BASE, which keeps them apart from the same
    // messages the control receives as a parent. Passing ID 0 matches only entries whose nID is 0.
    if (!findEntry(GetMessageMap(), WM_REFLECT_BASE + message, code, 0, &e)) return FALSE;
    LRESULT handled = e->pfn(this, wParam, lParam);
    if (result) *result = 0;
    // The handler's return value decides only whether the parent stops; the message result is 0
    // either way.
    return handled != 0;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_COMMAND) {
        if (OnCommand(wParam, lParam)) {
            *result = 0;
            return TRUE;
        }
        return FALSE;
    }
    if (message == WM_NOTIFY) return OnNotify(wParam, lParam, result);
    if (message == WM_DRAWITEM || message == WM_MEASUREITEM) {
        // WM_DRAWITEM carries the control's window handle, but WM_MEASUREITEM only its ID, hence
        // the GetDlgItem lookup.
        HWND control = message == WM_DRAWITEM ? reinterpret_cast<LPDRAWITEMSTRUCT>(lParam)->hwndItem
                                              : ::GetDlgItem(m_hWnd, static_cast<int>(wParam));
        if (CWnd* child = FromHandlePermanent(control)) {
            if (child->OnChildNotify(message, wParam, lParam, result)) return TRUE;
        }
    }
    const AFX_MSGMAP_ENTRY* e = nullptr;
    if (findEntry(GetMessageMap(), message, 0, 0, &e)) {
        *result = e->pfn(this, wParam, lParam);
        return TRUE;
    }
    // Here the window's own map went first, and the control gets the scroll message only if no
    // entry took it. lParam is null for the window's own scroll bars, which have no control to
    // notify.
    if ((message == WM_HSCROLL || message == WM_VSCROLL) && lParam) {
        if (CWnd* child = FromHandlePermanent(reinterpret_cast<HWND>(lParam)))
            return child->OnChildNotify(message, wParam, lParam, result);
    }
    return FALSE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Temporary wrappers have no previous procedure and use the system default. A previous
    // procedure must be run through CallWindowProcA, because the stored value may be a special
    // handle and not a plain address.
    return CallWindowProcA(m_pfnSuper ? m_pfnSuper : ::DefWindowProcA, m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT r = 0;
    if (!OnWndMsg(message, wParam, lParam, &r)) r = DefWindowProc(message, wParam, lParam);
    return r;
}

LRESULT CWnd::Default() { return DefWindowProc(gCurrent.message, gCurrent.wParam, gCurrent.lParam); }

LRESULT CALLBACK AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* w = CWnd::FromHandlePermanent(hwnd);
    if (!w) return DefWindowProcA(hwnd, message, wParam, lParam);
    // Handlers can send messages and so re-enter this function. If a WM_PAINT handler sends
    // WM_SETTEXT and then calls Default, WM_PAINT must be the current message again.
    CurrentMessage saved = gCurrent;
    gCurrent = {hwnd, message, wParam, lParam};
    LRESULT r = w->WindowProc(message, wParam, lParam);
    gCurrent = saved;
    // This is the last message a window gets. The object is unlinked before PostNcDestroy, where
    // an override may delete it, so w must not be touched after that call.
    if (message == WM_NCDESTROY) {
        permanentMap().erase(hwnd);
        w->m_hWnd = nullptr;
        w->PostNcDestroy();
    }
    return r;
}

BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_DRAWITEM) {
        DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
        *result = TRUE;
        return TRUE;
    }
    return CWnd::OnChildNotify(message, wParam, lParam, result);
}

BOOL CComboBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_DRAWITEM) {
        DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
        *result = TRUE;
        return TRUE;
    }
    if (message == WM_MEASUREITEM) {
        MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam));
        *result = TRUE;
        return TRUE;
    }
    return CWnd::OnChildNotify(message, wParam, lParam, result);
}

void CComboBox::GetLBText(int index, CString& text) const {
    int n = static_cast<int>(SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(index)));
    // CB_GETLBTEXTLEN returns CB_ERR, which is -1, for an invalid index; the caller then gets an
    // empty string.
    if (n < 0) {
        text.Empty();
        return;
    }
    std::string buffer(static_cast<size_t>(n) + 1, '\0');
    SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.data()));
    buffer.resize(static_cast<size_t>(n));
    text = CString(buffer);
}

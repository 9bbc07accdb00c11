// Window handles, classes, creation and destruction, geometry and the window's long values.
// Handles are small numbers, never pointers, so a stale or made-up handle is refused instead of
// being followed.
#include "host_widget.h"
#include "window_state.h"
#include "win32/window_layer.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <functional>
#include <cstring>
#include <strings.h>

namespace kt::win32ui {

// Keeps the table that turns handles into Window objects and pairs each created window with a Qt
// HostWidget. CreateWindowExA fills the table entry under the lock, makes the widget outside it
// and then sends the creation messages; DestroyWindow sends the closing messages while the handle
// still works and only then removes the entry. Calls that change geometry, visibility or the
// enabled state update the Window under stateMutex, release it, and then send messages or touch
// the widget. Three functions are also handed to the Win32 library as a table, so that its own
// calls reach these windows.
std::recursive_mutex stateMutex;

namespace {

// The unique_ptr keeps a Window at a fixed address while other entries come and go, so a pointer
// from windowOrNull survives new windows. Keys grow with each creation, which makes the map's
// order the order of creation; WindowFromPoint and layerFindWindow depend on that.
std::map<ULONG_PTR, std::unique_ptr<Window>>& windowTable() {
    static std::map<ULONG_PTR, std::unique_ptr<Window>> table;
    return table;
}
std::map<std::string, WindowClass>& classTable() {
    static std::map<std::string, WindowClass> table;
    return table;
}
// Handles are handed out in steps of 4 and not reused: 0x10010, 0x10014, 0x10018. A handle kept
// after its window died therefore does not come to name a newer window.
ULONG_PTR nextHandle = 0x10010;

// Gives the key form of a class name, so that "BUTTON" and "Button" find the same entry. Null
// becomes the empty string.
std::string lowered(const char* s) {
    std::string r = s ? s : "";
    for (auto& c : r) c = static_cast<char>(::tolower(static_cast<unsigned char>(c)));
    return r;
}

// Runs under stateMutex, which also protects the flag. Each function that uses the class table
// calls this first, so a program that registers its own "button" gets ERROR_CLASS_ALREADY_EXISTS
// instead of taking the name.
void registerBuiltins() {
    static bool done = false;
    if (done) return;
    done = true;
    auto& t = classTable();
    t["button"] = {"Button", CS_DBLCLKS, buttonProc, nullptr, nullptr};
    t["combobox"] = {"ComboBox", 0, comboProc, nullptr, nullptr};
    t["msctls_trackbar32"] = {"msctls_trackbar32", 0, trackbarProc, nullptr, nullptr};
    t["systabcontrol32"] = {"SysTabControl32", 0, tabProc, nullptr, nullptr};
    t["scrollbar"] = {"ScrollBar", CS_DBLCLKS, scrollBarProc, nullptr, nullptr};
    // A background may be a system colour index plus one in place of a real brush; the one keeps
    // colour 0 distinct from no brush.
    t["#32770"] = {"#32770", 0, dialogProc, nullptr, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1)};
    t["static"] = {"Static", 0, staticProc, nullptr, nullptr};
    t["tooltips_class32"] = {"tooltips_class32", 0, tooltipProc, nullptr, nullptr};
}

// Needs stateMutex held. A window without a parent is left as it is, since the lookup of a null
// handle finds nothing.
void unlink(Window& w) {
    if (Window* p = findWindow(w.parent)) {
        auto& c = p->children;
        c.erase(std::remove(c.begin(), c.end(), w.handle), c.end());
    }
}

}  // namespace

Window* findWindow(HWND h) {
    auto& t = windowTable();
    auto it = t.find(reinterpret_cast<ULONG_PTR>(h));
    return it == t.end() ? nullptr : it->second.get();
}

Window* windowOrNull(HWND h) {
    std::lock_guard lock(stateMutex);
    return findWindow(h);
}

QWidget* widgetOf(HWND h) {
    Window* w = windowOrNull(h);
    return w ? w->widget : nullptr;
}

// Also false before the QApplication exists, so neither a window nor a timer can be made that
// early.
bool isGuiThread() {
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Climbs only while the window is a child and its parent still exists. A popup with an owner is
// thus its own top level, and an unknown handle gives null.
HWND topLevelOf(HWND h) {
    std::lock_guard lock(stateMutex);
    Window* w = findWindow(h);
    while (w && (w->style & WS_CHILD) && findWindow(w->parent)) w = findWindow(w->parent);
    return w ? w->handle : nullptr;
}

void invalidateWhole(Window& w, bool erase) {
    w.invalid = QRegion(0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top);
    // A pending erase survives a later call that asks for none; otherwise the background would be
    // skipped for the earlier request.
    w.eraseNeeded = w.eraseNeeded || erase;
}

// Reads the size from w.rect, so the rectangle must be updated first. The old pixels are kept
// where the sizes overlap and new area is white: going from 100x50 to 120x40 copies 40 rows of 100
// pixels and leaves 20 white columns on the right.
void resizeBacking(Window& w) {
    const int cx = std::max<LONG>(0, w.rect.right - w.rect.left);
    const int cy = std::max<LONG>(0, w.rect.bottom - w.rect.top);
    if (w.backing.width() == cx && w.backing.height() == cy) return;
    // An image with a zero side would be a null QImage that cannot be painted on, so an empty
    // window still gets one pixel each way.
    QImage image(std::max(cx, 1), std::max(cy, 1), QImage::Format_RGB32);
    image.fill(Qt::white);
    if (!w.backing.isNull()) {
        // Copied row by row, because the two images may have different row lengths; a pixel of
        // this format takes 4 bytes.
        for (int y = 0; y < std::min(cy, w.backing.height()); ++y)
            std::memcpy(image.scanLine(y), w.backing.constScanLine(y),
                        static_cast<size_t>(std::min(cx, w.backing.width())) * 4);
    }
    w.backing = image;
}

}  // namespace kt::win32ui

using namespace kt::win32ui;

ATOM WINAPI RegisterClassA(const WNDCLASSA* wc) {
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard lock(stateMutex);
    registerBuiltins();
    auto key = lowered(wc->lpszClassName);
    if (classTable().count(key)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    classTable()[key] = {wc->lpszClassName, wc->style, wc->lpfnWndProc, wc->hCursor, wc->hbrBackground};
    // Classes are not removed from the table, so its size after the insertion differs for each
    // registration. With the eight built-in classes present, the first class of a program gets
    // 0xC009.
    return static_cast<ATOM>(0xC000 + classTable().size());
}

BOOL WINAPI GetClassInfoA(HINSTANCE, LPCSTR name, WNDCLASSA* out) {
    std::lock_guard lock(stateMutex);
    registerBuiltins();
    auto it = classTable().find(lowered(name));
    if (it == classTable().end() || !out) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *out = WNDCLASSA{};
    out->style = it->second.style;
    out->lpfnWndProc = it->second.proc;
    out->hCursor = it->second.cursor;
    out->hbrBackground = it->second.background;
    // The caller's own string is returned as the name, so it must outlive the use of the
    // structure.
    out->lpszClassName = name;
    return TRUE;
}

// Each thread holds a single CBT hook, and setting another replaces it. Thread 0 means the calling
// thread, and other hook types are refused.
HHOOK WINAPI SetWindowsHookExA(int idHook, HOOKPROC proc, HINSTANCE, DWORD thread) {
    if (idHook != WH_CBT || !proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard lock(stateMutex);
    auto& q = queueOf(thread ? thread : GetCurrentThreadId());
    q.cbtProc = proc;
    // The low bit is set so that the handle is never null, which would read as failure.
    q.cbtHook = reinterpret_cast<HHOOK>(static_cast<ULONG_PTR>(q.thread) | 0x1);
    return q.cbtHook;
}

// Looks only at the calling thread's queue, so a hook has to be removed on the thread it was set
// for.
BOOL WINAPI UnhookWindowsHookEx(HHOOK hook) {
    std::lock_guard lock(stateMutex);
    auto& q = queueOf(GetCurrentThreadId());
    if (q.cbtHook != hook) return FALSE;
    q.cbtHook = nullptr;
    q.cbtProc = nullptr;
    return TRUE;
}

// There is one hook per thread and so no chain to walk; 0 is the answer that lets the action go
// on.
LRESULT WINAPI CallNextHookEx(HHOOK, int, WPARAM, LPARAM) { return 0; }

HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                            int y, int cx, int cy, HWND parent, HMENU menu, HINSTANCE instance,
                            LPVOID param) {
    if (!isGuiThread()) {
        // Widgets exist only on the Qt GUI thread, so windows do too.
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    HWND hwnd = nullptr;
    HOOKPROC cbt = nullptr;
    {
        std::lock_guard lock(stateMutex);
        registerBuiltins();
        auto it = classTable().find(lowered(className));
        if (it == classTable().end()) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        Window* parentWindow = findWindow(parent);
        // A child needs a living parent. A top-level window with an unknown parent is still made,
        // and simply stored without one.
        if ((style & WS_CHILD) && !parentWindow) {
            SetLastError(ERROR_TLW_WITH_WSCHILD);
            return nullptr;
        }
        auto w = std::make_unique<Window>();
        hwnd = reinterpret_cast<HWND>(nextHandle);
        nextHandle += 4;
        w->handle = hwnd;
        w->className = it->second.name;
        w->proc = it->second.proc;
        w->classStyle = it->second.style;
        w->background = it->second.background;
        w->cursor = it->second.cursor;
        w->style = style;
        w->exStyle = exStyle;
        w->parent = parentWindow ? parent : nullptr;
        // For a child the menu argument carries the control id that GetDlgItem looks for; a
        // top-level window gets id 0.
        w->id = (style & WS_CHILD) ? static_cast<int>(reinterpret_cast<ULONG_PTR>(menu)) : 0;
        w->text = windowName ? windowName : "";
        // A default x replaces y as well, whatever y holds, and a default width replaces the
        // height in the same way.
        if (x == CW_USEDEFAULT) x = 0, y = 0;
        if (cx == CW_USEDEFAULT) cx = 300, cy = 200;
        // Negative sizes become zero, so right is never left of left: x = 10 with cx = -5 gives 10
        // to 10.
        w->rect = {x, y, x + std::max(cx, 0), y + std::max(cy, 0)};
        w->thread = GetCurrentThreadId();
        resizeBacking(*w);
        if (parentWindow) parentWindow->children.push_back(hwnd);
        // Taken before the move into the table, which leaves w empty.
        Window* raw = w.get();
        windowTable()[reinterpret_cast<ULONG_PTR>(hwnd)] = std::move(w);
        auto& q = queueOf(raw->thread);
        // Copied under the lock but called after its release, because the hook may call back into
        // the layer.
        cbt = q.cbtProc;
    }
    // The widget is made outside the lock: Qt may call back into the layer.
    {
        Window* w = windowOrNull(hwnd);
        // Only a child is nested in its parent's widget. A popup keeps its owner in w->parent but
        // gets a widget of its own at top level.
        auto* host = new HostWidget(hwnd, parent && (style & WS_CHILD) ? widgetOf(parent) : nullptr);
        host->setGeometry(w->rect.left, w->rect.top, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top);
        host->setWindowTitle(QString::fromLocal8Bit(w->text.c_str()));
        // Hidden explicitly: Qt would otherwise show a child with its parent, whatever its style.
        host->hide();
        w->widget = host;
    }
    // CREATESTRUCTA lists height before width and y before x, the reverse of this function's
    // parameters.
    CREATESTRUCTA cs{param, instance, menu, parent, cy, cx, y, x, static_cast<LONG>(style), windowName, className, exStyle};
    if (cbt) {
        CBT_CREATEWNDA info{&cs, nullptr};
        // The hook runs before WM_NCCREATE, so it can swap the window procedure through
        // SetWindowLongPtrA before the first creation message is sent.
        cbt(HCBT_CREATEWND, reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(&info));
    }
    // A zero from WM_NCCREATE or -1 from WM_CREATE cancels the creation, and after the first
    // refusal WM_CREATE is not sent at all. The error is set after DestroyWindow, which may set
    // one itself.
    if (!SendMessageA(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) ||
        SendMessageA(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    // The procedure may have destroyed the window during WM_CREATE and still reported success.
    if (!IsWindow(hwnd)) return nullptr;
    RECT rc;
    GetClientRect(hwnd, &rc);
    SendMessageA(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(rc.right, rc.bottom));
    if (style & WS_VISIBLE) {
        Window* w = windowOrNull(hwnd);
        if (w) {
            // The bit came in with the caller's style although the widget is still hidden. Left
            // set, it would make layerShowWindow see no change and return before showing anything.
            w->style &= ~WS_VISIBLE;
            ShowWindow(hwnd, SW_SHOW);
        }
    }
    return hwnd;
}

// The window stays in the table through WM_DESTROY, the destruction of its children and
// WM_NCDESTROY, so handlers can still use its handle. A parent therefore gets WM_DESTROY before
// its children do and WM_NCDESTROY after them.
BOOL WINAPI DestroyWindow(HWND hwnd) {
    Window* w = windowOrNull(hwnd);
    if (!w || w->destroying) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (w->thread != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Stops a second run when a handler of the messages below calls DestroyWindow on the same
    // window.
    w->destroying = true;
    if (w->widget) w->widget->hide();
    if (GetCapture() == hwnd) ReleaseCapture();
    if (GetFocus() == hwnd) SetFocus(nullptr);
    // Done before WM_DESTROY, so the existing timers post nothing more to a window that is going
    // away.
    killTimersOf(hwnd);
    SendMessageA(hwnd, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    {
        std::lock_guard lock(stateMutex);
        // A copy is needed because each child removes itself from w->children while it is
        // destroyed.
        children = w->children;
    }
    for (HWND c : children) DestroyWindow(c);
    SendMessageA(hwnd, WM_NCDESTROY, 0, 0);
    // Declared outside the locked block so that the Window itself is freed only after stateMutex
    // is released.
    std::unique_ptr<Window> dead;
    std::vector<std::shared_ptr<SentMessage>> orphans;
    {
        std::lock_guard lock(stateMutex);
        unlink(*w);
        auto& q = queueOf(w->thread);
        // Posted messages for this handle are dropped, as no procedure will be left to receive
        // them.
        std::erase_if(q.posted, [&](const MSG& m) { return m.hwnd == hwnd; });
        for (auto it = q.sent.begin(); it != q.sent.end();) {
            if ((*it)->hwnd == hwnd) {
                (*it)->done = true;
                // Messages sent from other threads but not yet handled are marked done with their
                // result still 0. The shared pointers keep them alive until their senders have
                // been notified.
                orphans.push_back(*it);
                it = q.sent.erase(it);
            } else {
                ++it;
            }
        }
        // A sender is woken through its own thread's queue, not through the queue of the window's
        // owner.
        for (auto& o : orphans) queueOf(o->sender).changed.notify_all();
        auto& t = windowTable();
        auto it = t.find(reinterpret_cast<ULONG_PTR>(hwnd));
        dead = std::move(it->second);
        t.erase(it);
    }
    if (dead->widget) {
        dead->widget->forget();
        dead->widget->setParent(nullptr);
        // Deletion waits for the event loop, because this call may come from inside one of the
        // widget's own event handlers.
        dead->widget->deleteLater();
    }
    return TRUE;
}

BOOL WINAPI IsWindow(HWND hwnd) { return windowOrNull(hwnd) != nullptr; }

// A result of 0 can be a real value, such as unset user data, as well as a failure; only the
// failures set the last error here.
LONG_PTR WINAPI GetWindowLongPtrA(HWND hwnd, int index) {
    std::lock_guard lock(stateMutex);
    Window* w = findWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
    case GWLP_ID: return w->id;
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_USERDATA: return w->userData;
    default: SetLastError(ERROR_INVALID_INDEX); return 0;
    }
}

// Reads the old value and stores the new one under one lock, so no other thread's change falls
// between them. The old value is returned, or 0 with an error set for a bad handle or index.
LONG_PTR WINAPI SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
    LONG_PTR old = 0;
    bool enableChanged = false;
    {
        std::lock_guard lock(stateMutex);
        Window* w = findWindow(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        switch (index) {
        case GWL_STYLE:
            old = static_cast<LONG>(w->style);
            enableChanged = ((w->style ^ static_cast<DWORD>(value)) & WS_DISABLED) != 0;
            w->style = static_cast<DWORD>(value);
            break;
        case GWL_EXSTYLE: old = static_cast<LONG>(w->exStyle); w->exStyle = static_cast<DWORD>(value); break;
        case GWLP_ID: old = w->id; w->id = static_cast<int>(value); break;
        case GWLP_WNDPROC: old = reinterpret_cast<LONG_PTR>(w->proc); w->proc = reinterpret_cast<WNDPROC>(value); break;
        case GWLP_USERDATA: old = w->userData; w->userData = value; break;
        default: SetLastError(ERROR_INVALID_INDEX); return 0;
        }
    }
    (void)enableChanged;
    return old;
}

LONG WINAPI GetWindowLongA(HWND hwnd, int index) { return static_cast<LONG>(GetWindowLongPtrA(hwnd, index)); }
LONG WINAPI SetWindowLongA(HWND hwnd, int index, LONG value) {
    return static_cast<LONG>(SetWindowLongPtrA(hwnd, index, value));
}

// For a top-level window this is the owner given at creation, if there was one.
HWND WINAPI GetParent(HWND hwnd) {
    std::lock_guard lock(stateMutex);
    Window* w = findWindow(hwnd);
    return w ? w->parent : nullptr;
}

// Siblings follow the order of creation: with children A, B and C, GW_CHILD on the parent gives A,
// the next after B is C, and after C comes null. Top-level windows without an owner have no next,
// and other commands give null.
HWND WINAPI GetWindow(HWND hwnd, UINT cmd) {
    std::lock_guard lock(stateMutex);
    Window* w = findWindow(hwnd);
    if (!w) return nullptr;
    if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
    if (cmd == GW_HWNDNEXT) {
        Window* p = findWindow(w->parent);
        if (!p) return nullptr;
        auto it = std::find(p->children.begin(), p->children.end(), hwnd);
        if (it == p->children.end() || ++it == p->children.end()) return nullptr;
        return *it;
    }
    return nullptr;
}

// Searches direct children only; if two share an id, the one created first is returned.
HWND WINAPI GetDlgItem(HWND dialog, int id) {
    std::lock_guard lock(stateMutex);
    Window* w = findWindow(dialog);
    if (!w) return nullptr;
    for (HWND c : w->children)
        if (Window* cw = findWindow(c); cw && cw->id == id) return c;
    return nullptr;
}

int WINAPI GetDlgCtrlID(HWND hwnd) {
    std::lock_guard lock(stateMutex);
    Window* w = findWindow(hwnd);
    return w ? w->id : 0;
}

// The client area is the whole rectangle moved to 0,0, since the layer keeps no separate frame
// size.
BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rc) {
    std::lock_guard lock(stateMutex);
    Window* w = findWindow(hwnd);
    if (!w || !rc) return FALSE;
    *rc = {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    return TRUE;
}

namespace {
// Needs stateMutex held. Adds up the offsets to the first window that is not a child, whose
// rectangle is already in screen coordinates: a child at 10,20 in a top-level window at 100,200
// gives 110,220. An unknown handle gives 0,0.
POINT screenOrigin(HWND hwnd) {
    POINT p{0, 0};
    Window* w = findWindow(hwnd);
    while (w) {
        p.x += w->rect.left;
        p.y += w->rect.top;
        w = (w->style & WS_CHILD) ? findWindow(w->parent) : nullptr;
    }
    return p;
}
}  // namespace

BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rc) {
    // The desktop has a handle but no table entry, so it is answered from the primary screen
    // before the lookup.
    if (hwnd == GetDesktopWindow() && rc) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        // Width and height are added below because QRect::right() is the last pixel inside: 1919
        // for a screen 1920 wide, where a RECT wants 1920.
        const QRect area = screen ? screen->geometry() : QRect();
        *rc = {area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
        return screen != nullptr;
    }
    std::lock_guard lock(stateMutex);
    Window* w = findWindow(hwnd);
    if (!w || !rc) return FALSE;
    POINT o = screenOrigin(hwnd);
    *rc = {o.x, o.y, o.x + w->rect.right - w->rect.left, o.y + w->rect.bottom - w->rect.top};
    return TRUE;
}

BOOL WINAPI ClientToScreen(HWND hwnd, LPPOINT p) {
    std::lock_guard lock(stateMutex);
    if (!findWindow(hwnd) || !p) return FALSE;
    POINT o = screenOrigin(hwnd);
    p->x += o.x;
    p->y += o.y;
    return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hwnd, LPPOINT p) {
    std::lock_guard lock(stateMutex);
    if (!findWindow(hwnd) || !p) return FALSE;
    POINT o = screenOrigin(hwnd);
    p->x -= o.x;
    p->y -= o.y;
    return TRUE;
}

// A null window stands for the screen. Points are shifted by the difference of the two origins:
// from a window at 110,220 to the screen, 5,5 becomes 115,225. The result packs the same shift, x
// in the low word and y in the high one.
int WINAPI MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
    std::lock_guard lock(stateMutex);
    POINT a = from ? screenOrigin(from) : POINT{0, 0};
    POINT b = to ? screenOrigin(to) : POINT{0, 0};
    for (UINT i = 0; i < count; ++i) {
        points[i].x += a.x - b.x;
        points[i].y += a.y - b.y;
    }
    return MAKELONG(static_cast<WORD>(a.x - b.x), static_cast<WORD>(a.y - b.y));
}

namespace kt::win32ui {
// Goes down one level at a time until no visible child contains the point. The top window is
// returned without a check that the point is inside it, so callers test that first, as
// WindowFromPoint does.
HWND windowAtScreen(HWND top, POINT screen) {
    std::lock_guard lock(stateMutex);
    Window* w = findWindow(top);
    if (!w) return nullptr;
    HWND found = top;
    for (;;) {
        POINT o = screenOrigin(found);
        Window* cur = findWindow(found);
        HWND next = nullptr;
        // Walked backwards so that, where children overlap, the one created last wins.
        for (auto it = cur->children.rbegin(); it != cur->children.rend(); ++it) {
            Window* c = findWindow(*it);
            if (!c || !(c->style & WS_VISIBLE)) continue;
            POINT rel{screen.x - o.x, screen.y - o.y};
            // Right and bottom edges are outside: a child from 10 to 20 contains 10 but not 20, so
            // neighbours that touch never both match.
            if (rel.x >= c->rect.left && rel.x < c->rect.right && rel.y >= c->rect.top && rel.y < c->rect.bottom) {
                next = *it;
                break;
            }
        }
        if (!next) return found;
        found = next;
    }
}
}  // namespace kt::win32ui

HWND WINAPI WindowFromPoint(POINT pt) {
    std::vector<HWND> tops;
    {
        std::lock_guard lock(stateMutex);
        // Only handles are collected under the lock; the rectangles are asked for afterwards.
        for (auto& [k, w] : windowTable())
            if (!(w->style & WS_CHILD) && (w->style & WS_VISIBLE)) tops.push_back(w->handle);
    }
    // The newest window comes first, because the table lists windows in order of creation.
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        RECT r;
        GetWindowRect(*it, &r);
        if (PtInRect(&r, pt)) return windowAtScreen(*it, pt);
    }
    return nullptr;
}

namespace {
// The upper size limit for a top-level window whose procedure leaves WM_GETMINMAXINFO unanswered.
constexpr int kMaxTrackSize = 32767;
// A handle no window gets (window handles step by 4 from an even start).
HWND const kDesktopWindow = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0xDE5C0001));
}  // namespace

HWND WINAPI GetDesktopWindow() { return kDesktopWindow; }

BOOL WINAPI IsIconic(HWND hwnd) {
    std::lock_guard lock(stateMutex);
    Window* w = findWindow(hwnd);
    return w && (w->style & WS_MINIMIZE) != 0;
}

BOOL WINAPI GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement) {
    // The caller must fill in length before the call.
    if (!placement || placement->length != sizeof(WINDOWPLACEMENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RECT rc{};
    if (!GetWindowRect(hwnd, &rc)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE));
    placement->flags = 0;
    // The minimized state is tested first, so it is reported even for a hidden window.
    placement->showCmd = (style & WS_MINIMIZE) ? SW_SHOWMINIMIZED : (style & WS_VISIBLE) ? SW_SHOWNORMAL : SW_HIDE;
    placement->ptMinPosition = {-1, -1};
    placement->ptMaxPosition = {-1, -1};
    // A minimized window keeps its rectangle, so the current one serves as the normal position.
    placement->rcNormalPosition = rc;
    return TRUE;
}

// The insert-after handle is ignored, so this call does not change the stacking order. WM_SIZE is
// sent only when the size really changed, after the rectangle, the pixels and the widget have been
// updated.
BOOL WINAPI SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags) {
    Window* w = windowOrNull(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!(flags & SWP_NOSIZE) && !(w->style & WS_CHILD)) {
        // A top-level window's size stays within the track sizes its procedure reports.
        MINMAXINFO limits{};
        limits.ptMaxTrackSize = {kMaxTrackSize, kMaxTrackSize};
        limits.ptMaxSize = limits.ptMaxTrackSize;
        SendMessageA(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
        // std::clamp needs a lower bound no greater than the upper one, so a maximum below the
        // minimum is raised to it: with a minimum of 400 and a maximum of 300, a width of 350
        // becomes 400.
        cx = std::clamp(cx, static_cast<int>(limits.ptMinTrackSize.x), std::max<int>(limits.ptMinTrackSize.x, limits.ptMaxTrackSize.x));
        cy = std::clamp(cy, static_cast<int>(limits.ptMinTrackSize.y), std::max<int>(limits.ptMinTrackSize.y, limits.ptMaxTrackSize.y));
    }
    bool sized = false, moved = false;
    {
        std::lock_guard lock(stateMutex);
        RECT r = w->rect;
        if (!(flags & SWP_NOMOVE)) {
            moved = r.left != x || r.top != y;
            // The move comes before the resize, which measures from the new corner: 0,0,100,50
            // moved to 10,20 is 10,20,110,70, and a size of 200x80 then gives 10,20,210,100.
            r = {x, y, x + (r.right - r.left), y + (r.bottom - r.top)};
        }
        if (!(flags & SWP_NOSIZE)) {
            cx = std::max(cx, 0);
            cy = std::max(cy, 0);
            sized = (r.right - r.left) != cx || (r.bottom - r.top) != cy;
            r.right = r.left + cx;
            r.bottom = r.top + cy;
        }
        // Stored before resizeBacking and invalidateWhole, as both take the size from w->rect.
        w->rect = r;
        if (sized) {
            resizeBacking(*w);
            if (!(flags & SWP_NOREDRAW)) invalidateWhole(*w, true);
        }
    }
    if (w->widget) w->widget->setGeometry(w->rect.left, w->rect.top, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top);
    if (moved && (flags & SWP_NOREDRAW) == 0) {
        // The parent has to repaint the area that the window uncovered.
        if (HWND p = GetParent(hwnd)) InvalidateRect(p, nullptr, TRUE);
    }
    if (sized) {
        SendMessageA(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(w->rect.right - w->rect.left, w->rect.bottom - w->rect.top));
        wakeThread(w->thread);
    }
    if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
    return TRUE;
}

// Without repaint the pixels are still resized and WM_SIZE is still sent, but neither the window
// nor its parent is invalidated.
BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int cx, int cy, BOOL repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, cx, cy, SWP_NOZORDER | (repaint ? 0 : SWP_NOREDRAW));
}

namespace {

// The window layer's answers to the calls the Win32 library owns (win32/window_layer.h).
BOOL layerShowWindow(HWND hwnd, int cmd) {
    Window* w = windowOrNull(hwnd);
    if (!w) return FALSE;
    // The result is the earlier visibility, not success: showing a hidden window returns FALSE.
    const bool was = (w->style & WS_VISIBLE) != 0;
    const bool show = cmd != SW_HIDE;
    {
        // Minimized stays a state of the style: the window keeps its rectangle.
        std::lock_guard lock(stateMutex);
        if (cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED) w->style |= WS_MINIMIZE;
        else if (cmd == SW_RESTORE || cmd == SW_SHOWNORMAL) w->style &= ~WS_MINIMIZE;
    }
    // Minimizing or restoring a window that is already visible ends here, with only the style
    // changed and no message sent.
    if (was == show) return was;
    // Sent before the style changes, so a handler that asks still sees the old visibility.
    SendMessageA(hwnd, WM_SHOWWINDOW, show, 0);
    {
        std::lock_guard lock(stateMutex);
        if (show) {
            w->style |= WS_VISIBLE;
            invalidateWhole(*w, true);
        } else {
            w->style &= ~WS_VISIBLE;
        }
    }
    if (w->widget) w->widget->setVisible(show);
    if (!show) {
        if (HWND p = GetParent(hwnd)) InvalidateRect(p, nullptr, TRUE);
    }
    // Wakes the owner's queue so that it notices the newly invalid region.
    wakeThread(w->thread);
    return was;
}

}  // namespace

// A child counts as visible only if its whole chain up to the top-level window is. A chain that
// breaks at a missing parent gives FALSE.
BOOL WINAPI IsWindowVisible(HWND hwnd) {
    std::lock_guard lock(stateMutex);
    Window* w = findWindow(hwnd);
    while (w) {
        if (!(w->style & WS_VISIBLE)) return FALSE;
        if (!(w->style & WS_CHILD)) return TRUE;
        w = findWindow(w->parent);
    }
    return FALSE;
}

// Returns whether the window was disabled before the call, not whether the call worked.
BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable) {
    Window* w = windowOrNull(hwnd);
    if (!w) return FALSE;
    bool wasDisabled;
    {
        std::lock_guard lock(stateMutex);
        wasDisabled = (w->style & WS_DISABLED) != 0;
        // Nothing to do when the state already matches: enabling a window that is not disabled
        // compares false with false and returns without WM_ENABLE.
        if (wasDisabled == !enable) return wasDisabled;
        if (enable) w->style &= ~WS_DISABLED;
        else w->style |= WS_DISABLED;
    }
    // A disabled window must not keep the keyboard or the mouse. Both are given up after the lock
    // is released, since doing so can send messages.
    if (!enable && GetFocus() == hwnd) SetFocus(nullptr);
    if (!enable && GetCapture() == hwnd) ReleaseCapture();
    SendMessageA(hwnd, WM_ENABLE, enable, 0);
    InvalidateRect(hwnd, nullptr, TRUE);
    return wasDisabled;
}

BOOL WINAPI IsWindowEnabled(HWND hwnd) {
    std::lock_guard lock(stateMutex);
    Window* w = findWindow(hwnd);
    return w && !(w->style & WS_DISABLED);
}

// Text goes through the window procedure in both directions, so a control can keep or react to its
// own text.
BOOL WINAPI SetWindowTextA(HWND hwnd, LPCSTR text) {
    return SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0;
}

int WINAPI GetWindowTextA(HWND hwnd, LPSTR buffer, int max) {
    return static_cast<int>(SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(buffer)));
}

int WINAPI GetWindowTextLengthA(HWND hwnd) { return static_cast<int>(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

namespace {
// TRUE means the request was made; the window system may still decline to activate the window.
BOOL layerSetForegroundWindow(HWND hwnd) {
    QWidget* w = widgetOf(hwnd);
    if (!w) return FALSE;
    w->raise();
    w->activateWindow();
    return TRUE;
}
}  // namespace

// Null when no window of this program is active, and also when the active one is a plain Qt window
// such as a dialog.
HWND WINAPI GetForegroundWindow() {
    auto* w = dynamic_cast<HostWidget*>(QApplication::activeWindow());
    return w ? w->hwnd() : nullptr;
}

namespace {
// A null class or title matches anything. Class names are compared without regard to case and
// titles exactly; among several matches the oldest top-level window wins.
HWND layerFindWindow(LPCSTR className, LPCSTR title) {
    std::lock_guard lock(stateMutex);
    for (auto& [k, w] : windowTable()) {
        if (w->style & WS_CHILD) continue;
        if (className && strcasecmp(className, w->className.c_str()) != 0) continue;
        if (title && w->text != title) continue;
        return w->handle;
    }
    return nullptr;
}

// Static storage keeps the address handed to setWindowLayer valid for the whole run.
const win32::WindowLayer kWindowLayer = {layerFindWindow, layerShowWindow, layerSetForegroundWindow};
// Installed when a program links the window layer, before its main runs.
const bool kWindowLayerInstalled = (win32::setWindowLayer(&kWindowLayer), true);
}  // namespace

namespace kt::win32ui {
// The callback must not destroy the window it is given, because erasing that entry would break the
// loop's iterator.
void forEachWindow(const std::function<void(Window&)>& f) {
    for (auto& [k, w] : windowTable()) f(*w);
}
}  // namespace kt::win32ui

// The class-library stand-in: MFC's window, dialog, control and drawing classes with MFC's names
// and signatures, and message maps, over the Win32 window layer. Message handlers keep MFC's
// signatures; a handler that calls its base class (CWnd::OnMouseMove(...)) gets the default
// processing of the message being handled, as in MFC.
#pragma once

#include <windows.h>

#include "afxstr.h"

#include <map>
#include <memory>

#ifndef INFINITE
// Wraps Win32 handles in C++ objects and routes window messages to member functions. GDI objects
// own their handle and delete it on destruction, while device contexts and windows forward calls
// to the API with the handle they hold. The message map macros build one static table per class,
// linked to the table of its base class; an entry's thunk unpacks wParam and lParam and calls the
// handler. The handlers in CWnd fall back to Default(), which gives the message its default
// processing. Dialogs, controls and the application object build on these pieces.
#define INFINITE 0xFFFFFFFF
#endif
#define afx_msg
// Added to a message number to mark the copy sent back to the control that caused it. WM_COMMAND,
// 0x0111, becomes 0xBD11, so a map can tell a control's own notification from one sent by its
// children.
#define WM_REFLECT_BASE 0xBC00

// Declared early because the device contexts and the message map types below use pointers to these
// classes before their definitions.
class CWnd;
class CDC;
class CScrollBar;

// ---- Simple value types -------------------------------------------------------------------

class CPoint : public tagPOINT {
public:
    CPoint() : tagPOINT{0, 0} {}
    CPoint(int x0, int y0) : tagPOINT{x0, y0} {}
    CPoint(POINT p) : tagPOINT(p) {}
    // The two halves are read as signed 16-bit numbers, so a low word of 0xFFF6 gives x = -10, as
    // happens when the mouse is captured and moves left of the window. Being explicit, it stops a
    // plain integer from turning into a point unnoticed.
    explicit CPoint(LPARAM lp) : tagPOINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)} {}
    bool operator==(const CPoint& o) const { return x == o.x && y == o.y; }
    bool operator!=(const CPoint& o) const { return !(*this == o); }
    CPoint operator-(const CPoint& o) const { return CPoint(x - o.x, y - o.y); }
    CPoint operator+(const CPoint& o) const { return CPoint(x + o.x, y + o.y); }
};

class CSize : public tagSIZE {
public:
    CSize() : tagSIZE{0, 0} {}
    CSize(int cx0, int cy0) : tagSIZE{cx0, cy0} {}
    CSize(SIZE s) : tagSIZE(s) {}
};

// Right and bottom lie just outside the area, which is why the width is simply right minus left.
// Nothing here puts swapped edges in order, so Width and Height can be negative.
class CRect : public tagRECT {
public:
    CRect() : tagRECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : tagRECT{l, t, r, b} {}
    CRect(const RECT& r) : tagRECT(r) {}
    // Builds the edges from a corner and a size: point (10, 20) with size 30 by 5 gives (10, 20,
    // 40, 25).
    CRect(POINT p, SIZE s) : tagRECT{p.x, p.y, p.x + s.cx, p.y + s.cy} {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return CSize(Width(), Height()); }
    CPoint TopLeft() const { return CPoint(left, top); }
    CPoint BottomRight() const { return CPoint(right, bottom); }
    // Integer division drops the fraction: edges 0 and 5 give 2.
    CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
    // Reversed edges count as empty too, not just a zero width or height.
    bool IsRectEmpty() const { return right <= left || bottom <= top; }
    // Left and top edges are inside, right and bottom are not: with edges 10 and 20, x = 19 is a
    // hit and x = 20 is a miss.
    bool PtInRect(POINT p) const { return ::PtInRect(this, p) != 0; }
    void SetRect(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
    void SetRectEmpty() { SetRect(0, 0, 0, 0); }
    void InflateRect(int dx, int dy) { ::InflateRect(this, dx, dy); }
    // Both sides move, so the width shrinks by twice dx: 100 wide with dx = 5 leaves 90.
    void DeflateRect(int dx, int dy) { ::InflateRect(this, -dx, -dy); }
    // Takes a separate margin for each side. The edges are not checked afterwards, so margins
    // larger than the rectangle leave it reversed, which IsRectEmpty reports as empty.
    void DeflateRect(int l, int t, int r, int b) { left += l, top += t, right -= r, bottom -= b; }
    void OffsetRect(int dx, int dy) { ::OffsetRect(this, dx, dy); }
    void OffsetRect(POINT p) { ::OffsetRect(this, p.x, p.y); }
    // Shifts by the distance to the new corner, so the size is kept: left = 10 and x = 25 move
    // both vertical edges by 15.
    void MoveToXY(int x, int y) { OffsetRect(x - left, y - top); }
    // Without an overlap the result is FALSE and this rectangle becomes empty.
    BOOL IntersectRect(LPCRECT a, LPCRECT b) { return ::IntersectRect(this, a, b); }
    bool operator==(const RECT& o) const { return ::EqualRect(this, &o) != 0; }
    // These conversions let a CRect be passed where the API wants a rectangle pointer; the callee
    // then works on this object itself.
    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }
};

// ---- GDI objects and device contexts --------------------------------------------------------

class CGdiObject {
public:
    CGdiObject() = default;
    // The object owns its handle, so it must outlive its use. Select the previous object back into
    // a device context before a pen, brush, font or bitmap goes out of scope, because GDI does not
    // delete an object that is still selected.
    virtual ~CGdiObject() { DeleteObject(); }
    // A copy would hold the same handle and delete it a second time.
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;
    HGDIOBJ m_hObject = nullptr;
    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    operator HGDIOBJ() const { return m_hObject; }
    // Takes ownership of h. A null handle gives FALSE, which is how the Create methods report a
    // failed GDI call. A handle already held is not replaced, so call DeleteObject before creating
    // a new object in the same wrapper.
    BOOL Attach(HGDIOBJ h) {
        if (m_hObject || !h) return FALSE;
        m_hObject = h;
        return TRUE;
    }
    // Gives up ownership: the caller must now delete the handle, and the destructor finds nothing
    // to do.
    HGDIOBJ Detach() {
        HGDIOBJ h = m_hObject;
        m_hObject = nullptr;
        return h;
    }
    BOOL DeleteObject() {
        if (!m_hObject) return FALSE;
        // Detach clears the member before the handle is deleted, so a second call, or the
        // destructor afterwards, returns early instead of deleting twice.
        return ::DeleteObject(Detach());
    }
    static CGdiObject* FromHandle(HGDIOBJ h);  // a wrapper that does not own the handle
};

class CPen : public CGdiObject {
public:
    CPen() = default;
    // A constructor cannot return the result; a failure shows as a null m_hObject.
    CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
    BOOL CreatePen(int style, int width, COLORREF color) { return Attach(::CreatePen(style, width, color)); }
    operator HPEN() const { return m_hObject; }
};

class CBrush : public CGdiObject {
public:
    CBrush() = default;
    explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
    BOOL CreateSolidBrush(COLORREF color) { return Attach(::CreateSolidBrush(color)); }
    // The stock handle is held like an owned one and later passed to DeleteObject, which Windows
    // permits for stock objects.
    BOOL CreateStockObject(int index) { return Attach(::GetStockObject(index)); }
    operator HBRUSH() const { return m_hObject; }
};

class CFont : public CGdiObject {
public:
    BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                    BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                    BYTE pitchAndFamily, LPCSTR face) {
        // A negative height asks for a character height, a positive one for the cell height, which
        // includes the internal leading.
        return Attach(::CreateFontA(height, width, escapement, orientation, weight, italic, underline, strikeOut,
                                    charSet, outPrecision, clipPrecision, quality, pitchAndFamily, face));
    }
    BOOL CreateFontIndirect(const LOGFONT* lf) { return Attach(::CreateFontIndirectA(lf)); }
    // The result is the number of bytes stored, with 0 for failure, not a plain TRUE.
    int GetLogFont(LOGFONT* lf) const { return ::GetObjectA(m_hObject, sizeof(LOGFONT), lf); }
    operator HFONT() const { return m_hObject; }
};

class CBitmap : public CGdiObject {
public:
    BOOL LoadBitmap(UINT id);
    BOOL CreateCompatibleBitmap(CDC* dc, int cx, int cy);
    BOOL CreateBitmap(int w, int h, UINT planes, UINT bits, const void* data) {
        // With null data the bitmap's contents start undefined, so fill it before showing it.
        return Attach(::CreateBitmap(w, h, planes, bits, data));
    }
    int GetBitmap(BITMAP* bm) const { return ::GetObjectA(m_hObject, sizeof(BITMAP), bm); }
    operator HBITMAP() const { return m_hObject; }
};

// Holds one device context handle and passes it to the GDI function of the same name. Colours,
// modes and selected objects live in the context itself, so they stay in force until changed and
// affect later calls.
class CDC {
public:
    CDC() = default;
    // Virtual so that the destructors of CPaintDC and CClientDC run even through a CDC pointer.
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;
    HDC m_hDC = nullptr;
    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }
    static CDC* FromHandle(HDC dc);
    // Follows the same rule as for GDI objects: a null handle, or a wrapper already in use, is
    // refused with FALSE.
    BOOL Attach(HDC dc) {
        if (m_hDC || !dc) return FALSE;
        m_hDC = dc;
        return TRUE;
    }
    HDC Detach() {
        HDC dc = m_hDC;
        m_hDC = nullptr;
        return dc;
    }
    // A null dc asks for a context that matches the screen. A new memory context holds a one-pixel
    // monochrome bitmap, so select a real bitmap before drawing in it.
    BOOL CreateCompatibleDC(CDC* dc) { return Attach(::CreateCompatibleDC(dc ? dc->m_hDC : nullptr)); }
    BOOL DeleteDC();

    // The overloads share select and differ in the type they cast the result to. GDI replaces an
    // object of the same kind, so the cast names the kind that was passed in. Keep the returned
    // pointer and select it back when drawing is done.
    CPen* SelectObject(CPen* pen) { return static_cast<CPen*>(select(pen)); }
    CBrush* SelectObject(CBrush* brush) { return static_cast<CBrush*>(select(brush)); }
    CFont* SelectObject(CFont* font) { return static_cast<CFont*>(select(font)); }
    CBitmap* SelectObject(CBitmap* bitmap) { return static_cast<CBitmap*>(select(bitmap)); }
    CGdiObject* SelectObject(CGdiObject* object) { return select(object); }
    // Selects first and then wraps the handle that was replaced; the wrapper does not own it, so
    // the previous object stays with its owner.
    CGdiObject* SelectStockObject(int index) { return CGdiObject::FromHandle(::SelectObject(m_hDC, ::GetStockObject(index))); }

    COLORREF SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
    COLORREF GetTextColor() const { return ::GetTextColor(m_hDC); }
    COLORREF SetBkColor(COLORREF c) { return ::SetBkColor(m_hDC, c); }
    COLORREF GetBkColor() const { return ::GetBkColor(m_hDC); }
    int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
    int SetStretchBltMode(int mode) { return ::SetStretchBltMode(m_hDC, mode); }

    void FillSolidRect(LPCRECT rc, COLORREF color);
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF color) {
        // Turns position and size into edges: (10, 20) with 30 by 5 becomes (10, 20, 40, 25).
        CRect r(x, y, x + cx, y + cy);
        FillSolidRect(&r, color);
    }
    // The pointer is tested before the brush's handle is read, so a null brush is passed on as a
    // null handle.
    void FillRect(LPCRECT rc, CBrush* brush) { ::FillRect(m_hDC, rc, brush ? static_cast<HBRUSH>(*brush) : nullptr); }
    void FrameRect(LPCRECT rc, CBrush* brush) { ::FrameRect(m_hDC, rc, brush ? static_cast<HBRUSH>(*brush) : nullptr); }
    BOOL Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b); }
    BOOL Rectangle(LPCRECT rc) { return ::Rectangle(m_hDC, rc->left, rc->top, rc->right, rc->bottom); }
    BOOL RoundRect(int l, int t, int r, int b, int w, int h) { return ::RoundRect(m_hDC, l, t, r, b, w, h); }
    BOOL RoundRect(LPCRECT rc, POINT corner) {
        // The corner values are the full width and height of the rounding ellipse: 10 gives a
        // radius of 5.
        return ::RoundRect(m_hDC, rc->left, rc->top, rc->right, rc->bottom, corner.x, corner.y);
    }
    // The shape is outlined with the selected pen and filled with the selected brush, so select
    // both beforehand; the null stock brush leaves the inside untouched.
    BOOL Ellipse(int l, int t, int r, int b) { return ::Ellipse(m_hDC, l, t, r, b); }
    BOOL Ellipse(LPCRECT rc) { return ::Ellipse(m_hDC, rc->left, rc->top, rc->right, rc->bottom); }
    BOOL Polygon(const POINT* pts, int n) { return ::Polygon(m_hDC, pts, n); }
    CPoint MoveTo(int x, int y) {
        // Zeroed first, so a failed call reports (0, 0) and not random values.
        POINT old{};
        ::MoveToEx(m_hDC, x, y, &old);
        return CPoint(old);
    }
    CPoint MoveTo(POINT p) { return MoveTo(p.x, p.y); }
    // Starts at the current position, which MoveTo or the previous LineTo left behind, and stops
    // before the end point: from (0, 0) to (10, 0) it paints x = 0 to 9.
    BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
    BOOL LineTo(POINT p) { return LineTo(p.x, p.y); }
    COLORREF SetPixel(int x, int y, COLORREF c) { return ::SetPixel(m_hDC, x, y, c); }
    COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
    // A count of -1 means the text ends at its null character. The rectangle is not const because
    // DT_CALCRECT writes the measured size into it instead of drawing.
    int DrawText(LPCSTR text, int count, LPRECT rc, UINT format) { return ::DrawTextA(m_hDC, text, count, rc, format); }
    int DrawText(const CString& text, LPRECT rc, UINT format) { return DrawText(text, text.GetLength(), rc, format); }
    BOOL TextOut(int x, int y, const CString& text) { return ::TextOutA(m_hDC, x, y, text, text.GetLength()); }
    // Measures with the font selected at that moment, so select the drawing font first. A failed
    // call gives a zero size.
    CSize GetTextExtent(const CString& text) const {
        SIZE s{};
        ::GetTextExtentPoint32A(m_hDC, text, text.GetLength(), &s);
        return CSize(s);
    }
    BOOL GetTextMetrics(LPTEXTMETRIC tm) const { return ::GetTextMetricsA(m_hDC, tm); }
    BOOL BitBlt(int x, int y, int w, int h, CDC* src, int xs, int ys, DWORD rop) {
        // A null source is allowed for raster operations that need no source, such as BLACKNESS or
        // PATCOPY.
        return ::BitBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, xs, ys, rop);
    }
    // Source and target sizes may differ; the mode set by SetStretchBltMode decides how pixels are
    // combined when shrinking.
    BOOL StretchBlt(int x, int y, int w, int h, CDC* src, int xs, int ys, int ws, int hs, DWORD rop) {
        return ::StretchBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, xs, ys, ws, hs, rop);
    }
    BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }
    CBitmap* GetCurrentBitmap() const {
        // The wrapper does not own the bitmap, which still belongs to whoever selected it.
        return static_cast<CBitmap*>(CGdiObject::FromHandle(::GetCurrentObject(m_hDC, OBJ_BITMAP)));
    }

private:
    CGdiObject* select(CGdiObject* object);
};

class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC() override;
    PAINTSTRUCT m_ps{};

private:
    HWND m_hWnd;
};

class CClientDC : public CDC {
public:
    explicit CClientDC(CWnd* wnd);
    ~CClientDC() override;

private:
    HWND m_hWnd;
};

// ---- Message maps ---------------------------------------------------------------------------

typedef LRESULT (*AFX_PMSG)(CWnd* target, WPARAM wParam, LPARAM lParam);

// One row of a message map. Plain messages leave the code and both ids at 0, while command and
// notification rows store the code and an id range, here with equal ends. A null pfn marks the end
// of the table.
struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    UINT nCode;
    UINT nID;
    UINT nLastID;
    // One common signature lets a table hold handlers with different parameters; the thunk behind
    // it does the unpacking.
    AFX_PMSG pfn;
};

struct AFX_MSGMAP {
    // A function, not a pointer to the table, so the base class's map is built when first asked
    // for and does not depend on the order in which source files initialise their statics.
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// The virtual function finds the map of the object's real class, while the static one names this
// class's map so that a derived class can link to it. The macro leaves the access level at
// protected for whatever follows it in the class.
#define DECLARE_MESSAGE_MAP()                     \
protected:                                        \
    static const AFX_MSGMAP* GetThisMessageMap(); \
    const AFX_MSGMAP* GetMessageMap() const override;

// Defines both functions and leaves the second one open inside its array, so END_MESSAGE_MAP must
// follow after the entries. The entries sit inside a member function, which is what lets their
// thunks call protected handlers. As it defines members, use it in one source file per class.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                       \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                \
        using ThisClass [[maybe_unused]] = theClass;                                 \
        using TheBaseClass = baseClass;                                              \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {
// Closes the array with a row whose pfn is null, then returns a static map. Without that row a
// search would run past the end of the table.
#define END_MESSAGE_MAP()                                                                      \
    {0, 0, 0, 0, nullptr}};                                                                    \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
    return &messageMap;                                                                        \
    }

// Makes a lambda without captures, which converts to the plain function pointer stored in the
// table. The cast to ThisClass is unchecked, so the target must really be of that class. Commas in
// body must be inside parentheses, or the preprocessor takes them as separate arguments.
#define AFX_THUNK(body) [](CWnd* w_, WPARAM wParam_, LPARAM lParam_) -> LRESULT { \
    [[maybe_unused]] auto* t_ = static_cast<ThisClass*>(w_);                        \
    (void)wParam_;                                                                  \
    (void)lParam_;                                                                  \
    body                                                                            \
}
// The trailing comma is part of the macro, so entries in a map are written without separators.
#define AFX_MSG_ENTRY(msg, body) {msg, 0, 0, 0, AFX_THUNK(body)},

// The handler's result goes back to Windows, where -1 cancels the creation of the window.
#define ON_WM_CREATE() AFX_MSG_ENTRY(WM_CREATE, return t_->OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam_));)
// Here, as in the other entries whose handlers return nothing, the thunk answers 0, the usual
// reply for a processed message.
#define ON_WM_DESTROY() AFX_MSG_ENTRY(WM_DESTROY, t_->OnDestroy(); return 0;)
#define ON_WM_CLOSE() AFX_MSG_ENTRY(WM_CLOSE, t_->OnClose(); return 0;)
#define ON_WM_PAINT() AFX_MSG_ENTRY(WM_PAINT, t_->OnPaint(); return 0;)
// The handler's result matters: nonzero tells Windows that the background is done, and zero leaves
// it marked for erasing.
#define ON_WM_ERASEBKGND() AFX_MSG_ENTRY(WM_ERASEBKGND, return t_->OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(wParam_)));)
// The new client width is in the low word and the height in the high word: 640 by 480 arrives as
// 0x01E00280.
#define ON_WM_SIZE() AFX_MSG_ENTRY(WM_SIZE, t_->OnSize(static_cast<UINT>(wParam_), LOWORD(lParam_), HIWORD(lParam_)); return 0;)
#define ON_WM_SHOWWINDOW() AFX_MSG_ENTRY(WM_SHOWWINDOW, t_->OnShowWindow(static_cast<BOOL>(wParam_), static_cast<UINT>(lParam_)); return 0;)
// Shared by the button and move entries: wParam carries the key and button flags, lParam the point
// in client coordinates.
#define AFX_MOUSE_ENTRY(msg, fn) AFX_MSG_ENTRY(msg, t_->fn(static_cast<UINT>(wParam_), CPoint(lParam_)); return 0;)
#define ON_WM_LBUTTONDOWN() AFX_MOUSE_ENTRY(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_MOUSE_ENTRY(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() AFX_MOUSE_ENTRY(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() AFX_MOUSE_ENTRY(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_MOUSEMOVE() AFX_MOUSE_ENTRY(WM_MOUSEMOVE, OnMouseMove)
// The high word is cast to short because the rotation is signed: 0xFF88 must become -120, not
// 65416. The point is in screen coordinates, unlike the one in the other mouse entries.
#define ON_WM_MOUSEWHEEL() AFX_MSG_ENTRY(WM_MOUSEWHEEL, return t_->OnMouseWheel(LOWORD(wParam_), static_cast<short>(HIWORD(wParam_)), CPoint(lParam_));)
// Windows sends this message after TrackMouseEvent has asked for it, and one request covers one
// leaving, so it has to be renewed.
#define ON_WM_MOUSELEAVE() AFX_MSG_ENTRY(WM_MOUSELEAVE, t_->OnMouseLeave(); return 0;)
// The low word is the repeat count; the high word holds the scan code and the key state flags.
#define ON_WM_KEYDOWN() AFX_MSG_ENTRY(WM_KEYDOWN, t_->OnKeyDown(static_cast<UINT>(wParam_), LOWORD(lParam_), HIWORD(lParam_)); return 0;)
#define ON_WM_KEYUP() AFX_MSG_ENTRY(WM_KEYUP, t_->OnKeyUp(static_cast<UINT>(wParam_), LOWORD(lParam_), HIWORD(lParam_)); return 0;)
#define ON_WM_TIMER() AFX_MSG_ENTRY(WM_TIMER, t_->OnTimer(static_cast<UINT_PTR>(wParam_)); return 0;)
// The low word says which part of the window was hit and the high word which mouse message caused
// it. Returning TRUE stops further processing, so the cursor set by the handler stays.
#define ON_WM_SETCURSOR() AFX_MSG_ENTRY(WM_SETCURSOR, return t_->OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(wParam_)), LOWORD(lParam_), HIWORD(lParam_));)
// The window passed on is the one gaining the capture, not the one losing it.
#define ON_WM_CAPTURECHANGED() AFX_MSG_ENTRY(WM_CAPTURECHANGED, t_->OnCaptureChanged(CWnd::FromHandle(reinterpret_cast<HWND>(lParam_))); return 0;)
// The window passed on is the one that lost the focus; in ON_WM_KILLFOCUS it is the one receiving
// it.
#define ON_WM_SETFOCUS() AFX_MSG_ENTRY(WM_SETFOCUS, t_->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam_))); return 0;)
#define ON_WM_KILLFOCUS() AFX_MSG_ENTRY(WM_KILLFOCUS, t_->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam_))); return 0;)
#define ON_WM_ENABLE() AFX_MSG_ENTRY(WM_ENABLE, t_->OnEnable(static_cast<BOOL>(wParam_)); return 0;)
#define ON_WM_GETDLGCODE() AFX_MSG_ENTRY(WM_GETDLGCODE, return t_->OnGetDlgCode();)
#define ON_WM_DROPFILES() AFX_MSG_ENTRY(WM_DROPFILES, t_->OnDropFiles(reinterpret_cast<HDROP>(wParam_)); return 0;)
// The handler changes the limits through the pointer, so there is no result to return.
#define ON_WM_GETMINMAXINFO() AFX_MSG_ENTRY(WM_GETMINMAXINFO, t_->OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam_)); return 0;)
// The words of wParam are the scroll code and a 16-bit position. The position has meaning for the
// thumb codes; lParam is 0 when the window's own scroll bar, not a control, was used.
#define ON_WM_VSCROLL() AFX_MSG_ENTRY(WM_VSCROLL, t_->OnVScroll(LOWORD(wParam_), HIWORD(wParam_), reinterpret_cast<CScrollBar*>(CWnd::FromHandle(reinterpret_cast<HWND>(lParam_)))); return 0;)
#define ON_WM_HSCROLL() AFX_MSG_ENTRY(WM_HSCROLL, t_->OnHScroll(LOWORD(wParam_), HIWORD(wParam_), reinterpret_cast<CScrollBar*>(CWnd::FromHandle(reinterpret_cast<HWND>(lParam_)))); return 0;)
// Passes both parameters on unchanged, so fn must take a WPARAM and an LPARAM and return a value
// convertible to LRESULT.
#define ON_MESSAGE(msg, fn) AFX_MSG_ENTRY(msg, return t_->fn(wParam_, lParam_);)
// The code is 0, which is also the value of BN_CLICKED, so a button click and a menu command with
// the same id give the same entry.
#define ON_COMMAND(id, fn) {WM_COMMAND, 0, static_cast<UINT>(id), static_cast<UINT>(id), AFX_THUNK(t_->fn(); return 0;)},
#define ON_CONTROL(code, id, fn) {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id), AFX_THUNK(t_->fn(); return 0;)},
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
// Notification codes are often negative and are stored as unsigned: TCN_SELCHANGE, -551, becomes
// 0xFFFFFDD9. The handler returns its answer through the second argument, which starts at 0.
#define ON_NOTIFY(code, id, fn) {WM_NOTIFY, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id), AFX_THUNK(LRESULT r_ = 0; t_->fn(reinterpret_cast<NMHDR*>(lParam_), &r_); return r_;)},
// Reflected notifications: the control handles what it reports to its parent. The _EX forms
// return whether the parent should still see it (FALSE) or not (TRUE).
#define ON_CONTROL_REFLECT(code, fn) {WM_REFLECT_BASE + WM_COMMAND, static_cast<UINT>(code), 0, 0, AFX_THUNK(t_->fn(); return TRUE;)},
// The ids are 0 because the control handles its own notification and needs no id to pick it out.
#define ON_CONTROL_REFLECT_EX(code, fn) {WM_REFLECT_BASE + WM_COMMAND, static_cast<UINT>(code), 0, 0, AFX_THUNK(return t_->fn();)},
#define ON_BN_CLICKED_REFLECT_EX(fn) ON_CONTROL_REFLECT_EX(BN_CLICKED, fn)
#define ON_NOTIFY_REFLECT(code, fn) {WM_REFLECT_BASE + WM_NOTIFY, static_cast<UINT>(code), 0, 0, AFX_THUNK(LRESULT r_ = 0; t_->fn(reinterpret_cast<NMHDR*>(lParam_), &r_); return TRUE;)},
#define ON_NOTIFY_REFLECT_EX(code, fn) {WM_REFLECT_BASE + WM_NOTIFY, static_cast<UINT>(code), 0, 0, AFX_THUNK(LRESULT r_ = 0; return t_->fn(reinterpret_cast<NMHDR*>(lParam_), &r_);)},
// Calls HScroll, not OnHScroll, so a control can keep its own scroll handler apart from the
// reflected one. The position arrives as 16 bits.
#define ON_WM_HSCROLL_REFLECT() {WM_REFLECT_BASE + WM_HSCROLL, 0, 0, 0, AFX_THUNK(t_->HScroll(LOWORD(wParam_), HIWORD(wParam_)); return TRUE;)},
#define ON_WM_VSCROLL_REFLECT() {WM_REFLECT_BASE + WM_VSCROLL, 0, 0, 0, AFX_THUNK(t_->VScroll(LOWORD(wParam_), HIWORD(wParam_)); return TRUE;)},

// ---- Windows --------------------------------------------------------------------------------

class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;
};

// The object and its window have separate lives. Construction leaves m_hWnd null; a later Create,
// CreateEx or SubclassWindow call supplies the window, and methods that use the handle need that
// step first.
class CWnd : public CCmdTarget {
public:
    CWnd() = default;
    ~CWnd() override;
    // Two objects must not stand for the same window, so copying is ruled out.
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    // Reads the member directly, so the object pointer itself must not be null; a null result
    // means that there is no window.
    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return GetSafeHwnd(); }
    static CWnd* FromHandle(HWND hwnd);           // the window's object, or a temporary wrapper
    static CWnd* FromHandlePermanent(HWND hwnd);  // the window's object, or nullptr

    virtual BOOL Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                        void* context = nullptr);
    virtual BOOL CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int cx,
                          int cy, HWND parent, HMENU idOrMenu, LPVOID param = nullptr);
    // Converts edges to position and size, then calls the virtual overload, so an override of that
    // one sees these calls too. A rectangle (10, 10, 110, 35) becomes 100 by 25 at (10, 10). The
    // id goes in the menu argument, where Windows expects a child window's id.
    BOOL CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                  UINT id, LPVOID param = nullptr) {
        return CreateEx(exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
                        rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                        reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), param);
    }
    virtual BOOL DestroyWindow();

    void GetClientRect(LPRECT rc) const { ::GetClientRect(m_hWnd, rc); }
    void GetWindowRect(LPRECT rc) const { ::GetWindowRect(m_hWnd, rc); }
    void ClientToScreen(LPPOINT p) const { ::ClientToScreen(m_hWnd, p); }
    // Treats the rectangle as two adjacent points, top left and bottom right, hence the count of
    // 2. The null handle stands for the screen.
    void ClientToScreen(LPRECT r) const { ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<LPPOINT>(r), 2); }
    void ScreenToClient(LPPOINT p) const { ::ScreenToClient(m_hWnd, p); }
    void ScreenToClient(LPRECT r) const { ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<LPPOINT>(r), 2); }
    void MoveWindow(int x, int y, int cx, int cy, BOOL repaint = TRUE) { ::MoveWindow(m_hWnd, x, y, cx, cy, repaint); }
    void MoveWindow(LPCRECT r, BOOL repaint = TRUE) {
        ::MoveWindow(m_hWnd, r->left, r->top, r->right - r->left, r->bottom - r->top, repaint);
    }
    // A null after is the value of HWND_TOP, so the window moves to the front unless flags
    // contains SWP_NOZORDER.
    BOOL SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags) {
        return ::SetWindowPos(m_hWnd, after ? after->m_hWnd : nullptr, x, y, cx, cy, flags);
    }
    // The result tells whether the window was visible before, not whether the call worked.
    BOOL ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    // Nonzero means that the window was disabled before the call.
    BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    void SetWindowText(LPCSTR text) { ::SetWindowTextA(m_hWnd, text); }
    void GetWindowText(CString& text) const;
    // The size max includes the terminating null, so a buffer of 10 holds 9 characters.
    int GetWindowText(LPSTR buffer, int max) const { return ::GetWindowTextA(m_hWnd, buffer, max); }
    // Marks the whole client area as outdated and returns; painting follows with a later WM_PAINT,
    // or at once through UpdateWindow.
    void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
    void InvalidateRect(LPCRECT rc, BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, rc, erase); }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }
    void ScrollWindow(int dx, int dy, LPCRECT rect = nullptr, LPCRECT clip = nullptr) {
        ::ScrollWindow(m_hWnd, dx, dy, rect, clip);
    }
    BOOL RedrawWindow(LPCRECT rc = nullptr, void* region = nullptr,
                      UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE) {
        // With the default flags the window is erased and painted before the call returns, so
        // avoid it inside a paint handler.
        return ::RedrawWindow(m_hWnd, rc, static_cast<HRGN>(region), flags);
    }
    // For a popup window Windows gives the owner here, not a parent.
    CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
    CWnd* GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    CWnd* SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
    static CWnd* GetCapture() { return FromHandle(::GetCapture()); }
    CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
    static CWnd* GetFocus() { return FromHandle(::GetFocus()); }
    DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongPtrA(m_hWnd, GWL_STYLE)); }
    DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongPtrA(m_hWnd, GWL_EXSTYLE)); }
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
    // Waits for the reply, so lp may point to a local variable. PostMessage returns at once, and
    // anything its lp points to must live until the message is handled.
    LRESULT SendMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) const { return ::SendMessageA(m_hWnd, msg, wp, lp); }
    BOOL PostMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) const { return ::PostMessageA(m_hWnd, msg, wp, lp); }
    // With a null proc the ticks arrive as WM_TIMER in OnTimer. Setting an id that is already
    // running replaces that timer.
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc) { return ::SetTimer(m_hWnd, id, elapse, proc); }
    BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
    // The context is borrowed: pair the call with ReleaseDC on the same window.
    CDC* GetDC();
    int ReleaseDC(CDC* dc);
    void SetFont(CFont* font, BOOL redraw = TRUE) {
        // The control uses the handle without owning it, so the CFont must live as long as the
        // control shows text with it. A null font selects the system font.
        SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font ? font->m_hObject : nullptr), redraw);
    }
    void DragAcceptFiles(BOOL accept = TRUE) { ::DragAcceptFiles(m_hWnd, accept); }
    // Gives back the previous icon, which the window no longer uses.
    HICON SetIcon(HICON icon, BOOL big) {
        return reinterpret_cast<HICON>(SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
    }

    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    // This hook and PostNcDestroy do nothing here, so an override need not call the base. An
    // object made with new is not freed by the base PostNcDestroy.
    virtual void PreSubclassWindow() {}
    virtual void PostNcDestroy() {}
    // The base draws nothing, so an owner-drawn control shows its contents through an override.
    virtual void DrawItem(LPDRAWITEMSTRUCT) {}
    virtual void MeasureItem(LPMEASUREITEMSTRUCT) {}

    // Attaches an existing window (not created through this object) and routes its messages here.
    BOOL SubclassWindow(HWND hwnd);
    HWND UnsubclassWindow();

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
    LRESULT Default();

    // The default handlers ignore their parameters and let Default() work on the message being
    // handled. A derived handler that passes changed values to its base therefore does not change
    // what Windows processes.
    afx_msg int OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
    afx_msg void OnDestroy() { Default(); }
    afx_msg void OnClose() { Default(); }
    afx_msg void OnPaint() { Default(); }
    afx_msg BOOL OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
    afx_msg void OnSize(UINT, int, int) { Default(); }
    afx_msg void OnShowWindow(BOOL, UINT) { Default(); }
    afx_msg void OnLButtonDown(UINT, CPoint) { Default(); }
    afx_msg void OnLButtonUp(UINT, CPoint) { Default(); }
    afx_msg void OnLButtonDblClk(UINT, CPoint) { Default(); }
    afx_msg void OnRButtonDown(UINT, CPoint) { Default(); }
    afx_msg void OnMouseMove(UINT, CPoint) { Default(); }
    afx_msg BOOL OnMouseWheel(UINT, short, CPoint) { return static_cast<BOOL>(Default()); }
    afx_msg void OnMouseLeave() { Default(); }
    afx_msg void OnKeyDown(UINT, UINT, UINT) { Default(); }
    afx_msg void OnKeyUp(UINT, UINT, UINT) { Default(); }
    afx_msg void OnTimer(UINT_PTR) { Default(); }
    afx_msg BOOL OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
    afx_msg void OnCaptureChanged(CWnd*) { Default(); }
    afx_msg void OnSetFocus(CWnd*) { Default(); }
    afx_msg void OnKillFocus(CWnd*) { Default(); }
    afx_msg void OnEnable(BOOL) { Default(); }
    afx_msg UINT OnGetDlgCode() { return static_cast<UINT>(Default()); }
    afx_msg void OnGetMinMaxInfo(MINMAXINFO*) { Default(); }
    afx_msg void OnDropFiles(HDROP) { Default(); }
    afx_msg void OnVScroll(UINT, UINT, CScrollBar*) { Default(); }
    afx_msg void OnHScroll(UINT, UINT, CScrollBar*) { Default(); }

    WNDPROC m_pfnSuper = nullptr;

private:
    // Friends because these free functions need the protected and private members of CWnd.
    friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);
    friend void afxAttach(CWnd*, HWND);
    static BOOL findEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id, const AFX_MSGMAP_ENTRY** found);
};

LRESULT CALLBACK AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

class CDialog : public CWnd {
public:
    CDialog() = default;
    // The template id is kept in m_nIDHelp, from where CPropertyPage::TemplateId reads it. The
    // parent is stored for later and no window is created yet.
    explicit CDialog(UINT nIDTemplate, CWnd* parent = nullptr) : m_nIDHelp(nIDTemplate), m_pParentWnd(parent) {}
    // A modeless dialog. Templates are not read by the stand-in: the dialog starts empty, as a
    // child of the parent when there is one (a popup otherwise), and sizes itself in OnInitDialog.
    virtual BOOL Create(UINT nIDTemplate, CWnd* parent = nullptr);
    virtual INT_PTR DoModal();
    void EndDialog(int result);
    // By convention TRUE lets the system choose the first focus, and an override that sets the
    // focus itself returns FALSE.
    virtual BOOL OnInitDialog() { return TRUE; }
    // An override keeps the dialog open by returning without calling the base, for instance when
    // an input is not acceptable; calling the base ends it with IDOK.
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

protected:
    // A child window of the dialog class at rect, initialised through WM_INITDIALOG: the form the
    // panel's dialog-derived controls are created in.
    BOOL CreateChild(CWnd* parent, const RECT& rect, UINT id, DWORD style);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    UINT m_nIDHelp = 0;
    CWnd* m_pParentWnd = nullptr;

private:
    bool m_modal = false;
    bool m_endModal = false;
    int m_result = 0;
};

class CButton : public CWnd {
public:
    BOOL Create(LPCSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CWnd::Create("BUTTON", caption, style, rect, parent, id);
    }
    // The reply is 0 for clear, 1 for checked and 2 for the undetermined state of a three-state
    // button.
    int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
    void SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
    // Unlike GetCheck this mixes several flags, such as check, pushed and focus bits, so mask the
    // result before comparing it.
    UINT GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
    void SetState(BOOL pushed) { SendMessage(BM_SETSTATE, static_cast<WPARAM>(pushed)); }
    // The low 16 bits hold the button's own style and the high ones the general window style:
    // 0x50010003 gives 0x0003.
    UINT GetButtonStyle() const { return GetStyle() & 0xFFFF; }
    void SetButtonStyle(UINT style, BOOL redraw = TRUE) { SendMessage(BM_SETSTYLE, style, MAKELPARAM(redraw, 0)); }
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

class CComboBox : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CWnd::Create("COMBOBOX", "", style, rect, parent, id);
    }
    // The reply is the new item's index. In a sorted list it need not be the last one, and
    // negative values report an error.
    int AddString(LPCSTR text) { return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text))); }
    // Later items move down by one, so delete from the highest index when removing several.
    int DeleteString(UINT index) { return static_cast<int>(SendMessage(CB_DELETESTRING, index)); }
    void ResetContent() { SendMessage(CB_RESETCONTENT); }
    int GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
    int GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
    // An index of -1 clears the selection. The change made here does not raise CBN_SELCHANGE, so a
    // caller that relies on its handler must do that work itself.
    int SetCurSel(int index) { return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index))); }
    void GetLBText(int index, CString& text) const;
    void ShowDropDown(BOOL show = TRUE) { SendMessage(CB_SHOWDROPDOWN, static_cast<WPARAM>(show)); }
    BOOL GetDroppedState() const { return static_cast<BOOL>(SendMessage(CB_GETDROPPEDSTATE)); }
    int SetItemHeight(int, UINT height) { return static_cast<int>(SendMessage(CB_SETITEMHEIGHT, 0, height)); }
    int GetItemHeight(int) const { return static_cast<int>(SendMessage(CB_GETITEMHEIGHT)); }
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

class CScrollBar : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CWnd::Create("SCROLLBAR", "", style, rect, parent, id);
    }
    // The API returns the resulting scroll position, so TRUE here means a position of 0 or above.
    // SB_CTL is used because this window is itself the scroll bar.
    BOOL SetScrollInfo(LPSCROLLINFO info, BOOL redraw = TRUE) { return ::SetScrollInfo(m_hWnd, SB_CTL, info, redraw) >= 0; }
    BOOL GetScrollInfo(LPSCROLLINFO info, UINT mask = SIF_ALL) {
        // Size and mask are filled in here, because the API rejects a wrong size; the caller can
        // pass a structure that it has not prepared. Fields outside the mask keep their old
        // contents.
        info->cbSize = sizeof(SCROLLINFO);
        info->fMask = mask;
        return ::GetScrollInfo(m_hWnd, SB_CTL, info);
    }
    int SetScrollPos(int pos, BOOL redraw = TRUE) { return ::SetScrollPos(m_hWnd, SB_CTL, pos, redraw); }
    int GetScrollPos() const { return ::GetScrollPos(m_hWnd, SB_CTL); }
    void SetScrollRange(int lo, int hi, BOOL redraw = TRUE) { ::SetScrollRange(m_hWnd, SB_CTL, lo, hi, redraw); }
};

// ---- Application ------------------------------------------------------------------------------

class CWinApp : public CCmdTarget {
public:
    // appName: the application's name (the profile's name); the program file's base name when
    // none is given.
    explicit CWinApp(LPCSTR appName = nullptr);
    ~CWinApp() override;
    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance() { return 0; }
    CWnd* m_pMainWnd = nullptr;
    HINSTANCE m_hInstance = nullptr;
    // These are plain pointers that own nothing, so the text behind them must stay alive while the
    // application object is used.
    LPCSTR m_pszAppName = nullptr;
    LPCSTR m_pszRegistryKey = nullptr;   // set by SetRegistryKey
    LPCSTR m_pszProfileName = nullptr;   // the application's name
    LPCSTR m_lpCmdLine = "";             // the command line after the program's name

    // The profile lives in HKEY_CURRENT_USER\Software\<key>\<profile name>\<section>. Without
    // a registry key the profile is empty: reads give the default, writes fail.
    void SetRegistryKey(LPCSTR key);
    void SetRegistryKey(UINT stringId);
    // The default is signed but the result is not: a default of -1 comes back as 4294967295, so
    // cast to int before comparing.
    UINT GetProfileInt(LPCSTR section, LPCSTR entry, int defaultValue);
    BOOL WriteProfileInt(LPCSTR section, LPCSTR entry, int value);
    CString GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR defaultValue = nullptr);
    BOOL WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value);

private:
    HKEY OpenSectionKey(LPCSTR section, bool create);
    CString m_appName, m_registryKey;
};

CWinApp* AfxGetApp();
HINSTANCE AfxGetResourceHandle();
HINSTANCE AfxGetInstanceHandle();

// The string resource nIDS with "%1" (and "%2") replaced by the given texts, as MFC's
// AfxFormatString1/2 do; an unknown id gives an empty string.
void AfxFormatString1(CString& rString, UINT nIDS, LPCSTR lpsz1);
// With the resource text "%1 of %2" and the arguments "3" and "10" the result is "3 of 10".
void AfxFormatString2(CString& rString, UINT nIDS, LPCSTR lpsz1, LPCSTR lpsz2);
// "%1".."%9" of lpszFormat replaced by rglpsz[0..nString-1]; other text is kept as it is.
void AfxFormatStrings(CString& rString, LPCSTR lpszFormat, LPCSTR const* rglpsz, int nString);

/*
 * Places and creates the centred message line that a page can show instead of its controls.
 */
#include "no_kestrel_message.h"

#include "resource_ids.h"

namespace {
constexpr int kInsetX = 60, kInsetY = 200, kLift = 30;
constexpr UINT kMessageId = 3085;
constexpr int kMessagePixels = 15;
constexpr COLORREF kMessageText = 0x505050;
}  // namespace

CRect NoKestrelMessageRect(const CRect& tabClient) {
    CRect r = tabClient;
    r.DeflateRect(kInsetX, kInsetY);
    r.OffsetRect(0, -kLift);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    if (r.left > r.right) std::swap(r.left, r.right);
    return r;
}

BOOL CreateNoKestrelMessage(CTextCtrl& message, CWnd* page, const CRect& tabClient, COLORREF background) {
    CString text;
    text.LoadString(IDS_NO_KESTREL);
    // Made without WS_VISIBLE, so the page has to show it when needed.
    if (!message.Create(page, NoKestrelMessageRect(tabClient), kMessageId, text, WS_CHILD)) return FALSE;
    message.SetBackColour(background);
    message.SetTextColour(kMessageText);
    message.SetFont(kMessagePixels, FW_BOLD);
    message.SetFormat(DT_CENTER | DT_VCENTER | DT_SINGLELINE, false);
    return TRUE;
}

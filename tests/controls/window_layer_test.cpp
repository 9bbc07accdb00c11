/*
 * Exercises the window layer under the controls: sent and posted messages, painting, stale
 * handles, resources, fonts, thread queues, child scrolling and scroll bar enabling. A small
 * window adds up its paints and pings, and the tests compare those counts around each call. Queued
 * work waits until the test thread calls pump(), so the place of that call decides what an
 * expectation can see. The message map of the fixture's host window is defined here as well.
 */
#include "control_fixture.h"

BEGIN_MESSAGE_MAP(CHostWindow, CWnd)
    ON_WM_VSCROLL()
    ON_WM_HSCROLL()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

#include <atomic>
#include <thread>

namespace {

class CCounter : public CWnd {
public:
    std::atomic<int> paints{0};
    std::atomic<DWORD> paintThread{0};
    // Needs no atomic: OnPing runs on the thread that owns the window even when another thread
    // sends, and the tests read the sum on that thread.
    int posted = 0;

protected:
    afx_msg void OnPaint() {
        // Constructing the paint DC validates the update region; without it WM_PAINT would keep
        // coming and the paint counts would mean nothing.
        CPaintDC dc(this);
        ++paints;
        paintThread = GetCurrentThreadId();
    }
    afx_msg LRESULT OnPing(WPARAM wp, LPARAM) {
        // Adds the parameter instead of counting calls, so a test also sees that the value
        // arrived. The returned thread id tells the sender where the handler ran.
        posted += static_cast<int>(wp);
        return static_cast<LRESULT>(GetCurrentThreadId());
    }
    DECLARE_MESSAGE_MAP()
};
constexpr UINT WM_PING = WM_APP + 7;
BEGIN_MESSAGE_MAP(CCounter, CWnd)
    ON_WM_PAINT()
    ON_MESSAGE(WM_PING, OnPing)
END_MESSAGE_MAP()

}  // namespace

TEST(WindowLayer, SendMessageFromAnotherThreadRunsOnTheOwnerAndWaitsForItsAnswer) {
    CCounter w;
    ASSERT_TRUE(w.CreateEx(0, nullptr, "w", WS_POPUP | WS_VISIBLE, 0, 0, 40, 40, nullptr, nullptr));
    kt::win32ui::pump();
    const DWORD owner = GetCurrentThreadId();
    std::atomic<LRESULT> answer{0};
    std::atomic<bool> done{false};
    std::thread sender([&] {
        answer = ::SendMessageA(w.m_hWnd, WM_PING, 3, 0);
        done = true;
    });
    while (!done) kt::win32ui::pump();
    // Must come after the pumping loop: the sender is blocked inside SendMessage until this thread
    // handles messages, so joining first would deadlock.
    sender.join();
    EXPECT_EQ(static_cast<DWORD>(answer.load()), owner);
    EXPECT_EQ(w.posted, 3);
}

TEST(WindowLayer, PostedMessagesWaitForThePumpAndInvalidationPaintsOnce) {
    CCounter w;
    ASSERT_TRUE(w.CreateEx(0, nullptr, "w", WS_POPUP | WS_VISIBLE, 0, 0, 40, 40, nullptr, nullptr));
    kt::win32ui::pump();
    // Taken after a pump, so the paint caused by showing the window is already counted.
    const int before = w.paints;
    w.PostMessage(WM_PING, 5);
    w.Invalidate();
    w.Invalidate();
    EXPECT_EQ(w.posted, 0);
    kt::win32ui::pump();
    EXPECT_EQ(w.posted, 5);
    // The two invalidations merge into one update region, which gives a single WM_PAINT.
    EXPECT_EQ(w.paints, before + 1);
    w.Invalidate();
    w.UpdateWindow();  // paints now, without the pump
    EXPECT_EQ(w.paints, before + 2);
}

TEST(WindowLayer, StaleHandlesAreRefused) {
    CCounter w;
    ASSERT_TRUE(w.CreateEx(0, nullptr, "w", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    // Copied beforehand because DestroyWindow clears m_hWnd.
    HWND h = w.m_hWnd;
    w.DestroyWindow();
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(::SendMessageA(h, WM_PING, 1, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(::PostMessageA(h, WM_PING, 1, 0));
    EXPECT_EQ(::DeleteObject(reinterpret_cast<HGDIOBJ>(0x1234)), FALSE);
}

TEST(WindowLayer, BitmapResourcesHaveTheirIdentifiersAndSizes) {
    struct Case {
        UINT id;
        int cx, cy;
    };
    for (Case c : {Case{3022, 8, 113}, Case{3089, 8, 113}, Case{3154, 13, 13}, Case{3155, 13, 13}, Case{9046, 108, 22},
                   Case{9022, 18, 18}, Case{9023, 18, 18}, Case{9029, 18, 18}, Case{9030, 18, 18}}) {
        CBitmap b;
        ASSERT_TRUE(b.LoadBitmap(c.id)) << c.id;
        BITMAP bm{};
        b.GetBitmap(&bm);
        EXPECT_EQ(bm.bmWidth, c.cx) << c.id;
        EXPECT_EQ(bm.bmHeight, c.cy) << c.id;
    }
    // A resource is found by type and identifier together: 4050 exists as "JPEG" and must not turn
    // up under "PNG".
    EXPECT_NE(FindResourceA(nullptr, MAKEINTRESOURCE(4050), "JPEG"), nullptr);
    EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCE(4050), "PNG"), nullptr);
    EXPECT_NE(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCE(3159)), nullptr);
}

TEST(WindowLayer, TahomaIsRegisteredInItsRegularAndBoldFaces) {
    HDC dc = CreateCompatibleDC(nullptr);
    auto extent = [&](int weight) {
        // A negative height asks for a character height of 13 pixels, not a cell height.
        HFONT font = CreateFontA(-13, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma");
        HGDIOBJ old = SelectObject(dc, font);
        SIZE size{};
        GetTextExtentPoint32A(dc, "Meters and faders", 17, &size);
        // The font has to be out of the DC before it can be deleted.
        SelectObject(dc, old);
        DeleteObject(font);
        return size.cx;
    };
    // Tahoma's own unhinted advances at 13 pixels (a fallback family measures otherwise).
    EXPECT_EQ(extent(FW_NORMAL), 103);
    EXPECT_EQ(extent(FW_BOLD), 117);
    DeleteDC(dc);
}

TEST(WindowLayer, EachThreadHasItsOwnQueueForPostThreadMessage) {
    std::atomic<DWORD> id{0};
    std::atomic<int> received{0};
    std::thread worker([&] {
        MSG m;
        PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists from here on
        // Published after the peek because PostThreadMessage fails for a thread that has no queue
        // yet; the test thread spins until the id is set.
        id = GetCurrentThreadId();
        while (GetMessageA(&m, nullptr, 0, 0)) received += static_cast<int>(m.wParam);
        received += 100;  // WM_QUIT ended the loop
    });
    while (!id) std::this_thread::yield();
    EXPECT_TRUE(PostThreadMessageA(id, WM_APP, 2, 0));
    EXPECT_TRUE(PostThreadMessageA(id, WM_APP, 3, 0));
    EXPECT_TRUE(PostThreadMessageA(id, WM_QUIT, 0, 0));
    worker.join();
    // 2 + 3 from the two posts, and 100 for leaving the loop.
    EXPECT_EQ(received.load(), 105);
}

TEST(WindowLayer, ScrollWindowMovesEveryChildHiddenOrNotAndRepaints) {
    CCounter parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, "p", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr));
    CWnd shown, hidden;
    ASSERT_TRUE(shown.Create(nullptr, "", WS_CHILD | WS_VISIBLE, CRect(10, 5, 30, 25), &parent, 1));
    ASSERT_TRUE(hidden.Create(nullptr, "", WS_CHILD, CRect(100, 5, 120, 25), &parent, 2));
    kt::win32ui::pump();
    const int before = parent.paints;
    auto place = [&](CWnd& child) {
        CRect r;
        child.GetWindowRect(&r);
        parent.ScreenToClient(&r);
        return r;
    };
    parent.ScrollWindow(-75, 0);
    EXPECT_EQ(place(shown), CRect(-65, 5, -45, 25));
    EXPECT_EQ(place(hidden), CRect(25, 5, 45, 25));
    kt::win32ui::pump();
    EXPECT_GT(parent.paints, before);
    const CRect part(0, 0, 50, 50);
    parent.ScrollWindow(75, 0, &part);  // with a rectangle only the pixels move, not the children
    EXPECT_EQ(place(shown), CRect(-65, 5, -45, 25));
}

TEST(WindowLayer, AScrollBarWithoutRoomIsDisabledOnlyWhenAskedTo) {
    CCounter parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, "p", WS_POPUP | WS_VISIBLE, 0, 0, 200, 40, nullptr, nullptr));
    CScrollBar bar;
    ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE | SBS_HORZ, CRect(0, 0, 200, 15), &parent, 3));
    // The range 0 to 5 holds six units and the page is 6, so the last position is 5 - 6 + 1 = 0
    // and nothing can scroll.
    SCROLLINFO full{sizeof full, SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL, 0, 5, 6, 0, 0};
    bar.SetScrollInfo(&full);
    EXPECT_FALSE(bar.IsWindowEnabled());
    SCROLLINFO room = full;
    room.nMax = 6;  // one unit more than a page
    bar.SetScrollInfo(&room);
    EXPECT_TRUE(bar.IsWindowEnabled());
    // The range is still 0 to 5, so the missing flag is the one difference from the first call.
    full.fMask &= ~SIF_DISABLENOSCROLL;
    bar.SetScrollInfo(&full);
    EXPECT_TRUE(bar.IsWindowEnabled());
}

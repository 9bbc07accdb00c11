// The message queue of each thread. A message sent to a window of the calling thread runs its
// window procedure at once; one sent to a window of another thread waits in that thread's queue
// and the sender blocks until the owner has handled it (meanwhile the sender still answers
// messages sent to it, so two threads sending to each other do not deadlock). Posted messages are
// queued; WM_PAINT is produced when the queue is empty and a window of the thread is invalid.
// The Qt GUI thread's queue is pumped by the Qt event loop: every change wakes it with one event.
#include "window_state.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QThread>

#include <atomic>
#include <chrono>

// Qt hands a posted event to the GUI thread under its own futex-based lock, which ThreadSanitizer
// cannot see; in a sanitized build the hand-over is announced to it explicitly.
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
// Both macros take the address of wakePending as the common token: wakeThread releases on it just
// before posting the event, and Pump::event acquires on it first thing.
#define KT_HANDOFF_RELEASE(p) __tsan_release(p)
#define KT_HANDOFF_ACQUIRE(p) __tsan_acquire(p)
#else
#define KT_HANDOFF_RELEASE(p) ((void)(p))
#define KT_HANDOFF_ACQUIRE(p) ((void)(p))
#endif
#include <strings.h>

namespace kt::win32ui {
namespace {

// Guarded by stateMutex. Entries are never removed and a std::map does not move its nodes, so a
// reference to a queue stays valid while the lock is dropped and other threads add theirs.
std::map<DWORD, ThreadQueue>& queues() {
    static std::map<DWORD, ThreadQueue> q;
    return q;
}

std::atomic<DWORD> gGuiThread{0};
// True while a wake event is on its way to the pump, so a burst of posts costs one Qt event.
std::atomic<bool> wakePending{false};
// Above zero while GetMessageA waits inside Qt's event loop; pumpMessages then leaves posted
// messages for that loop.
thread_local int getMessageDepth = 0;
// Counts nested handling of messages sent from other threads. A direct call within one thread does
// not raise it, which is how InSendMessage tells the two apart.
thread_local int inSendMessage = 0;

class Pump : public QObject {
public:
    bool event(QEvent* e) override {
        KT_HANDOFF_ACQUIRE(&wakePending);
        if (e->type() != QEvent::User) return QObject::event(e);
        // Cleared before pumping: a message that arrives during the pump then posts a fresh event.
        // Cleared afterwards, that wake could be lost and the message would sit in the queue.
        wakePending = false;
        pumpMessages();
        return true;
    }
};
Pump* gPump = nullptr;

// A window handle of -1 selects only messages without a window, null selects all, and another
// handle must match exactly. The range is inclusive, and 0 with 0 means no range.
bool matches(const MSG& m, HWND hwnd, UINT lo, UINT hi) {
    if (hwnd == reinterpret_cast<HWND>(-1)) {
        if (m.hwnd) return false;
    } else if (hwnd && m.hwnd != hwnd) {
        return false;
    }
    return (lo == 0 && hi == 0) || (m.message >= lo && m.message <= hi);
}

// The steady clock cut to 32 bits, so the value wraps after about 49.7 days; compare times by
// unsigned difference.
DWORD nowMs() {
    using namespace std::chrono;
    return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

ThreadQueue& queueOf(DWORD thread) {
    auto& q = queues()[thread];
    q.thread = thread;
    return q;
}

DWORD guiThread() { return gGuiThread; }

// Call this on the GUI thread: the calling thread is recorded as such, and Qt delivers events to
// the thread that created the object. Later calls do nothing.
void installPump() {
    if (gPump) return;
    gGuiThread = GetCurrentThreadId();
    gPump = new Pump;
}

// The condition variable wakes a thread blocked in this file's waits; the GUI thread may instead
// be asleep in Qt's event loop, so it also gets an event.
void wakeThread(DWORD thread) {
    {
        StateLock lock(stateMutex);
        queueOf(thread).changed.notify_all();
    }
    if (thread == gGuiThread && gPump && !wakePending.exchange(true)) {
        auto* wake = new QEvent(QEvent::User);
        KT_HANDOFF_RELEASE(&wakePending);
        QCoreApplication::postEvent(gPump, wake);
    }
}

// Handles waiting sent messages in order until none is left. Each is taken off the queue under the
// lock but run without it, because the window procedure may send, post or wait itself.
void processSentMessages(DWORD thread) {
    for (;;) {
        std::shared_ptr<SentMessage> sm;
        WNDPROC proc = nullptr;
        {
            StateLock lock(stateMutex);
            auto& q = queueOf(thread);
            if (q.sent.empty()) return;
            sm = q.sent.front();
            q.sent.pop_front();
            if (Window* w = findWindow(sm->hwnd)) proc = w->proc;
        }
        LRESULT r = 0;
        // Run here on the owning thread, UpdateWindow takes its same-thread path and paints
        // directly.
        if (sm->message == kUpdateNowMessage) {
            r = UpdateWindow(sm->hwnd);
        } else if (proc || IsWindow(sm->hwnd)) {
            ++inSendMessage;
            r = CallWindowProcA(proc, sm->hwnd, sm->message, sm->wParam, sm->lParam);
            --inSendMessage;
        }
        // Reached even when the window has gone, with result 0; otherwise the sender would block
        // for ever. The sender waits on its own queue's condition, so that is the one notified.
        StateLock lock(stateMutex);
        sm->result = r;
        sm->done = true;
        queueOf(sm->sender).changed.notify_all();
    }
}

// Call it on the GUI thread: the queue looked at is the GUI thread's, but the final peek for
// WM_PAINT works on the calling thread. That peek can also run sent messages, hence the unlock
// before it.
bool messagesPending() {
    StateLock lock(stateMutex);
    auto& q = queueOf(gGuiThread);
    if (!q.posted.empty() || !q.sent.empty()) return true;
    MSG m;
    lock.unlock();
    return PeekMessageA(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE) != 0;
}

void pumpMessages() {
    const DWORD self = GetCurrentThreadId();
    processSentMessages(self);
    if (getMessageDepth > 0) return;  // a GetMessage loop on this thread takes the messages
    MSG m;
    int n = 0;
    // The limit gives Qt's own events a turn when messages keep producing messages. After 2000 the
    // thread wakes itself, so the rest is handled in a later event.
    while (n < 2000 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            QCoreApplication::exit(static_cast<int>(m.wParam));
            return;
        }
        TranslateMessage(&m);
        DispatchMessageA(&m);
        ++n;
    }
    if (n == 2000) wakeThread(self);
}

}  // namespace kt::win32ui

using namespace kt::win32ui;

LRESULT WINAPI CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hwnd, msg, wParam, lParam) : DefWindowProcA(hwnd, msg, wParam, lParam);
}

LRESULT WINAPI SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    const DWORD self = GetCurrentThreadId();
    StateLock lock(stateMutex);
    Window* w = findWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (w->thread == self) {
        // The procedure is copied out and the lock dropped first, since the handler may run for
        // long or destroy the window.
        WNDPROC proc = w->proc;
        lock.unlock();
        return CallWindowProcA(proc, hwnd, msg, wParam, lParam);
    }
    // Shared ownership keeps the record alive for both the waiting sender and the thread that
    // handles it.
    auto sm = std::make_shared<SentMessage>(SentMessage{hwnd, msg, wParam, lParam, 0, false, self});
    const DWORD owner = w->thread;
    queueOf(owner).sent.push_back(sm);
    lock.unlock();
    wakeThread(owner);
    lock.lock();
    auto& mine = queueOf(self);
    // Both conditions are tested under the lock that the owner holds when setting done, so a
    // notification cannot slip in between test and wait.
    while (!sm->done) {
        if (!mine.sent.empty()) {
            lock.unlock();
            processSentMessages(self);
            lock.lock();
            continue;
        }
        mine.changed.wait(lock);
    }
    return sm->result;
}

BOOL WINAPI InSendMessage() { return inSendMessage > 0; }

// A message ends the wait but is not handled here; the caller must fetch it. The result is then
// one past the handles: with two handles it is WAIT_OBJECT_0 + 2. An ended handle is reported
// ahead of a message.
DWORD WINAPI MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms, DWORD wakeMask) {
    using namespace std::chrono;
    // How often the handles are looked at again while no message arrives.
    constexpr auto kRecheck = microseconds(100);
    const DWORD self = GetCurrentThreadId();
    const auto deadline = steady_clock::now() + milliseconds(ms);
    for (;;) {
        if (count != 0) {
            const DWORD ended = WaitForMultipleObjects(count, handles, waitAll, 0);
            if (ended != WAIT_TIMEOUT) return ended;
        }
        StateLock lock(stateMutex);
        auto& q = queueOf(self);
        const bool sent = (wakeMask & QS_SENDMESSAGE) != 0 && !q.sent.empty();
        const bool posted = (wakeMask & QS_POSTMESSAGE) != 0 && !q.posted.empty();
        if (sent || posted) return WAIT_OBJECT_0 + count;
        if (ms != INFINITE && steady_clock::now() >= deadline) return WAIT_TIMEOUT;
        // A handle that becomes signalled does not notify this condition, so the wait is kept
        // short and the handles are polled again.
        q.changed.wait_for(lock, kRecheck);
    }
}

BOOL WINAPI PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!hwnd) return PostThreadMessageA(GetCurrentThreadId(), msg, wParam, lParam);
    DWORD owner;
    {
        StateLock lock(stateMutex);
        Window* w = findWindow(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        owner = w->thread;
        POINT pt{0, 0};
        queueOf(owner).posted.push_back(MSG{hwnd, msg, wParam, lParam, nowMs(), pt});
    }
    wakeThread(owner);
    return TRUE;
}

BOOL WINAPI PostThreadMessageA(DWORD thread, UINT msg, WPARAM wParam, LPARAM lParam) {
    {
        StateLock lock(stateMutex);
        queueOf(thread).posted.push_back(MSG{nullptr, msg, wParam, lParam, nowMs(), POINT{0, 0}});
    }
    wakeThread(thread);
    return TRUE;
}

void WINAPI PostQuitMessage(int code) {
    const DWORD self = GetCurrentThreadId();
    {
        StateLock lock(stateMutex);
        auto& q = queueOf(self);
        // Kept as a flag and not queued, so messages already posted are delivered before WM_QUIT.
        q.quit = true;
        q.quitCode = code;
    }
    wakeThread(self);
}

// Looks in a fixed order: sent messages are run, then the first matching posted message, then
// quit, then paint. Window procedures can therefore run inside a mere peek, even with PM_NOREMOVE.
BOOL WINAPI PeekMessageA(LPMSG out, HWND hwnd, UINT lo, UINT hi, UINT remove) {
    const DWORD self = GetCurrentThreadId();
    processSentMessages(self);
    StateLock lock(stateMutex);
    auto& q = queueOf(self);
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
        if (!matches(*it, hwnd, lo, hi)) continue;
        if (out) *out = *it;
        if (remove & PM_REMOVE) q.posted.erase(it);
        return TRUE;
    }
    if (q.quit && (lo == 0 && hi == 0)) {
        if (out) *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, nowMs(), POINT{0, 0}};
        if (remove & PM_REMOVE) q.quit = false;
        return TRUE;
    }
    // WM_PAINT is made up on the spot and PM_REMOVE takes nothing away: it comes back on each peek
    // until the window is validated, so a loop must dispatch it.
    if ((lo == 0 && hi == 0) || (WM_PAINT >= lo && WM_PAINT <= hi)) {
        // Paint windows of this thread that need it, a parent before its children.
        if (HWND best = firstInvalidWindow(self, hwnd)) {
            if (out) *out = MSG{best, WM_PAINT, 0, 0, nowMs(), POINT{0, 0}};
            return TRUE;
        }
    }
    return FALSE;
}

BOOL WINAPI GetMessageA(LPMSG out, HWND hwnd, UINT lo, UINT hi) {
    const DWORD self = GetCurrentThreadId();
    for (;;) {
        if (PeekMessageA(out, hwnd, lo, hi, PM_REMOVE)) return out->message != WM_QUIT;
        if (self == gGuiThread) {
            // Raised only around the wait, so the pump still answers sent messages there but
            // leaves posted ones to the next PeekMessageA above.
            ++getMessageDepth;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            --getMessageDepth;
        } else {
            StateLock lock(stateMutex);
            auto& q = queueOf(self);
            // Tested again under the lock, because a message may have arrived since the peek.
            if (q.posted.empty() && q.sent.empty() && !q.quit) q.changed.wait(lock);
        }
    }
}

BOOL WINAPI TranslateMessage(const MSG*) { return FALSE; }

LRESULT WINAPI DispatchMessageA(const MSG* m) {
    if (!m) return 0;
    // A timer message with a callback in lParam goes straight to it and bypasses the window
    // procedure.
    if (m->message == WM_TIMER && m->lParam) {
        reinterpret_cast<TIMERPROC>(m->lParam)(m->hwnd, WM_TIMER, m->wParam, m->time);
        return 0;
    }
    if (m->message == WM_PAINT) {
        // Goes through dispatchPaint so that a procedure which never calls BeginPaint still has
        // its region cleared.
        dispatchPaint(m->hwnd);
        return 0;
    }
    WNDPROC proc;
    {
        StateLock lock(stateMutex);
        Window* w = findWindow(m->hwnd);
        if (!w) return 0;
        proc = w->proc;
    }
    return CallWindowProcA(proc, m->hwnd, m->message, m->wParam, m->lParam);
}

// Names differing only in case share one id. Ids count up from 0xC000 in order of first use, so
// the second new name gets 0xC001; entries must never be removed, or the size would give an id
// twice.
UINT WINAPI RegisterWindowMessageA(LPCSTR name) {
    static std::map<std::string, UINT> names;
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string key = name;
    for (auto& c : key) c = static_cast<char>(::tolower(static_cast<unsigned char>(c)));
    StateLock lock(stateMutex);
    auto it = names.find(key);
    if (it != names.end()) return it->second;
    UINT id = 0xC000 + static_cast<UINT>(names.size());
    names[key] = id;
    return id;
}

DWORD WINAPI GetWindowThreadProcessId(HWND hwnd, LPDWORD pid) {
    StateLock lock(stateMutex);
    Window* w = findWindow(hwnd);
    if (!w) return 0;
    if (pid) *pid = 1;
    return w->thread;
}

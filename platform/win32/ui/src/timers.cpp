// SetTimer/KillTimer: a Qt timer on the GUI thread posts WM_TIMER; like Windows, a window never
// has more than one WM_TIMER per timer waiting in its queue.
#include "window_state.h"

#include <QTimer>

namespace {
// Runs Win32 timers on Qt ones: a successful SetTimer adds an entry owning a QTimer, whose ticks
// post WM_TIMER unless one for the same window and id still waits. KillTimer removes one entry and
// killTimersOf those of a whole window; deleting the QTimer stops its ticks but leaves messages
// already posted.
struct TimerEntry {
    HWND hwnd;
    UINT_PTR id;
    TIMERPROC proc;
    QTimer* timer;
};
std::vector<TimerEntry>& timers() {
    static std::vector<TimerEntry> t;
    return t;
}
UINT_PTR nextThreadTimer = 1;

bool alreadyQueued(const TimerEntry& e) {
    using namespace kt::win32ui;
    StateLock lock(stateMutex);
    for (auto& m : queueOf(GetCurrentThreadId()).posted)
        if (m.message == WM_TIMER && m.hwnd == e.hwnd && m.wParam == e.id) return true;
    return false;
}
}  // namespace

namespace kt::win32ui {
void killTimersOf(HWND hwnd) {
    auto& t = timers();
    for (auto it = t.begin(); it != t.end();) {
        if (it->hwnd == hwnd) {
            delete it->timer;
            it = t.erase(it);
        } else {
            ++it;
        }
    }
}
}  // namespace kt::win32ui

UINT_PTR WINAPI SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    if ((hwnd && !IsWindow(hwnd)) || !kt::win32ui::isGuiThread()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Without a window the caller's id is ignored and a fresh one is returned, which KillTimer
    // then needs.
    if (!hwnd) id = nextThreadTimer++;
    // Setting an existing timer again replaces it, so a window and id pair has one entry at most.
    KillTimer(hwnd, id);
    auto* timer = new QTimer;
    timer->setInterval(static_cast<int>(std::max<UINT>(elapse, 10)));
    TimerEntry entry{hwnd, id, proc, timer};
    // The entry is captured by value, because the vector moves its elements as it grows and
    // shrinks.
    QObject::connect(timer, &QTimer::timeout, [entry] {
        if (alreadyQueued(entry)) return;
        if (entry.hwnd) PostMessageA(entry.hwnd, WM_TIMER, entry.id, reinterpret_cast<LPARAM>(entry.proc));
        else PostThreadMessageA(GetCurrentThreadId(), WM_TIMER, entry.id, reinterpret_cast<LPARAM>(entry.proc));
    });
    timer->start();
    timers().push_back(entry);
    return hwnd ? id : entry.id;
}

BOOL WINAPI KillTimer(HWND hwnd, UINT_PTR id) {
    auto& t = timers();
    for (auto it = t.begin(); it != t.end(); ++it) {
        if (it->hwnd == hwnd && it->id == id) {
            delete it->timer;
            t.erase(it);
            return TRUE;
        }
    }
    return FALSE;
}

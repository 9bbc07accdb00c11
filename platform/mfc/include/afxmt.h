// Synchronisation objects of the class library.
#pragma once

#include "afxwin.h"

#include <chrono>
#include <mutex>

// An unnamed mutex owned by one thread at a time; the owner may lock it again (as on Windows).
class CMutex {
public:
    explicit CMutex(BOOL initiallyOwn = FALSE, LPCSTR name = nullptr) {
        (void)name;
        if (initiallyOwn) mutex_.lock();
    }
    BOOL Lock(DWORD timeout = INFINITE) {
        if (timeout == INFINITE) {
            mutex_.lock();
            return TRUE;
        }
        if (timeout == 0) return mutex_.try_lock() ? TRUE : FALSE;
        return mutex_.try_lock_for(std::chrono::milliseconds(timeout)) ? TRUE : FALSE;
    }
    BOOL Unlock() {
        mutex_.unlock();
        return TRUE;
    }

private:
    std::recursive_timed_mutex mutex_;
};

class CSingleLock {
public:
    explicit CSingleLock(CMutex* mutex, BOOL initialLock = FALSE) : mutex_(mutex) {
        if (initialLock) Lock();
    }
    ~CSingleLock() { Unlock(); }
    BOOL Lock(DWORD timeout = INFINITE) {
        locked_ = mutex_ && mutex_->Lock(timeout);
        return locked_;
    }
    BOOL Unlock() {
        if (!locked_) return FALSE;
        locked_ = false;
        return mutex_->Unlock();
    }
    BOOL IsLocked() const { return locked_; }

private:
    CMutex* mutex_;
    bool locked_ = false;
};

// std::mutex and std::condition_variable for GoogleTest under the mingw
// compilers' win32 thread model, which has neither (the project builds with
// that model so that nothing pulls in winpthread). GoogleTest uses them only
// in its Notification; the test hosts run on one thread. Force-included into
// GoogleTest and the Windows test hosts only.
#pragma once

#include <mutex>

#if !defined(_GLIBCXX_HAS_GTHREADS)
#include <windows.h>

namespace std {

class mutex {
public:
    mutex() { InitializeSRWLock(&lock_); }
    mutex(const mutex&) = delete;
    mutex& operator=(const mutex&) = delete;
    void lock() { AcquireSRWLockExclusive(&lock_); }
    void unlock() { ReleaseSRWLockExclusive(&lock_); }
    bool try_lock() { return TryAcquireSRWLockExclusive(&lock_); }
    SRWLOCK* native() { return &lock_; }

private:
    SRWLOCK lock_;
};

class condition_variable {
public:
    condition_variable() { InitializeConditionVariable(&cv_); }
    condition_variable(const condition_variable&) = delete;
    condition_variable& operator=(const condition_variable&) = delete;
    void notify_one() { WakeConditionVariable(&cv_); }
    void notify_all() { WakeAllConditionVariable(&cv_); }
    void wait(unique_lock<mutex>& held) { SleepConditionVariableSRW(&cv_, held.mutex()->native(), INFINITE, 0); }
    template <class Predicate>
    void wait(unique_lock<mutex>& held, Predicate done)
    {
        while (!done()) wait(held);
    }

private:
    CONDITION_VARIABLE cv_;
};

}  // namespace std
#endif

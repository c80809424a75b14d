// Native stand-in for the semaphores of core/osys_win32.h (EVENTSEM, MUTEXSEM), so that the pure classes
// that lock (the ring buffer) build and run under the sanitizers. Same behaviour: a manual-reset event and a
// mutex its owner may take again.
#include "core/osys_win32.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {
struct EVENT {
    std::mutex Lock;
    std::condition_variable Changed;
    bool Set = false;
};
} // namespace

EVENTSEM::EVENTSEM(bool initiallyset)
{
    EVENT* e = new EVENT;
    e->Set = initiallyset;
    hev = e;
}

EVENTSEM::~EVENTSEM() { delete static_cast<EVENT*>(hev); }

bool EVENTSEM::Set()
{
    EVENT* e = static_cast<EVENT*>(hev);
    std::lock_guard<std::mutex> guard(e->Lock);
    e->Set = true;
    e->Changed.notify_all();
    return true;
}

bool EVENTSEM::Reset()
{
    EVENT* e = static_cast<EVENT*>(hev);
    std::lock_guard<std::mutex> guard(e->Lock);
    e->Set = false;
    return true;
}

bool EVENTSEM::Wait(long timeout)
{
    EVENT* e = static_cast<EVENT*>(hev);
    std::unique_lock<std::mutex> lock(e->Lock);
    if (timeout < 0) {
        e->Changed.wait(lock, [e] { return e->Set; });
        return true;
    }
    return e->Changed.wait_for(lock, std::chrono::milliseconds(timeout), [e] { return e->Set; });
}

MUTEXSEM::MUTEXSEM(bool initiallyowned, const char* name)
{
    std::recursive_timed_mutex* m = new std::recursive_timed_mutex;
    if (initiallyowned)
        m->lock();
    hmux = m;
}

MUTEXSEM::~MUTEXSEM() { delete static_cast<std::recursive_timed_mutex*>(hmux); }

bool MUTEXSEM::Obtain(long timeout)
{
    std::recursive_timed_mutex* m = static_cast<std::recursive_timed_mutex*>(hmux);
    if (timeout < 0) {
        m->lock();
        return true;
    }
    return m->try_lock_for(std::chrono::milliseconds(timeout));
}

bool MUTEXSEM::Release()
{
    static_cast<std::recursive_timed_mutex*>(hmux)->unlock();
    return true;
}

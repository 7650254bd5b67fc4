/*
 * Reads local time, UTC and a monotonic tick count from the system clocks, and lets a caller pin
 * local time and ticks independently. The pinned local time sits behind a mutex because it is a
 * whole struct; the pinned tick uses two atomics. GetSystemTime and Sleep ignore both pins.
 */
#include "platform/clock/clock.h"

#include <atomic>
#include <ctime>
#include <mutex>
#include <optional>
#include <thread>

namespace {

std::mutex g_fixedMutex;
std::optional<SYSTEMTIME> g_fixedLocal;
std::atomic<bool> g_tickFixed{false};
std::atomic<ULONGLONG> g_fixedTick{0};

SYSTEMTIME FromTm(const std::tm& tm, long nanoseconds) {
    SYSTEMTIME t{};
    // std::tm counts years from 1900 and months from 0: tm_year 100 with tm_mon 0 becomes year
    // 2000, month 1.
    t.wYear = static_cast<WORD>(tm.tm_year + 1900);
    t.wMonth = static_cast<WORD>(tm.tm_mon + 1);
    t.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    t.wDay = static_cast<WORD>(tm.tm_mday);
    t.wHour = static_cast<WORD>(tm.tm_hour);
    t.wMinute = static_cast<WORD>(tm.tm_min);
    t.wSecond = static_cast<WORD>(tm.tm_sec);
    // Division truncates, so 999999999 ns gives 999 and never 1000.
    t.wMilliseconds = static_cast<WORD>(nanoseconds / 1000000);
    return t;
}

}  // namespace

void GetLocalTime(LPSYSTEMTIME time) {
    if (time == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(g_fixedMutex);
        if (g_fixedLocal) {
            *time = *g_fixedLocal;
            return;
        }
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm tm{};
    localtime_r(&now.tv_sec, &tm);
    *time = FromTm(tm, now.tv_nsec);
}

void GetSystemTime(LPSYSTEMTIME time) {
    if (time == nullptr) return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm tm{};
    gmtime_r(&now.tv_sec, &tm);
    *time = FromTm(tm, now.tv_nsec);
}

ULONGLONG GetTickCount64(void) {
    // Pairs with the release store in QxClockFixTickCount: whoever sees the flag also sees the
    // tick stored before it.
    if (g_tickFixed.load(std::memory_order_acquire)) return g_fixedTick.load();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<ULONGLONG>(now.tv_sec) * 1000u +
           static_cast<ULONGLONG>(now.tv_nsec) / 1000000u;
}

DWORD GetTickCount(void) {
    // Keeps the low 32 bits, of a pinned tick too: 4294967301 gives 5.
    return static_cast<DWORD>(GetTickCount64());
}

void Sleep(DWORD milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void QxClockFixLocalTime(const SYSTEMTIME* time) {
    std::lock_guard<std::mutex> lock(g_fixedMutex);
    if (time)
        g_fixedLocal = *time;
    else
        g_fixedLocal.reset();
}

void QxClockFixTickCount(ULONGLONG tick) {
    // The value goes in before the flag; the other way round, a reader could return a stale tick.
    g_fixedTick.store(tick);
    g_tickFixed.store(true, std::memory_order_release);
}

void QxClockReleaseTickCount(void) {
    g_tickFixed.store(false, std::memory_order_release);
}

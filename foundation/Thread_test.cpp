/*
 * Tests the thread wrapper and the sync helpers through a Thread subclass that runs a lambda: a
 * thread starts suspended and reports Run's result as its exit code, a waiter serving messages
 * answers a worker's SendMessageW, auto and manual events reset differently, a wait on a bad
 * handle raises, and ScopedLock releases its section.
 */
#include "Exception.h"
#include "Sync.h"
#include "Thread.h"

#include <gtest/gtest.h>

#include <functional>

using namespace QOR40Lib::System;

namespace {

class FunctionThread : public Thread {
public:
    explicit FunctionThread(std::function<DWORD()> body) : body_(std::move(body)) {}
    DWORD Run() override { return body_(); }

private:
    std::function<DWORD()> body_;
};

TEST(ThreadTest, StartsSuspendedAndReportsItsExitCode) {
    SyncEvent ran;
    ran.CreateManualEvent(nullptr, false);
    FunctionThread t([&] {
        ran.SignalEvent();
        return 42u;
    });
    t.Create();
    // The event stays unsignalled for 100 ms only because the thread is still suspended.
    EXPECT_FALSE(ran.Wait(100)) << "the thread must not run before Resume";
    EXPECT_FALSE(t.WaitForExit(0));
    t.Resume();
    EXPECT_TRUE(t.WaitForExit(10000));
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(t.Handle(), &code));
    EXPECT_EQ(code, 42u);
}

LRESULT CALLBACK AnswerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_APP) return static_cast<LRESULT>(wp * 2);
    return DefWindowProcW(hwnd, msg, wp, lp);
}

TEST(ThreadTest, WaitServingMessagesLetsAWorkerSendToTheWaitingWindow) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = AnswerProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ZorvexThreadTestWindow";
    RegisterClassW(&wc);
    // A message-only window owned by the test thread, so a SendMessageW from the worker blocks
    // until this thread handles it.
    HWND window = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);

    LRESULT answer = 0;
    FunctionThread worker([&] {
        // AnswerProc doubles the parameter: 21 comes back as 42.
        answer = SendMessageW(window, WM_APP, 21, 0);
        return 0u;
    });
    worker.Create();
    worker.Resume();
    // A plain WaitForExit here would deadlock: the worker waits for this thread to answer.
    worker.WaitForExitServingMessages(5000);
    EXPECT_EQ(answer, 42);
    DestroyWindow(window);
}

TEST(SyncTest, AutoEventResetsAfterOneWaitAndManualEventStaysSignalled) {
    SyncEvent autoEvent, manualEvent;
    autoEvent.CreateAutoEvent(nullptr, true);
    manualEvent.CreateManualEvent(nullptr, true);
    EXPECT_TRUE(autoEvent.Wait(0));
    // The first wait consumed the auto event's signal.
    EXPECT_FALSE(autoEvent.Wait(0));
    EXPECT_TRUE(manualEvent.Wait(0));
    EXPECT_TRUE(manualEvent.Wait(0));
    manualEvent.ResetEvent();
    EXPECT_FALSE(manualEvent.Wait(0));
}

TEST(SyncTest, WaitOnAnInvalidHandleRaises) {
    try {
        Sync::WaitForSingleObject(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x1230)), 0);
        FAIL();
    } catch (ObjectPtr<Win32Exception>& e) {
        EXPECT_EQ(e->Message().substr(0, 34), L"Sync::WaitForSingleObject failed. ");
        EXPECT_EQ(e->Module(), 0);
    }
}

TEST(SyncTest, ScopedLockLeavesOnDestructionAndAfterExplicitUnlock) {
    CriticalSection cs;
    {
        // Unlock and then Lock leave the section held, so only the destructor at the closing brace
        // can release it; without that release the thread below would block in its ScopedLock and
        // done would time out.
        ScopedLock lock(cs);
        lock.Unlock();
        lock.Lock();
    }
    SyncEvent done;
    done.CreateManualEvent(nullptr, false);
    FunctionThread other([&] {
        ScopedLock lock(cs);
        done.SignalEvent();
        return 0u;
    });
    other.Create();
    other.Resume();
    EXPECT_TRUE(done.Wait(5000)) << "the lock was released";
    other.WaitForExit(5000);
}

}  // namespace

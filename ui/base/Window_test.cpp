/*
 * Tests the window base against real windows. A recording subclass logs each message it receives,
 * so the tests can check that dispatch starts at WM_NCCREATE and that an override's return value
 * reaches SendMessageW. They also check that destruction ends with WM_NCDESTROY, a null handle and
 * OnFinalMessage, and that a failed creation raises with the caller's text.
 */
#include "Window.h"

#include "Exception.h"

#include <gtest/gtest.h>

#include <vector>

namespace QOR40Lib::Ui {
namespace {

constexpr wchar_t kClass[] = L"ZorvexWindowTestClass";

class RecordingWindow : public Window {
public:
    std::vector<UINT> seen;
    bool finalCalled = false;

protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        seen.push_back(message);
        // A distinct value proves SendMessageW's result comes from the override rather than
        // DefWindowProcW, which returns 0 for WM_APP.
        if (message == WM_APP) return 42;
        return Window::HandleMessage(message, wParam, lParam);
    }
    void OnFinalMessage() override { finalCalled = true; }
};

TEST(Window, DispatchesToItsObjectFromCreationToFinalMessage) {
    Window::RegisterClass(kClass, nullptr);
    Window::RegisterClass(kClass, nullptr);  // a second registration is accepted
    RecordingWindow w;
    w.Create(0, kClass, L"t", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, L"create failed.");
    ASSERT_NE(w.Handle(), nullptr);
    EXPECT_EQ(Window::FromHandle(w.Handle()), &w);
    EXPECT_EQ(SendMessageW(w.Handle(), WM_APP, 0, 0), 42);
    ASSERT_FALSE(w.seen.empty());
    EXPECT_EQ(w.seen.front(), static_cast<UINT>(WM_NCCREATE));

    HWND hwnd = w.Handle();
    // Destroy completes before returning, so every check below sees the state after WM_NCDESTROY.
    w.Destroy();
    EXPECT_EQ(w.Handle(), nullptr);
    EXPECT_TRUE(w.finalCalled);
    EXPECT_EQ(w.seen.back(), static_cast<UINT>(WM_NCDESTROY));
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST(Window, CreateFailureRaisesTheGivenText) {
    RecordingWindow w;
    try {
        // The class name is never registered, so CreateWindowExW fails before any message reaches
        // the object.
        w.Create(0, L"NoSuchClassRegistered", L"t", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr,
                 nullptr, L"Main window creation failed.");
        FAIL() << "no exception";
    } catch (const System::RootExceptionPtr& e) {
        EXPECT_NE(e.GetException()->Text().find(L"Main window creation failed."), std::wstring::npos);
    }
    EXPECT_EQ(w.Handle(), nullptr);
}

}  // namespace
}  // namespace QOR40Lib::Ui

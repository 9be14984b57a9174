// An accessible object (IAccessible) for a window that the program draws itself, or whose
// standard object lacks a name, so that screen readers and other accessibility clients learn
// its name, role, state and place, and those of the parts it draws.
//
// The window answers WM_GETOBJECT for its client area (OBJID_CLIENT) through an
// AccessibleHost. The object asks an AccessibleSource for each property; what the source leaves
// open (std::nullopt) the window's standard object answers (CreateStdAccessibleObject), as it
// does parent, navigation out of the window, selection and help. A source that reports its own
// children (ChildCount) owns children 1 to N, simple elements without objects of their own;
// otherwise the children are the standard object's.
//
// Lifetime: a client may keep the object after the window is gone. The host disconnects it
// when the window's object ends; every call then answers RPC_E_DISCONNECTED.
//
// Main thread of the window only: the object is handed out through LresultFromObject, so a
// client in another process reaches it on this thread.
#pragma once

#include "UniqueCom.h"

#include <windows.h>
#include <oleacc.h>

#include <functional>
#include <optional>
#include <string>

namespace QOR40Lib::Ui {

// What the object reports. `child` is 0 (CHILDID_SELF) for the object itself, else 1 to N.
class AccessibleSource {
public:
    virtual ~AccessibleSource() = default;
    // The number of own children; nullopt: the standard object's children.
    virtual std::optional<long> AccessibleChildCount() { return std::nullopt; }
    virtual std::optional<std::wstring> AccessibleName(long child) = 0;
    virtual std::optional<long> AccessibleRole(long child) = 0;
    virtual std::optional<long> AccessibleState(long) { return std::nullopt; }
    virtual std::optional<std::wstring> AccessibleValue(long) { return std::nullopt; }
    virtual std::optional<std::wstring> AccessibleShortcut(long) { return std::nullopt; }
    virtual std::optional<std::wstring> AccessibleDefaultAction(long) { return std::nullopt; }
    // Carries out the default action; false when the element has none.
    virtual bool AccessibleDoDefaultAction(long) { return false; }
    // The element's rectangle on the screen; nullopt: the standard object's.
    virtual std::optional<RECT> AccessibleLocation(long) { return std::nullopt; }
    // With own children: the child that has the keyboard focus (0 the object itself), or
    // nullopt for none.
    virtual std::optional<long> AccessibleFocus() { return std::nullopt; }
};

// A control the program names (the caption it paints beside a list, the text of the status it
// paints) with its role; state and children come from the standard object unless given.
class AccessibleLabel final : public AccessibleSource {
public:
    using NameFn = std::function<std::wstring()>;
    using LocationFn = std::function<std::optional<RECT>()>;
    AccessibleLabel(NameFn name, long role, std::optional<long> state = std::nullopt, LocationFn location = {})
        : name_(std::move(name)), role_(role), state_(state), location_(std::move(location)) {}

    std::optional<std::wstring> AccessibleName(long child) override {
        if (child != CHILDID_SELF) return std::nullopt;
        return name_();
    }
    std::optional<long> AccessibleRole(long child) override {
        if (child != CHILDID_SELF) return std::nullopt;
        return role_;
    }
    std::optional<long> AccessibleState(long child) override {
        if (child != CHILDID_SELF) return std::nullopt;
        return state_;
    }
    std::optional<RECT> AccessibleLocation(long child) override {
        if (child != CHILDID_SELF || !location_) return std::nullopt;
        return location_();
    }

private:
    NameFn name_;
    long role_;
    std::optional<long> state_;
    LocationFn location_;
};

class AccessibleObject;

// Serves WM_GETOBJECT for one window with an AccessibleObject over `source` (both outlive the
// host's use; the host's destructor disconnects the object). Never throws.
class AccessibleHost {
public:
    AccessibleHost(HWND hwnd, AccessibleSource& source) : hwnd_(hwnd), source_(source) {}
    AccessibleHost(const AccessibleHost&) = delete;
    AccessibleHost& operator=(const AccessibleHost&) = delete;
    ~AccessibleHost();

    // The answer to WM_GETOBJECT for the client area; nullopt for other objects (the window's
    // procedure passes them on) or when no object could be made.
    std::optional<LRESULT> OnGetObject(WPARAM wParam, LPARAM lParam);
    // Tells listening clients that an element's name or state changed.
    void NotifyNameChange(long child = CHILDID_SELF) const;
    void NotifyStateChange(long child = CHILDID_SELF) const;

private:
    HWND hwnd_;
    AccessibleSource& source_;
    AccessibleObject* object_ = nullptr;  // one reference, held until the host ends
};

}  // namespace QOR40Lib::Ui

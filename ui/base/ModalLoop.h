// Parts of a window that run modal loops (tracked menus, message boxes) tell the window about
// them, so that the window knows when a message it handles arrived from inside such a loop.
#pragma once

namespace QOR40Lib::Ui {

class ModalLoopObserver {
public:
    virtual void ModalLoopBegins() = 0;
    virtual void ModalLoopEnds() = 0;

protected:
    ~ModalLoopObserver() = default;
};

// Brackets one modal loop; a null observer is allowed.
class ModalLoopScope {
public:
    explicit ModalLoopScope(ModalLoopObserver* observer) : observer_(observer) {
        if (observer_) observer_->ModalLoopBegins();
    }
    ~ModalLoopScope() {
        if (observer_) observer_->ModalLoopEnds();
    }
    ModalLoopScope(const ModalLoopScope&) = delete;
    ModalLoopScope& operator=(const ModalLoopScope&) = delete;

private:
    ModalLoopObserver* observer_;
};

}  // namespace QOR40Lib::Ui

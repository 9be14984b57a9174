// Reference-counted base of the library's classes and its intrusive smart pointer.
//
// The count is changed only with interlocked operations, so objects may be handed between
// threads. An object whose counted flag is 0 (static or automatic lifetime) ignores AddRef and
// Release. When the last reference goes, FinalRelease runs once before the object is deleted.
#pragma once

#include <windows.h>

#include <string>
#include <utility>

namespace QOR40Lib::System {

class Object {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    // Called once when the count reaches 0, before destruction.
    virtual void FinalRelease() {}

    virtual void AddRef() {
        if (counted_) InterlockedIncrement(&refCount_);
    }

    virtual void Release() {
        if (counted_ && InterlockedDecrement(&refCount_) == 0) {
            FinalRelease();
            delete this;
        }
    }

    // Describes the object for messages and debugging.
    virtual std::wstring Text() const = 0;

    LONG RefCount() const { return refCount_; }

protected:
    // For objects that live outside the heap: AddRef and Release then do nothing.
    void SetUncounted() { counted_ = 0; }

private:
    volatile LONG refCount_ = 0;
    BYTE counted_ = 1;
};

// Holding a non-null pointer means holding one reference.
template <class T>
class ObjectPtr {
public:
    ObjectPtr() = default;
    ObjectPtr(T* p) : p_(p) {  // NOLINT: implicit from a raw pointer takes a reference
        if (p_) p_->AddRef();
    }
    ObjectPtr(const ObjectPtr& o) : ObjectPtr(o.p_) {}
    ObjectPtr(ObjectPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U>
    ObjectPtr(const ObjectPtr<U>& o) : ObjectPtr(o.Get()) {}
    ~ObjectPtr() { Reset(); }

    ObjectPtr& operator=(const ObjectPtr& o) {
        ObjectPtr(o).Swap(*this);
        return *this;
    }
    ObjectPtr& operator=(ObjectPtr&& o) noexcept {
        ObjectPtr(std::move(o)).Swap(*this);
        return *this;
    }
    ObjectPtr& operator=(T* p) {
        ObjectPtr(p).Swap(*this);
        return *this;
    }

    void Reset() {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }
    void Swap(ObjectPtr& o) noexcept { std::swap(p_, o.p_); }

    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    bool operator==(const ObjectPtr& o) const { return p_ == o.p_; }

private:
    T* p_ = nullptr;
};

}  // namespace QOR40Lib::System

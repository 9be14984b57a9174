// Move-only owners of COM objects and shell item identifiers: each releases what it holds
// once, never throws.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <utility>

namespace QOR40Lib::Ui {

// One reference to a COM interface.
template <class T>
class UniqueCom {
public:
    UniqueCom() = default;
    // Takes over a reference the caller owns.
    explicit UniqueCom(T* object) : object_(object) {}
    UniqueCom(const UniqueCom&) = delete;
    UniqueCom& operator=(const UniqueCom&) = delete;
    UniqueCom(UniqueCom&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    UniqueCom& operator=(UniqueCom&& other) noexcept {
        if (this != &other) Reset(std::exchange(other.object_, nullptr));
        return *this;
    }
    ~UniqueCom() { Reset(); }

    T* Get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // The address a creating call writes a new reference to; what was held is released first.
    T** Out() {
        Reset();
        return &object_;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }
    void Reset(T* object = nullptr) {
        if (object_) object_->Release();
        object_ = object;
    }
    // Another interface of the same object, or an empty holder.
    template <class U>
    UniqueCom<U> As(REFIID iid) const {
        UniqueCom<U> other;
        if (object_) object_->QueryInterface(iid, other.OutVoid());
        return other;
    }

private:
    T* object_ = nullptr;
};

// A shell item identifier list allocated by the shell (freed with CoTaskMemFree).
class UniqueIdList {
public:
    UniqueIdList() = default;
    explicit UniqueIdList(ITEMIDLIST* list) : list_(list) {}
    UniqueIdList(const UniqueIdList&) = delete;
    UniqueIdList& operator=(const UniqueIdList&) = delete;
    UniqueIdList(UniqueIdList&& other) noexcept : list_(std::exchange(other.list_, nullptr)) {}
    UniqueIdList& operator=(UniqueIdList&& other) noexcept {
        if (this != &other) Reset(std::exchange(other.list_, nullptr));
        return *this;
    }
    ~UniqueIdList() { Reset(); }

    ITEMIDLIST* Get() const { return list_; }
    explicit operator bool() const { return list_ != nullptr; }
    ITEMIDLIST** Out() {
        Reset();
        return &list_;
    }
    void Reset(ITEMIDLIST* list = nullptr) {
        if (list_) CoTaskMemFree(list_);
        list_ = list;
    }

private:
    ITEMIDLIST* list_ = nullptr;
};

}  // namespace QOR40Lib::Ui

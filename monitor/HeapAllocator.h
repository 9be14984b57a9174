// A standard-library allocator over a PrivateHeap, so that containers live in the heap of the
// object that owns them and are serialised by that object's lock.
#pragma once

#include "PrivateHeap.h"

#include <cstddef>

namespace QOR40Lib::Monitor {

template <class T>
class HeapAllocator {
public:
    using value_type = T;

    explicit HeapAllocator(PrivateHeap& heap) : heap_(&heap) {}
    template <class U>
    HeapAllocator(const HeapAllocator<U>& other) : heap_(other.Heap()) {}  // NOLINT: rebinding

    T* allocate(std::size_t n) { return static_cast<T*>(heap_->Allocate(n * sizeof(T))); }
    void deallocate(T* p, std::size_t) { heap_->Free(p); }

    PrivateHeap* Heap() const { return heap_; }

    template <class U>
    bool operator==(const HeapAllocator<U>& other) const {
        return heap_ == other.Heap();
    }

private:
    PrivateHeap* heap_;
};

}  // namespace QOR40Lib::Monitor

// A private, non-serialised Win32 heap owned for its whole life by one object. The owner
// serialises every use under its own lock; destroying the heap frees everything in it at once.
#pragma once

#include <windows.h>

#include <string_view>

namespace QOR40Lib::Monitor {

class PrivateHeap {
public:
    // Raises "HeapCreate failed." when the system refuses a new heap.
    PrivateHeap();
    PrivateHeap(const PrivateHeap&) = delete;
    PrivateHeap& operator=(const PrivateHeap&) = delete;
    ~PrivateHeap();

    // Throws std::bad_alloc when the heap is exhausted.
    void* Allocate(size_t bytes);
    void Free(void* block);
    // A zero-terminated copy of text, allocated from this heap.
    wchar_t* CopyString(std::wstring_view text);

private:
    HANDLE heap_;
};

}  // namespace QOR40Lib::Monitor

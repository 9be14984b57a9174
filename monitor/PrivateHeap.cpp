/*
 * Owns one Win32 heap created without serialisation: the constructor creates it or throws,
 * Allocate turns a failed allocation into std::bad_alloc, and the destructor releases every block
 * at once.
 */
#include "PrivateHeap.h"

#include "Exception.h"

#include <cstring>
#include <new>

namespace QOR40Lib::Monitor {

PrivateHeap::PrivateHeap()
    : heap_(System::ThrowIfFailed(HeapCreate(HEAP_NO_SERIALIZE, 0, 0), nullptr, L"HeapCreate failed.")) {}

PrivateHeap::~PrivateHeap() { HeapDestroy(heap_); }

void* PrivateHeap::Allocate(size_t bytes) {
    void* block = HeapAlloc(heap_, HEAP_NO_SERIALIZE, bytes);
    if (!block) throw std::bad_alloc();
    return block;
}

void PrivateHeap::Free(void* block) {
    if (block) HeapFree(heap_, HEAP_NO_SERIALIZE, block);
}

wchar_t* PrivateHeap::CopyString(std::wstring_view text) {
    // One extra wide character holds the terminator: "ab" takes 3 × 2 = 6 bytes.
    auto* copy = static_cast<wchar_t*>(Allocate((text.size() + 1) * sizeof(wchar_t)));
    std::memcpy(copy, text.data(), text.size() * sizeof(wchar_t));
    copy[text.size()] = 0;
    return copy;
}

}  // namespace QOR40Lib::Monitor

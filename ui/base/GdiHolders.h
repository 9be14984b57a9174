// Move-only owners of GDI and USER handles: each destroys its handle once, never throws.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <utility>

namespace QOR40Lib::Ui {

// Destroy is a template argument, so each alias below names its release function at compile time
// and a holder stores only the handle. A null handle is the empty state and is never passed to
// Destroy.
template <class H, BOOL(WINAPI* Destroy)(H)>
class UniqueGdi {
public:
    UniqueGdi() = default;
    explicit UniqueGdi(H handle) : handle_(handle) {}
    UniqueGdi(const UniqueGdi&) = delete;
    UniqueGdi& operator=(const UniqueGdi&) = delete;
    UniqueGdi(UniqueGdi&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    UniqueGdi& operator=(UniqueGdi&& other) noexcept {
        // Self-move is skipped; otherwise the handle held here is destroyed and other's handle is
        // taken, leaving other empty.
        if (this != &other) Reset(std::exchange(other.handle_, nullptr));
        return *this;
    }
    ~UniqueGdi() { Reset(); }

    H Get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    // Gives up ownership without destroying, so the caller must free the returned handle.
    H Release() { return std::exchange(handle_, nullptr); }
    void Reset(H handle = nullptr) {
        if (handle_) Destroy(handle_);
        handle_ = handle;
    }

private:
    H handle_ = nullptr;
};

// DeleteObject takes an HGDIOBJ rather than the typed handle, so these wrappers give it the
// BOOL(WINAPI*)(H) signature the template parameter requires.
inline BOOL WINAPI DeleteFontHandle(HFONT h) { return DeleteObject(h); }
inline BOOL WINAPI DeleteBrushHandle(HBRUSH h) { return DeleteObject(h); }
inline BOOL WINAPI DeleteBitmapHandle(HBITMAP h) { return DeleteObject(h); }
inline BOOL WINAPI DeletePenHandle(HPEN h) { return DeleteObject(h); }

using UniqueFont = UniqueGdi<HFONT, DeleteFontHandle>;
using UniqueBrush = UniqueGdi<HBRUSH, DeleteBrushHandle>;
using UniqueBitmap = UniqueGdi<HBITMAP, DeleteBitmapHandle>;
using UniquePen = UniqueGdi<HPEN, DeletePenHandle>;
using UniqueIcon = UniqueGdi<HICON, DestroyIcon>;
using UniqueMenu = UniqueGdi<HMENU, DestroyMenu>;
using UniqueImageList = UniqueGdi<HIMAGELIST, ImageList_Destroy>;
using UniqueMemoryDc = UniqueGdi<HDC, DeleteDC>;

}  // namespace QOR40Lib::Ui

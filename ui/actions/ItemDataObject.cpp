/*
 * Builds the data handed to the shell and drop targets for a set of paths, and runs a drag of
 * them. HDropBlock and IdListArrayBlock lay out two formats as byte blocks: a CF_HDROP file list
 * and a shell item identifier array. ItemDataObject holds both blocks and hands out a fresh global
 * copy on each GetData, and FormatEnumerator lists the same two formats. DragItemsOut joins the
 * data object with ItemDropSource, which drops or cancels from the mouse buttons and Escape. All
 * COM classes here share ComObject's reference count, which starts at 1 for the creator.
 */
#include "ItemDataObject.h"

#include "Exception.h"

#include <shlobj.h>

#include <array>
#include <cstring>

// Exported by shell32 (ordinal 162) without a declaration in the headers: the identifier of a
// path built from its text alone, without asking the file system.
extern "C" __declspec(dllimport) PIDLIST_ABSOLUTE WINAPI SHSimpleIDListFromPath(PCWSTR path);

namespace QOR40Lib::Ui::Actions {

namespace {

// pFiles is set to this offset, so the path list starts right after the header; the assertion ties
// the constant to the real structure.
constexpr DWORD kDropFilesSize = 20;
static_assert(sizeof(DROPFILES) == kDropFilesSize);

// Raises when the shell gives no identifier, so IdListArrayBlock never handles a null list.
UniqueIdList SimpleIdList(const std::wstring& path) {
    UniqueIdList list(SHSimpleIDListFromPath(path.c_str()));
    if (!list) {
        QOR_RAISE(System::ModuleUi, new System::Win32Exception(static_cast<DWORD>(E_INVALIDARG), L"GetSimpleIDFromPath failed"));
    }
    return list;
}

// Grows block first, then copies the bytes into the new tail.
void Append(std::vector<BYTE>& block, const void* data, size_t bytes) {
    const size_t at = block.size();
    block.resize(at + bytes);
    std::memcpy(block.data() + at, data, bytes);
}

// A fixed global block holding a copy of bytes; the receiver owns it.
HGLOBAL GlobalCopy(const std::vector<BYTE>& bytes) {
    HGLOBAL memory = GlobalAlloc(GMEM_FIXED, bytes.size());
    // On a failed allocation null is returned, and GetData turns that into E_OUTOFMEMORY.
    if (memory) std::memcpy(memory, bytes.data(), bytes.size());
    return memory;
}

// QueryInterface answers only IUnknown and the one Interface. The count starts at 1 for whoever
// creates the object, and the last Release deletes it, which is why the destructor is virtual.
template <class Interface>
class ComObject : public Interface {
public:
    virtual ~ComObject() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown || iid == InterfaceId()) {
            *object = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&references_);
        // The returned value comes from the local, because after delete this the member no longer
        // exists.
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

private:
    static REFIID InterfaceId() { return __uuidof(Interface); }
    LONG references_ = 1;
};

// Walks its own copy of the two formats from position next_; Next, Skip, Reset and Clone only move
// or copy that position.
class FormatEnumerator final : public ComObject<IEnumFORMATETC> {
public:
    FormatEnumerator(const std::array<FORMATETC, 2>& formats, ULONG next) : formats_(formats), next_(next) {}

    HRESULT STDMETHODCALLTYPE Next(ULONG count, FORMATETC* out, ULONG* fetched) override {
        // fetched may be null only when one format is asked for. With next_ at 1 and count 2, one
        // format is given and S_FALSE is returned.
        if (!out || (count > 1 && !fetched)) return E_POINTER;
        ULONG given = 0;
        while (given < count && next_ < formats_.size()) out[given++] = formats_[next_++];
        if (fetched) *fetched = given;
        return given == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        // Skipping past the end stops at the end and reports S_FALSE: next_ 1 with count 3 leaves
        // next_ at 2.
        const ULONG left = static_cast<ULONG>(formats_.size()) - next_;
        next_ += count < left ? count : left;
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        next_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumFORMATETC** copy) override {
        if (!copy) return E_POINTER;
        *copy = new FormatEnumerator(formats_, next_);
        return S_OK;
    }

private:
    std::array<FORMATETC, 2> formats_;
    ULONG next_;
};

// blocks_ and formats_ share their index: 0 is CF_HDROP and 1 the identifier array.
class ItemDataObject final : public ComObject<IDataObject> {
public:
    ItemDataObject(std::vector<BYTE> hdrop, std::vector<BYTE> idList)
        : blocks_{std::move(hdrop), std::move(idList)} {
        formats_[0] = FORMATETC{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        formats_[1] = FORMATETC{IdListArrayFormat(), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    }

    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (!format || !medium) return E_INVALIDARG;
        const int index = Find(*format);
        if (index < 0) return DV_E_FORMATETC;
        // Each caller gets its own copy; with pUnkForRelease null, the receiver frees it through
        // ReleaseStgMedium.
        HGLOBAL copy = GlobalCopy(blocks_[static_cast<size_t>(index)]);
        if (!copy) return E_OUTOFMEMORY;
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = copy;
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
        if (!format) return E_INVALIDARG;
        return Find(*format) >= 0 ? S_OK : DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        if (!out) return E_INVALIDARG;
        out->ptd = nullptr;
        // DATA_S_SAMEFORMATETC: the canonical format is the one asked for.
        return DATA_S_SAMEFORMATETC;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        // Only reading is offered, matching SetData's E_NOTIMPL.
        if (direction != DATADIR_GET) return E_NOTIMPL;
        *out = new FormatEnumerator(formats_, 0);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    // The index of the block a request asks for: the content aspect in global memory only.
    int Find(const FORMATETC& format) const {
        // lindex and ptd are not compared, and a TYMED mask that holds HGLOBAL among others still
        // matches.
        if (format.dwAspect != DVASPECT_CONTENT || !(format.tymed & TYMED_HGLOBAL)) return -1;
        for (size_t i = 0; i < formats_.size(); ++i) {
            if (formats_[i].cfFormat == format.cfFormat) return static_cast<int>(i);
        }
        return -1;
    }

    std::array<std::vector<BYTE>, 2> blocks_;
    std::array<FORMATETC, 2> formats_{};
};

// The drag lasts while the button that started it is held. Releasing it drops; pressing the other
// button or Escape cancels.
class ItemDropSource final : public ComObject<IDropSource> {
public:
    explicit ItemDropSource(bool rightButton) : rightButton_(rightButton) {}

    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escapePressed, DWORD keys) override {
        const DWORD started = rightButton_ ? MK_RBUTTON : MK_LBUTTON;
        const DWORD other = rightButton_ ? MK_LBUTTON : MK_RBUTTON;
        if (escapePressed || (keys & other)) return DRAGDROP_S_CANCEL;
        if (!(keys & started)) return DRAGDROP_S_DROP;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

private:
    bool rightButton_;
};

}  // namespace

CLIPFORMAT IdListArrayFormat() {
    // Registered on first use and kept, so formats_ and Find always compare with the same value.
    static const CLIPFORMAT format = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_SHELLIDLIST));
    return format;
}

// A DROPFILES header with fWide set, then each path with its zero, then one more zero. For {"a",
// "bc"} that is 20 + 4 + 6 + 2 = 32 bytes; no paths give 22.
std::vector<BYTE> HDropBlock(const std::vector<std::wstring>& paths) {
    DROPFILES header{};
    header.pFiles = kDropFilesSize;
    header.fWide = TRUE;
    std::vector<BYTE> block;
    Append(block, &header, sizeof(header));
    for (const std::wstring& path : paths) Append(block, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    const wchar_t end = L'\0';
    Append(block, &end, sizeof(end));
    return block;
}

// count, then count + 1 offsets: the first points to the parent folder's identifier, here the
// desktop as an empty list of one zero WORD, and the rest point to each item's identifier. For two
// paths the offsets take 4 × 4 = 16 bytes, the desktop's 2 bytes sit at 16 and the first item at
// 18.
std::vector<BYTE> IdListArrayBlock(const std::vector<std::wstring>& paths) {
    std::vector<UniqueIdList> lists;
    lists.reserve(paths.size());
    // All identifiers are built before any byte is written, since the offsets need their sizes. A
    // path that cannot be turned into one raises here.
    for (const std::wstring& path : paths) lists.push_back(SimpleIdList(path));

    const UINT count = static_cast<UINT>(paths.size());
    std::vector<UINT> offsets;
    UINT next = static_cast<UINT>(sizeof(UINT) * (count + 2));
    const WORD desktop = 0;  // the desktop's identifier: the empty list
    offsets.push_back(next);
    next += sizeof(desktop);
    for (const UniqueIdList& list : lists) {
        offsets.push_back(next);
        // ILGetSize includes the closing zero item, so each list is copied whole.
        next += ILGetSize(list.Get());
    }
    std::vector<BYTE> block;
    block.reserve(next);
    Append(block, &count, sizeof(count));
    Append(block, offsets.data(), offsets.size() * sizeof(UINT));
    Append(block, &desktop, sizeof(desktop));
    for (const UniqueIdList& list : lists) Append(block, list.Get(), ILGetSize(list.Get()));
    return block;
}

UniqueCom<IDataObject> CreateItemDataObject(const std::vector<std::wstring>& paths) {
    return UniqueCom<IDataObject>(new ItemDataObject(HDropBlock(paths), IdListArrayBlock(paths)));
}

UniqueCom<IDropSource> CreateItemDropSource(bool rightButton) {
    return UniqueCom<IDropSource>(new ItemDropSource(rightButton));
}

HRESULT DragItemsOut(const std::vector<std::wstring>& paths, bool rightButton, DWORD& effect) {
    UniqueCom<IDataObject> data = CreateItemDataObject(paths);
    UniqueCom<IDropSource> source = CreateItemDropSource(rightButton);
    // effect reads DROPEFFECT_NONE unless DoDragDrop sets it; the call returns only when the drag
    // has ended, with its own HRESULT.
    effect = DROPEFFECT_NONE;
    return DoDragDrop(data.Get(), source.Get(), DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK | DROPEFFECT_SCROLL,
                      &effect);
}

}  // namespace QOR40Lib::Ui::Actions

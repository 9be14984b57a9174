/*
 * Implements IAccessible for one window's client area. Each property is asked of an
 * AccessibleSource first, and the window's standard accessible object answers what the source
 * leaves open. AccessibleHost makes the object on the first WM_GETOBJECT for OBJID_CLIENT, hands
 * it out through LresultFromObject and keeps one reference. When the host ends, it disconnects the
 * object and drops that reference. A client that still holds the object then gets
 * RPC_E_DISCONNECTED from each property, navigation and action method until it releases the
 * object. With own children, children 1 to N are simple elements answered only by the source.
 */
#include "AccessibleObject.h"

#include <atomic>

namespace QOR40Lib::Ui {

class AccessibleObject final : public IAccessible {
public:
    AccessibleObject(HWND hwnd, AccessibleSource* source) : source_(source) {
        // If this call fails, standard_ can stay empty, so each fallback below checks it and
        // answers E_FAIL or S_FALSE instead.
        CreateStdAccessibleObject(hwnd, OBJID_CLIENT, __uuidof(IAccessible), standard_.OutVoid());
    }
    // Clearing source_ makes every data method answer RPC_E_DISCONNECTED; releasing standard_ here
    // lets it go at once rather than when the last client lets go.
    void Disconnect() {
        source_ = nullptr;
        standard_.Reset();
    }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        // IAccessible derives from IDispatch and IUnknown, so one pointer serves all three
        // identities.
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IDispatch) || iid == __uuidof(IAccessible)) {
            *out = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is atomic because clients may AddRef and Release apart from the window's own
        // calls; the private destructor leaves Release as the only way the object is deleted.
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    // IDispatch: accessibility clients call the interface directly; no type information.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    // IAccessible
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
        if (!source_) return RPC_E_DISCONNECTED;
        return standard_ ? standard_->get_accParent(parent) : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
        if (!count) return E_POINTER;
        if (!source_) return RPC_E_DISCONNECTED;
        if (const auto own = source_->AccessibleChildCount()) {
            *count = *own;
            return S_OK;
        }
        return standard_ ? standard_->get_accChildCount(count) : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!source_) return RPC_E_DISCONNECTED;
        // Own children have no objects of their own, so a valid id (0 to N) answers S_FALSE with a
        // null out, which tells the client to ask this object about that id.
        if (OwnsChildren()) return ValidChild(child) ? S_FALSE : E_INVALIDARG;  // simple elements
        return standard_ ? standard_->get_accChild(child, out) : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
        return Text(child, name, &AccessibleSource::AccessibleName, &IAccessible::get_accName);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
        return Text(child, value, &AccessibleSource::AccessibleValue, &IAccessible::get_accValue);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override {
        return Forward(child, text, &IAccessible::get_accDescription);
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
        return Number(child, role, &AccessibleSource::AccessibleRole, &IAccessible::get_accRole);
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
        return Number(child, state, &AccessibleSource::AccessibleState, &IAccessible::get_accState);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* text) override {
        return Forward(child, text, &IAccessible::get_accHelp);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override {
        if (!file || !topic) return E_POINTER;
        *file = nullptr;
        if (!source_) return RPC_E_DISCONNECTED;
        if (!ValidChild(child)) return E_INVALIDARG;
        // Help topics of own children come from nowhere, so only the object itself reaches the
        // standard object.
        if (OwnsChildren() && child.lVal != CHILDID_SELF) return S_FALSE;
        return standard_ ? standard_->get_accHelpTopic(file, child, topic) : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* text) override {
        return Text(child, text, &AccessibleSource::AccessibleShortcut, &IAccessible::get_accKeyboardShortcut);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override {
        if (!focus) return E_POINTER;
        VariantInit(focus);
        if (!source_) return RPC_E_DISCONNECTED;
        // VariantInit above leaves VT_EMPTY, so an S_FALSE here reports that nothing has the
        // focus.
        if (!OwnsChildren()) return standard_ ? standard_->get_accFocus(focus) : S_FALSE;
        const auto child = source_->AccessibleFocus();
        if (!child) return S_FALSE;
        focus->vt = VT_I4;
        focus->lVal = *child;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
        if (!selection) return E_POINTER;
        VariantInit(selection);
        if (!source_) return RPC_E_DISCONNECTED;
        // Own children cannot be selected, so with own children no selection is reported.
        if (OwnsChildren()) return S_FALSE;
        return standard_ ? standard_->get_accSelection(selection) : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* text) override {
        return Text(child, text, &AccessibleSource::AccessibleDefaultAction, &IAccessible::get_accDefaultAction);
    }
    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override {
        if (!source_) return RPC_E_DISCONNECTED;
        // Own children offer no selection, so a valid id answers DISP_E_MEMBERNOTFOUND.
        if (OwnsChildren()) return ValidChild(child) ? DISP_E_MEMBERNOTFOUND : E_INVALIDARG;
        return standard_ ? standard_->accSelect(flags, child) : DISP_E_MEMBERNOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height, VARIANT child) override {
        if (!left || !top || !width || !height) return E_POINTER;
        if (!source_) return RPC_E_DISCONNECTED;
        if (!ValidChild(child)) return E_INVALIDARG;
        // The source is asked for any valid id, the object itself included. A screen rectangle
        // {10, 20, 110, 50} gives left 10, top 20, width 100 and height 30. Without an answer,
        // even own children fall back to the standard object.
        if (const auto rect = source_->AccessibleLocation(child.lVal)) {
            *left = rect->left;
            *top = rect->top;
            *width = rect->right - rect->left;
            *height = rect->bottom - rect->top;
            return S_OK;
        }
        return standard_ ? standard_->accLocation(left, top, width, height, child) : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
        if (!end) return E_POINTER;
        VariantInit(end);
        if (!source_) return RPC_E_DISCONNECTED;
        if (!OwnsChildren()) return standard_ ? standard_->accNavigate(direction, start, end) : S_FALSE;
        if (!ValidChild(start)) return E_INVALIDARG;
        // OwnsChildren above guarantees the count has a value. With 3 children, NEXT from child 3
        // gives 4, which is past the count and answers S_FALSE. FIRSTCHILD with 0 children gives
        // 1, which also answers S_FALSE.
        const long count = *source_->AccessibleChildCount();
        long to = 0;
        // From the object itself, only the first and last child are own; other directions leave
        // the window, so the standard object takes them.
        if (start.lVal == CHILDID_SELF) {
            if (direction == NAVDIR_FIRSTCHILD) to = 1;
            else if (direction == NAVDIR_LASTCHILD) to = count;
            else return standard_ ? standard_->accNavigate(direction, start, end) : S_FALSE;
        } else if (direction == NAVDIR_NEXT || direction == NAVDIR_RIGHT) {
            to = start.lVal + 1;
        } else if (direction == NAVDIR_PREVIOUS || direction == NAVDIR_LEFT) {
            // Directions other than these four from a child leave to at 0, which the range check
            // turns into S_FALSE.
            to = start.lVal - 1;
        }
        if (to < 1 || to > count) return S_FALSE;
        end->vt = VT_I4;
        end->lVal = to;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* at) override {
        if (!at) return E_POINTER;
        VariantInit(at);
        if (!source_) return RPC_E_DISCONNECTED;
        if (!OwnsChildren()) return standard_ ? standard_->accHitTest(x, y, at) : S_FALSE;
        const POINT point{x, y};
        const long count = *source_->AccessibleChildCount();
        // With 2 children, which runs 1, 2, then 0. The first rectangle holding the point wins, so
        // a child inside the object's rectangle wins over the object. A child whose location is
        // nullopt is skipped.
        for (long child = 0; child <= count; ++child) {
            // The children first, then the object itself.
            const long which = child < count ? child + 1 : CHILDID_SELF;
            const auto rect = source_->AccessibleLocation(which);
            if (rect && PtInRect(&*rect, point)) {
                at->vt = VT_I4;
                at->lVal = which;
                return S_OK;
            }
        }
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
        if (!source_) return RPC_E_DISCONNECTED;
        if (!ValidChild(child)) return E_INVALIDARG;
        // The source acts first for any valid id. The standard object is tried only when the
        // children are its own.
        if (source_->AccessibleDoDefaultAction(child.lVal)) return S_OK;
        if (!OwnsChildren() && standard_) return standard_->accDoDefaultAction(child);
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

private:
    ~AccessibleObject() = default;

    bool OwnsChildren() const { return source_ && source_->AccessibleChildCount().has_value(); }
    bool ValidChild(const VARIANT& child) const {
        if (child.vt != VT_I4 || child.lVal < 0) return false;
        // Any non-negative VT_I4 passes here, and the standard object then decides whether the id
        // exists.
        if (!OwnsChildren()) return true;  // the standard object judges its own children
        // With own children, valid ids are 0 to N, so an id of N + 1 gives E_INVALIDARG.
        return child.lVal <= *source_->AccessibleChildCount();
    }

    using SourceText = std::optional<std::wstring> (AccessibleSource::*)(long);
    using StandardText = HRESULT (IAccessible::*)(VARIANT, BSTR*);
    using SourceNumber = std::optional<long> (AccessibleSource::*)(long);
    using StandardNumber = HRESULT (IAccessible::*)(VARIANT, VARIANT*);

    // Shared body of the string properties: the source's text for any valid id, else the standard
    // object's for the object itself or its own children.
    HRESULT Text(VARIANT child, BSTR* out, SourceText own, StandardText standard) {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!source_) return RPC_E_DISCONNECTED;
        if (!ValidChild(child)) return E_INVALIDARG;
        if (const auto text = (source_->*own)(child.lVal)) {
            *out = SysAllocStringLen(text->data(), static_cast<UINT>(text->size()));
            return *out ? S_OK : E_OUTOFMEMORY;
        }
        if (OwnsChildren() && child.lVal != CHILDID_SELF) return S_FALSE;
        return standard_ ? (standard_.Get()->*standard)(child, out) : S_FALSE;
    }
    // Description and help come only from the standard object; own children get S_FALSE with a
    // null string.
    HRESULT Forward(VARIANT child, BSTR* out, StandardText standard) {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!source_) return RPC_E_DISCONNECTED;
        if (!ValidChild(child)) return E_INVALIDARG;
        if (OwnsChildren() && child.lVal != CHILDID_SELF) return S_FALSE;
        return standard_ ? (standard_.Get()->*standard)(child, out) : S_FALSE;
    }
    // Same order as Text for role and state, with the answer as a VT_I4.
    HRESULT Number(VARIANT child, VARIANT* out, SourceNumber own, StandardNumber standard) {
        if (!out) return E_POINTER;
        VariantInit(out);
        if (!source_) return RPC_E_DISCONNECTED;
        if (!ValidChild(child)) return E_INVALIDARG;
        if (const auto number = (source_->*own)(child.lVal)) {
            out->vt = VT_I4;
            out->lVal = *number;
            return S_OK;
        }
        if (OwnsChildren() && child.lVal != CHILDID_SELF) return S_FALSE;
        return standard_ ? (standard_.Get()->*standard)(child, out) : S_FALSE;
    }

    // Starts at 1: that reference belongs to the host that creates the object, and the host's
    // destructor releases it.
    std::atomic<ULONG> references_{1};
    AccessibleSource* source_;
    UniqueCom<IAccessible> standard_;
};

// Disconnect comes before Release, so a client that still holds references finds the object cut
// off from source_ and the window rather than reaching a source that may be gone.
AccessibleHost::~AccessibleHost() {
    if (object_) {
        object_->Disconnect();
        object_->Release();
    }
}

std::optional<LRESULT> AccessibleHost::OnGetObject(WPARAM wParam, LPARAM lParam) {
    // The object id is a negative LONG carried in the wider LPARAM, so only its low 32 bits are
    // compared.
    if (static_cast<LONG>(lParam) != OBJID_CLIENT) return std::nullopt;
    // Made once, on the first request, and handed out again for each later one.
    if (!object_) object_ = new AccessibleObject(hwnd_, &source_);
    // LresultFromObject takes its own reference for the client, so the host's reference stays the
    // host's.
    const LRESULT result = LresultFromObject(__uuidof(IAccessible), wParam, object_);
    // A failure is an HRESULT below zero; the window's procedure then answers as it would.
    if (FAILED(static_cast<HRESULT>(result))) return std::nullopt;
    return result;
}

void AccessibleHost::NotifyNameChange(long child) const {
    // Clients that listen for this event ask the window again, through WM_GETOBJECT, for the
    // changed child's name.
    NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, hwnd_, OBJID_CLIENT, child);
}

void AccessibleHost::NotifyStateChange(long child) const {
    NotifyWinEvent(EVENT_OBJECT_STATECHANGE, hwnd_, OBJID_CLIENT, child);
}

}  // namespace QOR40Lib::Ui

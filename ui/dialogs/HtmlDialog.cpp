/*
 * Hosts HTML pages in MSHTML's ShowHTMLDialog, which is loaded at run time from MSHTML.DLL, and
 * shows the welcome page stored as a resource of the running module. ShowWelcomePage passes a
 * reference-counted IDispatch object as the dialog argument. The page's script calls that object's
 * members a and b, which Invoke forwards to WelcomeActions. COM pointers and the library handle
 * are held by small scope owners, so every raise in ShowHtmlDialog releases whatever was acquired
 * before it.
 */
#include "dialogs/HtmlDialog.h"

#include "Exception.h"

#include <mshtmhst.h>
#include <urlmon.h>

namespace QOR40Lib::Ui::Dialogs {

namespace {

constexpr wchar_t kWelcomeFeatures[] = L"dialogWidth: 420px; dialogHeight: 295px; help: 0";

// Wraps the HRESULT as a Win32Exception of the UI module; line is the caller's __LINE__.
[[noreturn]] void RaiseHresult(HRESULT hr, const wchar_t* context, int line) {
    System::Raise(new System::Win32Exception(static_cast<DWORD>(hr), context), System::ModuleUi, line);
}

// Owns one COM reference: Out hands its slot to a creating call, and the destructor releases it.
// Copying is deleted so the reference is released exactly once.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() {
        if (p_) p_->Release();
    }
    T** Out() { return &p_; }
    T* Get() const { return p_; }

private:
    T* p_ = nullptr;
};

// Keeps the DLL loaded until the function taken from it has returned; Get is null when loading
// failed.
class Library {
public:
    explicit Library(const wchar_t* name) : module_(LoadLibraryW(name)) {}
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library() {
        if (module_) FreeLibrary(module_);
    }
    HMODULE Get() const { return module_; }

private:
    HMODULE module_;
};

// The welcome page's dialog argument: an automation object with the methods a and b.
class WelcomeArgument final : public IDispatch {
public:
    explicit WelcomeArgument(WelcomeActions* actions) : actions_(actions) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&references_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Names are matched without regard to case: a maps to kQuickStart and b to kLoaded. Any other
    // name gets DISPID_UNKNOWN and makes the call return DISP_E_UNKNOWNNAME, while the known names
    // in the same call are still filled in.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        HRESULT hr = S_OK;
        for (UINT i = 0; i < count; ++i) {
            if (_wcsicmp(names[i], L"a") == 0) {
                ids[i] = kQuickStart;
            } else if (_wcsicmp(names[i], L"b") == 0) {
                ids[i] = kLoaded;
            } else {
                ids[i] = DISPID_UNKNOWN;
                hr = DISP_E_UNKNOWNNAME;
            }
        }
        return hr;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                                     UINT*) override {
        if (result) VariantInit(result);
        if (id != kQuickStart && id != kLoaded) return DISP_E_MEMBERNOTFOUND;
        // With no actions, calls to a or b are accepted and do nothing, so the page's script sees
        // no error.
        if (!actions_) return S_OK;
        try {
            if (id == kQuickStart) {
                actions_->OnQuickStart();
            } else {
                actions_->OnWelcomeLoaded();
            }
        } catch (const System::RootExceptionPtr&) {
            // Logged where it was raised; the page goes on.
            return E_FAIL;
        }
        return S_OK;
    }

private:
    static constexpr DISPID kQuickStart = 1;
    static constexpr DISPID kLoaded = 2;

    // The destructor is private, so the object is freed only when Release reaches zero.
    ~WelcomeArgument() = default;

    // Starts at 1, which is the reference held by the VARIANT in ShowWelcomePage and dropped by
    // VariantClear.
    LONG references_ = 1;
    WelcomeActions* actions_;
};

}  // namespace

void ShowHtmlDialog(HWND owner, const std::wstring& address, VARIANT* argument, const wchar_t* features,
                    VARIANT* result) {
    ComPtr<IMoniker> moniker;
    const HRESULT created = CreateURLMoniker(nullptr, address.c_str(), moniker.Out());
    if (FAILED(created)) RaiseHresult(created, L"CreateURLMoniker failed.", __LINE__);
    // Loaded after the moniker; the Library destructor frees it on return or on a raise, after
    // show has finished.
    Library mshtml(L"MSHTML.DLL");
    if (!mshtml.Get()) QOR_RAISE_LAST_ERROR(System::ModuleUi, L"LoadLibrary MSHTML.DLL failed.");
    auto* show = reinterpret_cast<SHOWHTMLDIALOGFN*>(
        reinterpret_cast<void*>(GetProcAddress(mshtml.Get(), "ShowHTMLDialog")));
    if (!show) QOR_RAISE_LAST_ERROR(System::ModuleUi, L"LoadLibrary MSHTML.DLL failed.");
    // The features are copied into a writable string to pass as the options text; a null pointer
    // becomes an empty string.
    std::wstring options = features ? features : L"";
    const HRESULT shown = show(owner, moniker.Get(), argument, options.data(), result);
    if (FAILED(shown)) RaiseHresult(shown, L"ShowHTMLDialog failed.", __LINE__);
}

std::wstring WelcomePageAddress() {
    // Starts at MAX_PATH and doubles whenever the name fills the whole buffer. For example, a
    // 300-character path fills 260, fits in 520, and the string is then cut to 300.
    std::wstring module(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
        if (length == 0) QOR_RAISE_LAST_ERROR(System::ModuleUi, L"GetModuleFileName failed.");
        if (length < module.size()) {
            module.resize(length);
            break;
        }
        module.resize(module.size() * 2);
    }
    return L"res://" + module + L"/welcome.htm";
}

bool ShowWelcomePage(HWND owner, WelcomeActions* actions, DialogHelp* help) {
    // Sets HelpWelcome for as long as the page is open and restores the previous context on either
    // return.
    ScopedHelpContext context(help, HelpWelcome);
    auto* argumentObject = new WelcomeArgument(actions);
    VARIANT argument;
    VariantInit(&argument);
    argument.vt = VT_DISPATCH;
    argument.pdispVal = argumentObject;
    bool shown = true;
    try {
        ShowHtmlDialog(owner, WelcomePageAddress(), &argument, kWelcomeFeatures, nullptr);
    } catch (const System::RootExceptionPtr&) {
        shown = false;
    }
    // Drops the argument's starting reference; the object is freed here unless the page still
    // holds one.
    VariantClear(&argument);
    return shown;
}

}  // namespace QOR40Lib::Ui::Dialogs

/*
 * Opens a target through the desktop shell instead of from this process, so that it starts as the
 * shell's user. OpenAsShellUser picks the shell set by SetDesktopShell or, with none set, the
 * Win32Shell object, and turns its HRESULT into a logged yes or no. Win32Shell sets up COM for the
 * call, has DesktopShellDispatch walk from the desktop window to the shell's own dispatch object,
 * and calls ShellExecute on that.
 */
#include "Share/UserProcess.h"

// The shell's ShellExecute names a method of IShellDispatch2 too: its macro
// comes first, so that declaration and call read alike.
#include <shellapi.h>

#include <exdisp.h>
#include <servprov.h>
#include <shldisp.h>
#include <shlobj.h>

#include <atomic>

#include "log/QMLog.h"

namespace user_process {

namespace {

// Not owned: an object set here must outlive every call that may use it. Null selects Win32Shell.
std::atomic<IDesktopShell*> g_desktopShell{nullptr};

// A BSTR owner for the dispatch calls.
class Bstr {
public:
    explicit Bstr(const std::wstring& text)
        : text_(::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    ~Bstr() { ::SysFreeString(text_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR get() const { return text_; }

private:
    BSTR text_;
};

// The VARIANT borrows the string from its Bstr; clearing it with VariantClear would free the
// string a second time.
VARIANT TextVariant(BSTR text) {
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = text;
    return v;
}

// The desktop shell's own ShellDispatch object: the desktop window of the
// shell windows, its active view's background object, that view's
// application. Each step's failure is its result.
HRESULT DesktopShellDispatch(handles::ComPtr<IShellDispatch2>& dispatch) {
    handles::ComPtr<IShellWindows> windows;
    // The shell windows object lives in the shell's process, hence the local server context; a
    // dispatch object made in this process would start targets as this process's user.
    HRESULT hr = ::CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                                    windows.put_void());
    if (FAILED(hr))
        return hr;
    VARIANT location;
    ::VariantInit(&location);
    location.vt = VT_I4;
    location.lVal = CSIDL_DESKTOP;
    VARIANT empty;
    ::VariantInit(&empty);
    long window = 0;
    handles::ComPtr<IDispatch> desktop;
    hr = windows->FindWindowSW(&location, &empty, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH, desktop.put());
    // FindWindowSW can answer S_FALSE when there is no such window, which FAILED would let pass,
    // so it is turned into a failure code here.
    if (hr != S_OK || !desktop)
        return FAILED(hr) ? hr : E_NOINTERFACE;
    handles::ComPtr<IServiceProvider> services;
    if (FAILED(hr = desktop->QueryInterface(IID_IServiceProvider, services.put_void())))
        return hr;
    handles::ComPtr<IShellBrowser> browser;
    if (FAILED(hr = services->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, browser.put_void())))
        return hr;
    handles::ComPtr<IShellView> view;
    if (FAILED(hr = browser->QueryActiveShellView(view.put())))
        return hr;
    handles::ComPtr<IDispatch> background;
    if (FAILED(hr = view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, background.put_void())))
        return hr;
    handles::ComPtr<IShellFolderViewDual> folderView;
    if (FAILED(hr = background->QueryInterface(IID_IShellFolderViewDual, folderView.put_void())))
        return hr;
    handles::ComPtr<IDispatch> application;
    if (FAILED(hr = folderView->get_Application(application.put())))
        return hr;
    return application->QueryInterface(IID_IShellDispatch2, dispatch.put_void());
}

class Win32Shell : public IDesktopShell {
public:
    HRESULT Open(const std::wstring& target, const std::wstring& parameters,
                 const std::wstring& folder) override {
        // COM for this call on whichever thread asks (a thread that has it
        // already keeps its own model).
        const HRESULT init = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        HRESULT hr = S_OK;
        {
            // The inner scope releases the dispatch object before CoUninitialize, since no COM
            // pointer may be used after that.
            handles::ComPtr<IShellDispatch2> dispatch;
            hr = DesktopShellDispatch(dispatch);
            if (SUCCEEDED(hr)) {
                Bstr file(target), arguments(parameters), directory(folder), verb(L"open");
                VARIANT show;
                ::VariantInit(&show);
                show.vt = VT_I4;
                show.lVal = SW_SHOWNORMAL;
                hr = dispatch->ShellExecute(file.get(), TextVariant(arguments.get()),
                                            TextVariant(directory.get()), TextVariant(verb.get()), show);
            }
        }
        // S_FALSE, for a thread already set up, also needs its CoUninitialize, and SUCCEEDED
        // covers it. RPC_E_CHANGED_MODE took no reference, so nothing is given back.
        if (SUCCEEDED(init))
            ::CoUninitialize();
        return hr;
    }
};

}  // namespace

IDesktopShell& Win32DesktopShell() {
    static Win32Shell shell;
    return shell;
}

void SetDesktopShell(IDesktopShell* shell) {
    g_desktopShell = shell;
}

bool OpenAsShellUser(const std::wstring& target, const std::wstring& parameters, const std::wstring& folder) {
    // Loaded once, so that the test and the use see the same pointer even if SetDesktopShell runs
    // in between.
    IDesktopShell* shell = g_desktopShell.load();
    IDesktopShell& use = shell ? *shell : Win32DesktopShell();
    const HRESULT hr = use.Open(target, parameters, folder);
    if (FAILED(hr)) {
        QMLOG_ERROR(L"the desktop shell did not open {}: 0x{:08X}", target, static_cast<unsigned long>(hr));
        return false;
    }
    QMLOG_INFO(L"the desktop shell opened {}", target);
    return true;
}

}  // namespace user_process

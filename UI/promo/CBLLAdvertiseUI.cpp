/*
 * Passes an advertisement page's clicks to the advertising manager and the manager's status texts
 * back to the page. Init registers the object as the manager's listener, and BindScript routes
 * adClick to OnScriptAdClick. OnStatus sends its script to the host window, so SetHostHwnd has to
 * come before a status can reach the page.
 */
#include "UI/promo/CBLLAdvertiseUI.h"

#include "Share/CopyData.h"
#include "UI/promo/ScriptDispatch.h"
#include "uikit/CopyDataRecord.h"

CBLLAdvertiseUI::CBLLAdvertiseUI() {
    Init();
}

CBLLAdvertiseUI::CBLLAdvertiseUI(SOUI::SWkeWebkit* view) {
    Init();
    // Set after Init, which clears the view.
    webView_ = view;
}

// loader_ is a member and is destroyed after this body, so the library is still loaded while the
// manager is called.
CBLLAdvertiseUI::~CBLLAdvertiseUI() {
    // The manager outlives the bridge: it must stop calling it first.
    if (manager_)
        manager_->SetListener(nullptr);
    promo::UnregisterScriptOwner(this);
}

void CBLLAdvertiseUI::Init() {
    webView_ = nullptr;
    host_ = nullptr;
    manager_ = loader_.GetManager();
    if (manager_)
        manager_->SetListener(this);
    listener_ = nullptr;
}

bool CBLLAdvertiseUI::BindScript() {
    promo::RegisterScriptOwner(
        "adClick", 1, this, [this] { return webView_; },
        [this](jsExecState es) { return OnScriptAdClick(es); });
    return true;
}

jsValue CBLLAdvertiseUI::OnScriptAdClick(jsExecState es) {
    if (listener_)
        listener_->BeforeAdClick(this);
    std::wstring a = promo::ScriptArgText(es, 0);
    std::wstring b = promo::ScriptArgText(es, 1);
    std::wstring c = promo::ScriptArgText(es, 2);
    // A click without a first text is not opened, though the listener has already been told of it.
    if (!a.empty() && manager_)
        manager_->Open(a.c_str(), b.c_str(), c.c_str());
    return promo::ScriptUndefined();
}

void CBLLAdvertiseUI::OnStatus(const wchar_t* text) {
    std::wstring script = promo::AdStatusScript(text ? text : L"");
    CopyDataRecord record;
    record.command = kCopyDataAdScript;
    // wParam names the host itself: the record reader takes a text address
    // only from a sender of this process.
    SendCopyDataText(&record, script.c_str(), host_, reinterpret_cast<WPARAM>(host_));
}

void InstallAdvertiseBridgeFactory() {
    SetAdvertiseBridgeFactory([] { return std::make_unique<CBLLAdvertiseUI>(); });
}

/*
 * Fills a region with controls from an XML resource and passes the messages it receives to a
 * handler object, which finds its controls through the part. The "src" attribute drives the
 * loading, and SetPartHandler starts the handler by sending WM_INITDIALOG. The layout therefore
 * has to be loaded before the handler is set if OnInitDialog is to find its controls.
 */
#include "uikit/SCtrlPart.h"

#include "frame/UiTheme.h"
#include "shipped/soui/SSkin.h"
#include "uikit/HostWndCommon.h"
#include "uikit/ThemeStyle.h"

namespace SOUI {

void ISCtrlPartHandler::OnTimer(UINT_PTR) {
    if (part_)
        part_->SetMsgHandled(FALSE);
}

SWindow* ISCtrlPartHandler::FindChildByName(const wchar_t* name) const {
    return part_ ? part_->FindChildByName(name) : nullptr;
}

SWindow* ISCtrlPartHandler::FindChildByID(int id) const {
    return part_ ? part_->FindChildByID(id) : nullptr;
}

// The handler is only stored and is not deleted here, so it must stay alive for as long as the
// part can receive messages. After a null handler, messages pass by untouched.
void SCtrlPart::SetPartHandler(ISCtrlPartHandler* handler) {
    handler_ = handler;
    SSendMessage(WM_INITDIALOG, 0, 0);
}

SCtrlPart::SCtrlPart() {
    stylePool_.Attach(new SStylePool());
}

SCtrlPart::~SCtrlPart() {
    uikit::ReleaseThemeStyle(stylePool_);
}

void SCtrlPart::LoadPart(const SStringW& src) {
    if (src.empty())
        return;
    if (SWindow* first = GetChild(0))
        DestroyChild(first);
    // Recorded before the load, so GetSource also reports a resource that could not be loaded.
    source_ = src;
    // Only the first colon separates: "A:B:C" gives type A and name "B:C".
    size_t colon = src.find(L':');
    SStringW type = colon == std::wstring::npos ? SStringW(L"LAYOUT") : SStringW(src.substr(0, colon));
    SStringW name = colon == std::wstring::npos ? src : SStringW(src.substr(colon + 1));
    pugi::xml_document doc;
    if (!App() || !App()->LoadXmlDocument(doc, type.c_str(), name.c_str()))
        return;
    if (pugi::xml_node include = doc.child("include")) {
        // Skins and styles are taken in before the children are created, so that the controls can
        // refer to them. Each block is then removed, or CreateChildren would meet it among the
        // control nodes.
        if (pugi::xml_node skins = include.child("skin")) {
            SSkinPoolMgr::Instance().GetUserSkinPool()->LoadSkins(skins);
            include.remove_child(skins);
        }
        if (pugi::xml_node styles = include.child("themeStyle")) {
            uikit::ApplyThemeStyle(stylePool_, include, GetStyleTheme());
            include.remove_child(styles);
        }
        CreateChildren(include);
        RequestRelayout();
    }
}

HRESULT SCtrlPart::OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) {
    if (lname == L"src")
        LoadPart(value);
    return SCaptionEx::OnSetAttribute(lname, value, loading);
}

BOOL SCtrlPart::ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    // Without a handler nothing is dispatched and result is left alone.
    if (!handler_)
        return FALSE;
    msgHandled_ = FALSE;
    switch (msg) {
        case WM_COPYDATA:
            handler_->OnCopyData(wParam, reinterpret_cast<PCOPYDATASTRUCT>(lParam));
            result = 0;
            break;
        case WM_COMMAND:
            handler_->OnCommand(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam));
            result = 0;
            break;
        case WM_TIMER:
            handler_->OnTimer(wParam);
            result = 0;
            break;
        case WM_INITDIALOG:
            handler_->OnInitDialog();
            result = 0;
            break;
        default:
            // Of the five handler operations only OnMessage supplies the result; the values
            // returned by OnCopyData and OnInitDialog are dropped. Messages below WM_USER without
            // a case of their own do not reach the handler.
            if (msg >= WM_USER)
                result = handler_->OnMessage(msg, wParam, lParam);
            break;
    }
    // A part never claims a message: it goes on to the caption and the host.
    return msgHandled_;
}

}  // namespace SOUI

#pragma once
// Part controls: a region of a host window whose layout lives in its own
// resource (`src`) and whose behaviour lives in a handler object.
#include "shipped/soui/SHostWnd.h"
#include "shipped/soui/SCaption.h"

namespace SOUI {

// The toolkit's caption under a tag of its own: pressing it drags the host.
class SCaptionEx : public SCaption {
    SOUI_CLASS_NAME(SCaptionEx, L"captionex")
};

class SCtrlPart;

// The handler of a part: the host and the part, and five message operations.
class ISCtrlPartHandler {
public:
    ISCtrlPartHandler(SHostWnd* host, SCtrlPart* part) : host_(host), part_(part) {}
    virtual int OnInitDialog() = 0;
    virtual void OnCommand(UINT code, int id, HWND ctl) = 0;
    virtual LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
    virtual LRESULT OnCopyData(WPARAM wParam, PCOPYDATASTRUCT cds) = 0;
    // By default the part does not claim the timer.
    virtual void OnTimer(UINT_PTR id);
    virtual ~ISCtrlPartHandler() = default;

    SHostWnd* GetHost() const { return host_; }
    SCtrlPart* GetPart() const { return part_; }
    // Children of the part by name (any depth) or by id; null when absent.
    SWindow* FindChildByName(const wchar_t* name) const;
    SWindow* FindChildByID(int id) const;
    // Typed lookup; a missing control is logged by the toolkit.
    template <class T>
    T* FindChildByName2(const wchar_t* name) const;

protected:
    SHostWnd* host_;
    SCtrlPart* part_;
};

class SCtrlPart : public SCaptionEx {
    SOUI_CLASS_NAME(SCtrlPart, L"part")
public:
    SCtrlPart();
    ~SCtrlPart() override;
    // Stores the handler and sends WM_INITDIALOG to the part, so that the
    // handler's OnInitDialog runs at once.
    void SetPartHandler(ISCtrlPartHandler* handler);
    ISCtrlPartHandler* GetPartHandler() const { return handler_; }
    const SStringW& GetSource() const { return source_; }
    // Loads "TYPE:NAME" (a bare name means LAYOUT) as the part's children.
    // The layout's `include` may carry its own `skin` block (added to the
    // program's skins) and `themeStyle` (the style of the style theme, kept
    // in the part's own pool while the part lives).
    void LoadPart(const SStringW& src);

    BOOL ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    // Cleared before each handler call; nothing in the handler interface sets it.
    void SetMsgHandled(BOOL handled) { msgHandled_ = handled; }
    BOOL IsMsgHandled() const { return msgHandled_; }

protected:
    HRESULT OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) override;
    SStringW source_;
    SAutoRefPtr<SStylePool> stylePool_;
    ISCtrlPartHandler* handler_ = nullptr;
    BOOL msgHandled_ = FALSE;
};

template <class T>
T* ISCtrlPartHandler::FindChildByName2(const wchar_t* name) const {
    return part_ ? part_->FindChildByName2<T>(name) : nullptr;
}

}  // namespace SOUI

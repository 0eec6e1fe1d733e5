#pragma once
// The tip under the caption that asks a signed-in user to complete the
// account's personal information. It is not modal and never takes the focus:
// it follows its owner window through a window hook (moves, hides, shows and
// closes with it). Once the user has closed a tip, Instance hands out none
// for the rest of the run.
//
// Shown by the caption part: SetOffset, SetTexts, Create over the main
// window, WM_INITDIALOG, show without activation, FollowOwner and
// ShowBesideOwner.
#include <string>

#include "shipped/soui/SHostWnd.h"
#include "uishare/CHookWndProc.h"

// To the owner (observed through the hook): wParam, lParam the tip's new
// offset from the owner's top-left corner.
constexpr UINT UM_USERINFO_TIP_OFFSET = WM_USER + 301;  // 1325

class SDlgUserInfoCompletionTip : public SOUI::SHostWnd, public SOUI::SDpiHandler<SDlgUserInfoCompletionTip> {
public:
    // The tip, made on first use (its window is not created); null after the
    // user has closed one.
    static SDlgUserInfoCompletionTip* Instance();

    // (0, 0) keeps the current offset.
    void SetOffset(int x, int y);
    void SetTexts(const std::wstring& text, const std::wstring& title);
    // Places the tip under the owner's anchor (hides it when the owner is hidden).
    void FollowOwner(HWND owner);
    // Starts following the owner's messages.
    void ShowBesideOwner(HWND owner);

    int GetOffsetX() const { return offsetX_; }
    int GetOffsetY() const { return offsetY_; }
    const std::wstring& GetText() const { return text_; }
    const std::wstring& GetTitle() const { return title_; }

    BOOL _HandleEvent(SOUI::EventArgs* e) override;
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

    void OnOk();
    void OnClose();
    void OnCheckDoNotTip();

protected:
    void OnFinalMessage(HWND hwnd) override;

private:
    SDlgUserInfoCompletionTip();
    ~SDlgUserInfoCompletionTip() override;
    LRESULT OnOwnerMessage(HWND owner, UINT msg, WPARAM wParam, LPARAM lParam);

    CHookWndProc ownerHook_;
    std::wstring text_, title_;
    int offsetX_ = 0;
    int offsetY_ = 0;
};

#pragma once
// The generic modal message box: a caption with a close button, a body of
// text lines beside a mark of the box's kind, and up to two buttons (cancel
// and confirm). The box keeps the given height; it widens when the body's
// widest line would come closer than its margin to the right edge.
#include <sstream>
#include <string>

#include "uikit/EasyDlgBase.h"

class CustomTextDlg : public EasyDlgBase {
public:
    // An empty confirm or cancel text hides that button.
    CustomTextDlg(const std::wstring& title, const std::wstring& confirmText, const std::wstring& cancelText,
                  int width, int height);

    // The mark beside the body: a question for a box with both buttons, a
    // notice otherwise, unless the caller names the kind (a success or an
    // error it tells).
    enum class Mark { ByButtons, Info, Question, Error, Success };

    // Appends the text and a line feed to the body.
    CustomTextDlg& AddLine(const std::wstring& text);
    void SetInterHeight(int gap) { lineGap_ = gap; }
    void SetTextLeft(int left) { textLeft_ = left; }
    void SetTextTop(int top) { textTop_ = top; }
    void SetMark(Mark mark) { mark_ = mark; }

    // 1 confirm, 2 cancel, 8 close button, 100 closed by the modal stack.
    INT_PTR DoModal(HWND owner) override;

    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    std::wstring GetBody() const { return body_.str(); }

    int OnInitDialog(SOUI::SDlgBase* dlg, HWND focus, int64_t lParam) override;
    int OnClose() override { return 1; }
    int OnConfirm() override { return 1; }
    int OnCancel() override { return 1; }

private:
    SOUI::SDlgBase* dlg_ = nullptr;
    std::wstring title_;
    std::wstring confirmText_;
    std::wstring cancelText_;
    int width_;
    int height_;
    int lineGap_ = 5;
    int textLeft_ = 30;
    int textTop_ = 36;
    Mark mark_ = Mark::ByButtons;
    std::wostringstream body_;
};

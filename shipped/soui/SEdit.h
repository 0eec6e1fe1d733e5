#pragma once
// A drawn edit field: caret, selection by mouse and keys, clipboard, cue
// text, single or multiple lines with word wrap, and a size that can follow
// its text.
#include <vector>

#include "shipped/soui/STextLines.h"
#include "shipped/soui/SWindow.h"

namespace SOUI {

// Attributes: cueText, cueColor, multiLines, wordWrap, readOnly, maxWidth
// (layout size: the widest an auto-fitting field grows before it wraps),
// autoFitSize, align (from the window). Messages: EM_EXGETSEL, EM_EXSETSEL,
// EM_GETSEL, EM_SETSEL, EM_REPLACESEL, EM_SETREADONLY, WM_GETTEXTLENGTH;
// WM_SETFOCUS and WM_KILLFOCUS pass through the message handling when the
// field gains and loses the focus (derived fields hook them there).
class SEdit : public SWindow {
    SOUI_CLASS_NAME(SEdit, L"edit")
public:
    SEdit();

    void SetWindowText(const wchar_t* text) override;
    // The content as typed (never translated).
    SStringW GetWindowText(BOOL raw = FALSE) const override {
        (void)raw;
        return text_;
    }
    int GetTextLength() const { return text_.GetLength(); }
    // Selection as [start, end); start == end is the caret alone.
    void GetSel(long& start, long& end) const;
    // end -1 means the end of the text; start -1 removes the selection (caret at the end).
    void SetSel(long start, long end, BOOL noScroll = FALSE);
    void ReplaceSel(const wchar_t* text);
    int GetCaretIndex() const { return caret_; }
    BOOL GetReadOnly() const { return readOnly_; }
    void SetReadOnly(BOOL ro) { readOnly_ = ro; }
    const SStringW& GetCueText() const { return cueText_; }
    void SetCueText(const wchar_t* text);
    COLORREF GetCueColor() const { return cueColor_; }
    // The colour of the text in the normal state.
    void SetDefaultTextColor(COLORREF c);
    BOOL IsMultiLines() const { return multiLines_; }

    // Character index nearest to a point of the window.
    int CharFromPos(CPoint pt);
    // Where the caret stands before the character (top of its line).
    CPoint PosFromChar(int index);
    CRect GetCaretRect();

    void OnPaint(SRenderTarget* rt) override;
    // Draws the text lines with the selection.
    virtual void DrawEditText(SRenderTarget* rt, const CRect& rc);
    CSize GetDesiredSize(int wid, int hei) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnLButtonUp(UINT flags, CPoint pt) override;
    void OnLButtonDbClick(UINT flags, CPoint pt) override;
    void OnMouseMove(UINT flags, CPoint pt) override;
    void OnSetFocus() override;
    void OnKillFocus() override;
    void OnClick() override {}
    LRESULT OnKeyEvent(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    BOOL OnSetCursor(const CPoint& pt) override;

protected:
    HRESULT OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) override;
    // The text as lines at the current width, with the measuring font selected.
    const std::vector<STextLine>& Lines();
    int WrapWidth() const;
    int LineOf(int index);
    int LineLeft(int line, const CRect& rc);
    void MoveCaret(int index, bool extend);
    void EnsureCaretVisible();
    void InsertText(const SStringW& text);
    bool DeleteSelection();
    void TextChanged();
    void Copy();
    void Paste();
    SRenderTarget& Measure();

    int caret_ = 0, anchor_ = 0;
    int xOffset_ = 0, yOffset_ = 0;
    SStringW cueText_;
    COLORREF cueColor_ = RGBA(0xA0, 0xA0, 0xA0, 0xFF);
    COLORREF selBkgnd_ = RGBA(0xAD, 0xD6, 0xFF, 0xFF);
    BOOL multiLines_ = FALSE, wordWrap_ = FALSE, readOnly_ = FALSE, autoFit_ = FALSE;
    SLayoutSize maxWidth_;
    std::vector<STextLine> lines_;
    bool linesValid_ = false;
    int linesWidth_ = -1;
};

}  // namespace SOUI

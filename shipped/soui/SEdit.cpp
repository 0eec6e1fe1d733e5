/*
 * Implements a text field that lays out, edits and paints its own text. The state is the text, a
 * caret and an anchor whose span is the selection, two scroll offsets and a cached list of lines.
 * Mouse, keyboard and edit messages change the caret through a few shared helpers, and after a
 * change of text TextChanged drops the cached lines, asks for a new layout where needed, scrolls
 * to the caret and repaints. Positions and characters are converted into each other by PosFromChar
 * and CharFromPos, which use the same lines and the same font as the painting.
 */
#include "shipped/soui/SEdit.h"

#include <algorithm>
#include <richedit.h>

#include "shipped/soui/SApplication.h"

namespace SOUI {

namespace {
// Decides where a double click and the Ctrl+arrow keys stop. Characters above 0x2E80 count as word
// characters, so a run of Chinese text is taken as one word.
bool IsWordChar(wchar_t c) {
    return iswalnum(c) || c == L'_' || c > 0x2E80;
}
bool KeyDown(int vk) {
    return (::GetKeyState(vk) & 0x8000) != 0;
}
}  // namespace

SEdit::SEdit() {
    focusable_ = TRUE;
    textAlign_ = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
    cursor_ = IDC_IBEAM;
    padding_[0] = padding_[2] = SLayoutSize(2, unit_dp);
}

// One tiny target serves every edit field for measuring, so the font is selected anew at each
// call. A result must not be used after another field has called this, as its font would then be
// in place.
SRenderTarget& SEdit::Measure() {
    static SRenderTarget rt(1, 1);
    rt.SelectFont(GetFontDesc().ToLogFont(scale_));
    return rt;
}

HRESULT SEdit::OnSetAttribute(const SStringW& n, const SStringW& v0, BOOL loading) {
    SStringW v = App() ? App()->ResolveRef(v0) : v0;
    if (n == L"cuetext") {
        cueText_ = v;
        return S_OK;
    }
    if (n == L"cuecolor")
        return ParseColor(v, cueColor_) ? S_OK : E_INVALIDARG;
    if (n == L"readonly")
        return readOnly_ = ParseBool(v), S_FALSE;
    if (n == L"autofitsize") {
        autoFit_ = ParseBool(v);
        return S_OK;
    }
    if (n == L"maxwidth") {
        SLayoutSize s;
        if (!SLayoutSize::Parse(v, s))
            return E_INVALIDARG;
        maxWidth_ = s;
        linesValid_ = false;
        return S_OK;
    }
    if (n == L"multilines" || n == L"wordwrap") {
        bool on = ParseBool(v);
        (n == L"multilines" ? multiLines_ : wordWrap_) = on;
        // Several lines start at the top and one line is centred vertically, so the flags for both
        // change with the mode. Stale flags would make drawing and measuring disagree.
        if (n == L"multilines")
            textAlign_ = on ? (textAlign_ & ~(DT_SINGLELINE | DT_VCENTER | DT_BOTTOM)) | DT_TOP
                            : (textAlign_ & ~DT_TOP) | DT_SINGLELINE | DT_VCENTER;
        linesValid_ = false;
        return S_OK;
    }
    if (n == L"text") {
        HRESULT hr = SWindow::OnSetAttribute(n, v0, loading);
        // The caret and anchor must not stay beyond the end of a shorter new text.
        caret_ = anchor_ = text_.GetLength();
        linesValid_ = false;
        return hr;
    }
    HRESULT hr = SWindow::OnSetAttribute(n, v0, loading);
    // These can change how the text measures without changing the wrap width, which Lines() would
    // not notice by itself.
    if (n == L"font" || n == L"align")
        linesValid_ = false;
    return hr;
}

// The caret and offsets are reset before TextChanged, which scrolls by them.
void SEdit::SetWindowText(const wchar_t* text) {
    text_ = text ? text : L"";
    caret_ = anchor_ = text_.GetLength();
    xOffset_ = yOffset_ = 0;
    TextChanged();
}

void SEdit::SetCueText(const wchar_t* text) {
    cueText_ = text ? text : L"";
    Invalidate();
}

void SEdit::SetDefaultTextColor(COLORREF c) {
    colorText_[0] = c;
    Invalidate();
}

// Callers set the text and caret first and then come here. The cached lines are dropped before
// EnsureCaretVisible, which would otherwise work on the old breaks. A new layout is requested only
// when the field's size can depend on its text.
void SEdit::TextChanged() {
    linesValid_ = false;
    if (autoFit_ || layoutParam_.width.IsWrap() || layoutParam_.height.IsWrap())
        if (parent_)
            parent_->RequestRelayout();
    EnsureCaretVisible();
    Invalidate();
}

// Answers 0 for no wrapping, so a real width is kept at 1 or more. One pixel is held back for the
// caret: a maximum width of 200 with a padding of 2 on either side wraps at 195. With automatic
// sizing the maximum is used, because the current rectangle itself follows the text.
int SEdit::WrapWidth() const {
    if (!multiLines_ || !wordWrap_)
        return 0;
    CRect rc;
    GetTextRect(&rc);
    int w = rc.Width() - 1;
    if (autoFit_ && maxWidth_.parsed) {
        CRect pad = GetPadding();
        w = maxWidth_.ToPixel(scale_) - pad.left - pad.right - 1;
    }
    return std::max(w, 1);
}

// Breaks the text again only when the cache was dropped or the wrap width differs, so a resized
// field needs no extra call. The reference points at the member, whose content the next rebuild
// replaces.
const std::vector<STextLine>& SEdit::Lines() {
    int w = WrapWidth();
    if (!linesValid_ || w != linesWidth_) {
        SRenderTarget& rt = Measure();
        if (multiLines_) {
            lines_ = BreakTextLines(&rt, text_, w);
        } else {
            lines_.assign(1, STextLine{0, text_.GetLength()});
        }
        linesValid_ = true;
        linesWidth_ = w;
    }
    return lines_;
}

// With lines of start and length {0,6} and {6,5}, index 6 is on the second. With {0,2} and {3,2} a
// character lies between the two, so index 2 stays at the end of the first. An index past the end
// gives the last line.
int SEdit::LineOf(int index) {
    const auto& lines = Lines();
    for (size_t i = 0; i < lines.size(); ++i) {
        int end = lines[i].start + lines[i].len;
        bool last = i + 1 == lines.size();
        // An index at a wrap point belongs to the next line.
        if (index < end || (index == end && (last || lines[i + 1].start != end)))
            return static_cast<int>(i);
    }
    return static_cast<int>(lines.size()) - 1;
}

// In a text area 100 wide starting at 0, a line of 40 starts at 30 when centred and at 59 when
// right-aligned, where the last pixel is left for the caret.
int SEdit::LineLeft(int line, const CRect& rc) {
    const auto& l = Lines()[line];
    int w = TextWidth(&Measure(), text_.c_str() + l.start, l.len);
    if (textAlign_ & DT_CENTER)
        return rc.left + (rc.Width() - w) / 2 - xOffset_;
    if (textAlign_ & DT_RIGHT)
        return rc.right - 1 - w - xOffset_;
    return rc.left - xOffset_;
}

CPoint SEdit::PosFromChar(int index) {
    index = std::clamp(index, 0, text_.GetLength());
    CRect rc;
    GetTextRect(&rc);
    int line = LineOf(index);
    const auto& l = Lines()[line];
    SRenderTarget& rt = Measure();
    int lh = TextLineHeight(&rt);
    int x = LineLeft(line, rc) + TextWidth(&rt, text_.c_str() + l.start, index - l.start);
    int top = rc.top;
    // A single line is centred in the text area, while several lines start at its top and scroll
    // by yOffset_.
    if (!multiLines_)
        top = rc.top + (rc.Height() - lh) / 2;
    return CPoint(x, top + line * lh - yOffset_);
}

CRect SEdit::GetCaretRect() {
    CPoint p = PosFromChar(caret_);
    int lh = TextLineHeight(&Measure());
    return CRect(p.x, p.y, p.x + 1, p.y + lh);
}

int SEdit::CharFromPos(CPoint pt) {
    CRect rc;
    GetTextRect(&rc);
    const auto& lines = Lines();
    SRenderTarget& rt = Measure();
    // At least 1, as it is a divisor below.
    int lh = std::max(1, TextLineHeight(&rt));
    int line = 0;
    // A point above or below the text picks the first or last line, so a drag out of the field
    // still selects.
    if (multiLines_)
        line = std::clamp(static_cast<int>((pt.y - rc.top + yOffset_) / lh), 0,
                          static_cast<int>(lines.size()) - 1);
    const auto& l = lines[line];
    int x0 = LineLeft(line, rc);
    int best = l.start, bestDist = INT_MAX;
    // The line's usable positions: a trailing wrap blank is not a place for the caret.
    int lastPos = l.start + l.len;
    // With lines {0,6} and {6,5} the last place on the first line is 5, because index 6 is shown
    // at the start of the second.
    if (line + 1 < static_cast<int>(lines.size()) && lines[line + 1].start == lastPos && l.len > 0)
        --lastPos;
    // Measures the text up to each position and keeps the closest. With positions at 0, 8 and 16
    // pixels, a click at 5 gives the second; a tie, as at 4, keeps the earlier one.
    for (int i = l.start; i <= lastPos; ++i) {
        int x = x0 + TextWidth(&rt, text_.c_str() + l.start, i - l.start);
        int d = std::abs(x - pt.x);
        if (d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    return best;
}

void SEdit::EnsureCaretVisible() {
    if (!container_)
        return;
    CRect rc;
    GetTextRect(&rc);
    // Before the first layout there is no area to scroll in, and an offset worked out from it
    // would be wrong later.
    if (rc.IsRectEmpty())
        return;
    if (!multiLines_ && (textAlign_ & (DT_CENTER | DT_RIGHT)) == 0) {
        int x = TextWidth(&Measure(), text_.c_str(), caret_);
        // Scrolls just far enough: in an area 100 wide a caret at 130 gives an offset of 31, which
        // puts it on the last pixel, 99.
        if (x - xOffset_ > rc.Width() - 1)
            xOffset_ = x - rc.Width() + 1;
        else if (x < xOffset_)
            xOffset_ = x;
    } else if (multiLines_) {
        int lh = TextLineHeight(&Measure());
        int y = LineOf(caret_) * lh;
        // The whole caret line has to fit: at 90, with a height of 15 in an area of 100, the
        // offset becomes 5.
        if (y - yOffset_ + lh > rc.Height())
            yOffset_ = y + lh - rc.Height();
        else if (y < yOffset_)
            yOffset_ = y;
    }
}

// The caret may lie before the anchor after a backward selection, so the two are put in order
// here.
void SEdit::GetSel(long& start, long& end) const {
    start = std::min(caret_, anchor_);
    end = std::max(caret_, anchor_);
}

// A negative start drops the selection and puts the caret at the end. A negative or too large end
// means the end of the text, so 0 and -1 select everything. The caret goes to end, even when that
// lies before start.
void SEdit::SetSel(long start, long end, BOOL noScroll) {
    int len = text_.GetLength();
    if (start < 0) {
        anchor_ = caret_ = len;
    } else {
        if (end < 0 || end > len)
            end = len;
        start = std::min<long>(start, len);
        anchor_ = static_cast<int>(start);
        caret_ = static_cast<int>(end);
    }
    if (!noScroll)
        EnsureCaretVisible();
    Invalidate();
}

void SEdit::MoveCaret(int index, bool extend) {
    caret_ = std::clamp(index, 0, text_.GetLength());
    if (!extend)
        anchor_ = caret_;
    EnsureCaretVisible();
    Invalidate();
}

// Does not call TextChanged: the caller does that once its own edit is complete, or the cached
// lines would no longer fit the text.
bool SEdit::DeleteSelection() {
    long s, e;
    GetSel(s, e);
    if (s == e)
        return false;
    text_.erase(s, e - s);
    caret_ = anchor_ = static_cast<int>(s);
    return true;
}

// Does not look at readOnly_; the keyboard, paste and message paths test it before they come here.
void SEdit::InsertText(const SStringW& text) {
    SStringW t;
    for (wchar_t c : text) {
        // Line breaks are kept as a single \n, so "a\r\nb" is stored as "a\nb"; a single-line
        // field takes only the "a".
        if (c == L'\r')
            continue;
        if (c == L'\n' && !multiLines_)
            break;
        t.push_back(c);
    }
    // Leaves the caret where the selection began, which is where the new text goes in.
    DeleteSelection();
    text_.insert(caret_, t);
    caret_ = anchor_ = caret_ + t.GetLength();
    TextChanged();
}

void SEdit::ReplaceSel(const wchar_t* text) {
    InsertText(text ? text : L"");
}

void SEdit::Copy() {
    long s, e;
    GetSel(s, e);
    // Without a selection the clipboard keeps what it has.
    if (s == e || !::OpenClipboard(container_ ? container_->GetHostHwnd() : nullptr))
        return;
    ::EmptyClipboard();
    SStringW part = text_.Mid(s, e - s);
    // The clipboard format needs the terminating null, hence one character more.
    size_t bytes = (part.size() + 1) * sizeof(wchar_t);
    if (HGLOBAL mem = ::GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        memcpy(::GlobalLock(mem), part.c_str(), bytes);
        ::GlobalUnlock(mem);
        // Once set, the memory belongs to the system; it is freed here only when that failed.
        if (!::SetClipboardData(CF_UNICODETEXT, mem))
            ::GlobalFree(mem);
    }
    ::CloseClipboard();
}

void SEdit::Paste() {
    if (readOnly_ || !::OpenClipboard(container_ ? container_->GetHostHwnd() : nullptr))
        return;
    SStringW text;
    // The clipboard keeps owning this memory, so the text is copied out before closing and the
    // handle is not freed.
    if (HANDLE mem = ::GetClipboardData(CF_UNICODETEXT)) {
        if (auto* p = static_cast<const wchar_t*>(::GlobalLock(mem))) {
            text = p;
            ::GlobalUnlock(mem);
        }
    }
    ::CloseClipboard();
    if (!text.empty())
        InsertText(text);
}

void SEdit::OnPaint(SRenderTarget* rt) {
    OnDrawBackground(rt, rcWnd_);
    CRect rc;
    GetTextRect(&rc);
    rt->PushClipRect(rc);
    BeforePaint(rt);
    if (text_.empty() && !cueText_.empty()) {
        COLORREF old = rt->GetTextColor();
        rt->SetTextColor(cueColor_);
        SStringW cue =
            App() ? App()->TrText(cueText_, container_ ? container_->GetTranslatorContext() : SStringW())
                  : cueText_;
        CRect rcCue = rc;
        UINT fmt = multiLines_ ? (DT_TOP | DT_WORDBREAK) : (DT_SINGLELINE | DT_VCENTER);
        rt->DrawText(cue.c_str(), cue.GetLength(), &rcCue, fmt | (textAlign_ & (DT_CENTER | DT_RIGHT)),
                     alpha_);
        rt->SetTextColor(old);
    } else {
        DrawEditText(rt, rc);
    }
    // Drawn last, so that the selection and text do not cover the caret, but still inside the
    // clip.
    if (IsFocused())
        rt->FillSolidRect(GetCaretRect(), GetTextColor());
    rt->PopClip();
}

void SEdit::DrawEditText(SRenderTarget* rt, const CRect& rc) {
    const auto& lines = Lines();
    SRenderTarget& m = Measure();
    int lh = TextLineHeight(&m);
    long s, e;
    GetSel(s, e);
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto& l = lines[i];
        CPoint p = PosFromChar(l.start);
        // Lines wholly outside the text area are skipped.
        if (p.y >= rc.bottom || p.y + lh <= rc.top)
            continue;
        int x0 = LineLeft(static_cast<int>(i), rc);
        // The part of the selection on this line: a selection from 3 to 8 over lines {0,6} and
        // {6,5} gives 3 to 6 and then 6 to 8. An empty overlap draws no background.
        int a = std::max<int>(s, l.start), b = std::min<int>(e, l.start + l.len);
        if (a < b) {
            int xa = x0 + TextWidth(&m, text_.c_str() + l.start, a - l.start);
            int xb = x0 + TextWidth(&m, text_.c_str() + l.start, b - l.start);
            rt->FillSolidRect(CRect(xa, p.y, xb, p.y + lh), selBkgnd_);
        }
        CRect line(x0, p.y, x0 + TextWidth(&m, text_.c_str() + l.start, l.len) + 2, p.y + lh);
        rt->DrawText(text_.c_str() + l.start, l.len, &line, DT_SINGLELINE | DT_TOP | DT_LEFT, alpha_);
    }
}

CSize SEdit::GetDesiredSize(int wid, int hei) {
    CRect pad = GetPadding();
    SRenderTarget& rt = Measure();
    int wrap = 0;
    if (multiLines_ && wordWrap_) {
        if (maxWidth_.parsed && maxWidth_.ToPixel(scale_) > 0)
            wrap = maxWidth_.ToPixel(scale_) - pad.left - pad.right - 1;
        else if (wid > 0)
            wrap = wid - pad.left - pad.right - 1;
    }
    // An empty field is measured by its cue text, so the cue fits.
    const SStringW& shown = text_.empty() ? cueText_ : text_;
    CSize sz = multiLines_ ? MeasureTextLines(&rt, shown, wrap, 0)
                           : CSize(TextWidth(&rt, shown.c_str(), shown.GetLength()), TextLineHeight(&rt));
    sz.cy = std::max<int>(sz.cy, TextLineHeight(&rt));
    (void)hei;
    // The extra pixel is the caret's and matches the one taken off the wrap width: 200 offered
    // with a padding of 2 on either side wraps at 195, and 195 + 1 + 4 is 200 again.
    return CSize(sz.cx + 1 + pad.left + pad.right, sz.cy + pad.top + pad.bottom);
}

void SEdit::OnLButtonDown(UINT flags, CPoint pt) {
    SWindow::OnLButtonDown(flags, pt);
    MoveCaret(CharFromPos(pt), (flags & MK_SHIFT) != 0);
}

void SEdit::OnMouseMove(UINT flags, CPoint pt) {
    // The anchor stays where the button went down, so dragging stretches the selection from there.
    if ((state_ & WndState_PushDown) && (flags & MK_LBUTTON))
        MoveCaret(CharFromPos(pt), true);
    SWindow::OnMouseMove(flags, pt);
}

void SEdit::OnLButtonUp(UINT flags, CPoint pt) {
    SWindow::OnLButtonUp(flags, pt);
}

// Grows from the clicked position in both directions: in "one two" position 5 selects 4 to 7.
// Between two characters that are not part of a word nothing is selected.
void SEdit::OnLButtonDbClick(UINT flags, CPoint pt) {
    SWindow::OnLButtonDown(flags, pt);
    int i = CharFromPos(pt);
    int a = i, b = i;
    while (a > 0 && IsWordChar(text_[a - 1]))
        --a;
    while (b < text_.GetLength() && IsWordChar(text_[b]))
        ++b;
    anchor_ = a;
    caret_ = b;
    Invalidate();
}

void SEdit::OnSetFocus() {
    SSendMessage(WM_SETFOCUS);
}

void SEdit::OnKillFocus() {
    SSendMessage(WM_KILLFOCUS);
}

BOOL SEdit::OnSetCursor(const CPoint& pt) {
    (void)pt;
    ::SetCursor(::LoadCursorW(nullptr, cursor_ ? cursor_ : IDC_IBEAM));
    return TRUE;
}

// Characters and editing commands come as WM_CHAR, movement and Delete as WM_KEYDOWN. Keys the
// field has no use for clear handled, so the caller can tell that they were not taken.
LRESULT SEdit::OnKeyEvent(UINT msg, WPARAM key, LPARAM, BOOL& handled) {
    handled = TRUE;
    if (msg == WM_CHAR) {
        wchar_t c = static_cast<wchar_t>(key);
        switch (c) {
            case 1:  // Ctrl+A
                SetSel(0, -1);
                return 0;
            case 3:  // Ctrl+C
                Copy();
                return 0;
            case 24:  // Ctrl+X
                Copy();
                // A read-only field only copies.
                if (!readOnly_ && DeleteSelection())
                    TextChanged();
                return 0;
            case 22:  // Ctrl+V
                Paste();
                return 0;
            case 8:  // Backspace
                if (readOnly_)
                    return 0;
                // A selection is removed in place of the character before the caret, not in
                // addition to it.
                if (!DeleteSelection() && caret_ > 0) {
                    text_.erase(caret_ - 1, 1);
                    caret_ = anchor_ = caret_ - 1;
                }
                TextChanged();
                return 0;
            case L'\r':
                if (!multiLines_ || readOnly_) {
                    handled = FALSE;
                    return 0;
                }
                InsertText(L"\n");
                return 0;
            default:
                break;
        }
        if (c < 0x20 || c == 0x7F || readOnly_) {
            // Control characters such as Tab or Escape are passed back, while a printable one
            // typed into a read-only field is taken and ignored.
            handled = c >= 0x20;
            return 0;
        }
        InsertText(SStringW(1, c));
        return 0;
    }
    if (msg != WM_KEYDOWN) {
        handled = FALSE;
        return 0;
    }
    bool shift = KeyDown(VK_SHIFT), ctrl = KeyDown(VK_CONTROL);
    int len = text_.GetLength();
    switch (key) {
        case VK_LEFT: {
            long s, e;
            GetSel(s, e);
            // Without Shift the arrow first collapses the selection to its near edge and moves no
            // further.
            if (s != e && !shift) {
                MoveCaret(s, false);
                break;
            }
            int i = caret_;
            // Skips what separates words and then the word itself: in "one two" the caret goes
            // from 7 to 4 and then to 0.
            if (ctrl) {
                while (i > 0 && !IsWordChar(text_[i - 1]))
                    --i;
                while (i > 0 && IsWordChar(text_[i - 1]))
                    --i;
            } else if (i > 0) {
                --i;
            }
            MoveCaret(i, shift);
            break;
        }
        case VK_RIGHT: {
            long s, e;
            GetSel(s, e);
            if (s != e && !shift) {
                MoveCaret(e, false);
                break;
            }
            int i = caret_;
            // The other way round, the word first and then the separators, so the caret goes from
            // 0 to 4 and then to 7.
            if (ctrl) {
                while (i < len && IsWordChar(text_[i]))
                    ++i;
                while (i < len && !IsWordChar(text_[i]))
                    ++i;
            } else if (i < len) {
                ++i;
            }
            MoveCaret(i, shift);
            break;
        }
        case VK_HOME:
            MoveCaret(ctrl ? 0 : Lines()[LineOf(caret_)].start, shift);
            break;
        case VK_END: {
            const auto& l = Lines()[LineOf(caret_)];
            MoveCaret(ctrl ? len : l.start + l.len, shift);
            break;
        }
        case VK_UP:
        case VK_DOWN: {
            if (!multiLines_) {
                handled = FALSE;
                return 0;
            }
            int line = LineOf(caret_) + (key == VK_UP ? -1 : 1);
            // On the first or last line the key is still taken, but the caret stays.
            if (line < 0 || line >= static_cast<int>(Lines().size()))
                break;
            CPoint p = PosFromChar(caret_);
            int lh = TextLineHeight(&Measure());
            // Aims at the middle of the neighbouring line at the caret's x. With a line height of
            // 16 and the caret at 20, Down looks at 44 and Up at 12.
            MoveCaret(CharFromPos(CPoint(p.x, p.y + (key == VK_UP ? -lh : lh) + lh / 2)), shift);
            break;
        }
        case VK_DELETE:
            if (readOnly_)
                break;
            if (!DeleteSelection() && caret_ < len)
                text_.erase(caret_, 1);
            TextChanged();
            break;
        default:
            handled = FALSE;
            break;
    }
    return 0;
}

// Answers the standard edit messages from the same state the keyboard works on, so code that knows
// only messages can drive the field.
BOOL SEdit::ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (msg) {
        case EM_EXGETSEL: {
            auto* cr = reinterpret_cast<CHARRANGE*>(lParam);
            long s, e;
            GetSel(s, e);
            if (cr) {
                cr->cpMin = s;
                cr->cpMax = e;
            }
            result = 0;
            return TRUE;
        }
        case EM_EXSETSEL: {
            auto* cr = reinterpret_cast<CHARRANGE*>(lParam);
            if (cr)
                SetSel(cr->cpMin, cr->cpMax);
            long s, e;
            GetSel(s, e);
            result = e;
            return TRUE;
        }
        case EM_GETSEL: {
            long s, e;
            GetSel(s, e);
            if (wParam)
                *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(s);
            if (lParam)
                *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(e);
            // The result has 16 bits for either end, so longer texts need the two pointers.
            result = MAKELRESULT(s, e);
            return TRUE;
        }
        case EM_SETSEL:
            // The cast through int keeps a start of -1 negative, which SetSel takes as dropping
            // the selection.
            SetSel(static_cast<long>(static_cast<int>(wParam)), static_cast<long>(lParam));
            result = 0;
            return TRUE;
        case EM_REPLACESEL:
            if (!readOnly_)
                ReplaceSel(reinterpret_cast<const wchar_t*>(lParam));
            result = 0;
            return TRUE;
        case EM_SETREADONLY:
            readOnly_ = wParam != 0;
            result = TRUE;
            return TRUE;
        case WM_GETTEXTLENGTH:
            result = text_.GetLength();
            return TRUE;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            // A repaint is enough, since OnPaint draws the caret by the current focus.
            Invalidate();
            result = 0;
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace SOUI

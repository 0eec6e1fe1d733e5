/*
 * Measures and shortens text for toolkit windows, checks and opens addresses, and does some window
 * and list housekeeping. The text functions have the window prepare a tiny render target through
 * BeforePaint and measure on that, so widths follow the window's own font. The shortening
 * functions take their limit from AvailableWidth and search for the longest piece that fits beside
 * the dots. The functions keep no state between calls, apart from the constant dots string.
 */
#include "uikit/SUiUtil.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <richedit.h>
#include <shellapi.h>
#include <shlwapi.h>

#include "Share/Win32Helpers.h"
#include "log/QMLog.h"
#include "shipped/soui/SHostWnd.h"

namespace SUiUtil {

namespace {

const std::wstring& Dots() {
    static const std::wstring dots = L"...";
    return dots;
}

// A render target prepared as the window draws: its font and text colour.
std::unique_ptr<SOUI::SRenderTarget> PreparedTarget(SOUI::SWindow* wnd) {
    // One pixel is enough, since the target serves for measuring and not for drawing. Without
    // graphics the callers get null and fall back to the unchanged text or a 0 x 0 size.
    auto rt = std::make_unique<SOUI::SRenderTarget>(1, 1);
    if (!rt->Graphics())
        return nullptr;
    wnd->BeforePaint(rt.get());
    return rt;
}

int TextWidth(SOUI::SRenderTarget* rt, const std::wstring& s) {
    if (s.empty())
        return 0;
    return rt->MeasureText(s.c_str(), static_cast<int>(s.size())).cx;
}

int AvailableWidth(SOUI::SWindow* wnd, const RECT& rc) {
    // Only four zeros select the window's text area. A rectangle such as {5,0,5,20} is taken at
    // its word and gives width 0.
    if (rc.left == 0 && rc.top == 0 && rc.right == 0 && rc.bottom == 0) {
        RECT area;
        wnd->GetTextRect(&area);
        return area.right - area.left;
    }
    return rc.right - rc.left;
}

}  // namespace

SOUI::CSize MeasureTextSizeEx(SOUI::SWindow* wnd, const std::wstring& text, bool unbounded) {
    if (!wnd || text.empty())
        return SOUI::CSize();
    auto rt = PreparedTarget(wnd);
    if (!rt)
        return SOUI::CSize();
    int width = 10000;
    if (!unbounded) {
        RECT area;
        wnd->GetTextRect(&area);
        width = area.right - area.left;
    }
    RECT rc{0, 0, width, 10000};
    // DT_CALCRECT makes DrawText compute the rectangle instead of drawing. As it starts at 0,0,
    // its right and bottom come back as the width and height.
    UINT fmt = (wnd->GetTextAlign() & ~0xFu) | DT_CALCRECT;
    rt->DrawText(text.c_str(), static_cast<int>(text.size()), &rc, fmt);
    return SOUI::CSize(rc.right, rc.bottom);
}

SOUI::CSize MeasureTextSize(SOUI::SWindow* wnd, const std::wstring& text) {
    return MeasureTextSizeEx(wnd, text, true);
}

std::wstring EllipsizeMiddle(const std::wstring& text, SOUI::SWindow* wnd, const RECT& rc) {
    if (!wnd)
        return text;
    auto rt = PreparedTarget(wnd);
    if (!rt)
        return text;
    int avail = AvailableWidth(wnd, rc);
    // Strictly less: text exactly as wide as the space is shortened too.
    if (TextWidth(rt.get(), text) < avail)
        return text;
    int dots = TextWidth(rt.get(), Dots());
    if (avail < dots)
        return std::wstring();
    // The space left beside the dots is split evenly between head and tail. With 100 pixels, dots
    // of 10 and characters of 10, half is 45, so four characters stay at either end and the result
    // is 90 wide. If just the dots fit, half is 0 and the dots stand alone.
    int half = (avail - dots) / 2;
    const wchar_t* begin = text.c_str();
    const wchar_t* end = begin + text.size();
    const wchar_t* head = begin;
    int sum = 0;
    while (head < end) {
        const wchar_t* next = ::CharNextW(head);
        int w = TextWidth(rt.get(), std::wstring(head, next));
        if (sum + w > half)
            break;
        sum += w;
        head = next;
    }
    // The tail grows backwards from the end under the same limit. Head and tail together take at
    // most avail - dots, less than the whole text as far as single widths add up, so they do not
    // meet.
    const wchar_t* tail = end;
    sum = 0;
    while (tail > begin) {
        const wchar_t* prev = ::CharPrevW(begin, tail);
        int w = TextWidth(rt.get(), std::wstring(prev, tail));
        if (sum + w > half)
            break;
        sum += w;
        tail = prev;
    }
    return std::wstring(begin, head) + Dots() + std::wstring(tail, end);
}

std::wstring EllipsizeEnd(const std::wstring& text, SOUI::SWindow* wnd, const RECT& rc) {
    if (!wnd)
        return text;
    auto rt = PreparedTarget(wnd);
    if (!rt)
        return text;
    int avail = AvailableWidth(wnd, rc);
    // n becomes the number of leading characters whose width stays below the limit; reaching the
    // end means the text needs no dots.
    size_t n = 0;
    while (n < text.size()) {
        if (TextWidth(rt.get(), text.substr(0, n + 1)) >= avail)
            break;
        ++n;
    }
    if (n == text.size())
        return text;
    // Gives characters back until the dots fit as well; k starts at n. With characters and dots of
    // 10 pixels each and a limit of 85, n is 8; eight plus dots make 90, so seven plus dots, 80
    // wide, are returned. Where not even one character fits, the answer is empty and not lone
    // dots.
    for (size_t k = n + 1; k-- > 0;) {
        std::wstring candidate = text.substr(0, k) + Dots();
        if (k == 0)
            break;  // no character fits with the dots
        if (TextWidth(rt.get(), candidate) <= avail)
            return candidate;
    }
    return std::wstring();
}

std::wstring EllipsizeFileName(const std::wstring& text, SOUI::SWindow* wnd, const RECT& rc) {
    if (!wnd)
        return text;
    int avail = AvailableWidth(wnd, rc);
    if (MeasureTextSize(wnd, text).cx <= avail)
        return text;
    size_t dot = text.rfind(L'.');
    if (dot == std::wstring::npos)
        return EllipsizeEnd(text, wnd, RECT{0, 0, 0, 0});
    // The last dot splits the name and stays with the tail: "a.tar.gz" gives "a.tar" and ".gz".
    std::wstring name = text.substr(0, dot), tail = text.substr(dot);
    std::wstring best;
    // Lengthens the kept part until it is too wide and returns the last candidate that fitted, for
    // example "rep... .txt". The result is empty when one character is already too much, or when
    // nothing stands before the dot.
    for (size_t k = 1; k <= name.size(); ++k) {
        std::wstring candidate = name.substr(0, k) + L"... " + tail;
        if (MeasureTextSize(wnd, candidate).cx > avail)
            break;
        best = candidate;
    }
    return best;
}

std::wstring CompactPath(SOUI::SWindow* wnd, const std::wstring& path) {
    if (!wnd)
        return path;
    auto rt = PreparedTarget(wnd);
    if (!rt)
        return path;
    RECT area;
    wnd->GetTextRect(&area);
    // PathCompactPathW works in place and expects room for MAX_PATH characters, so a path of 20
    // gets 261 and one of 200 gets 401. The zero fill terminates the copied path.
    std::vector<wchar_t> buf(std::max<size_t>(path.size() * 2, MAX_PATH) + 1, L'\0');
    std::copy(path.begin(), path.end(), buf.begin());
    HDC dc = rt->GetDC();
    // PathCompactPathW measures with the font selected in the DC, hence the window's font. The old
    // one is selected back before the deletion, because GDI does not delete a font still in use by
    // a DC.
    HFONT font = ::CreateFontIndirectW(&rt->GetFont());
    HGDIOBJ old = ::SelectObject(dc, font);
    ::PathCompactPathW(dc, buf.data(), static_cast<UINT>(area.right - area.left));
    ::SelectObject(dc, old);
    ::DeleteObject(font);
    rt->ReleaseDC(dc);
    return std::wstring(buf.data());
}

bool IsWebAddress(const std::wstring& url) {
    // Compared from the very first character: a leading blank gives false here, whereas
    // IsFileOrShareAddress skips blanks.
    return _wcsnicmp(url.c_str(), L"http://", 7) == 0 || _wcsnicmp(url.c_str(), L"https://", 8) == 0;
}

bool IsFileOrShareAddress(const std::wstring& url) {
    const size_t start = url.find_first_not_of(L" \t\r\n");
    if (start == std::wstring::npos)
        return false;
    const wchar_t* text = url.c_str() + start;
    if (_wcsnicmp(text, L"file:", 5) == 0)
        return true;
    const auto slash = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    // Slash and backslash may be mixed. For a text of one character, text[1] is the terminator,
    // which is no slash.
    return slash(text[0]) && slash(text[1]);
}

bool OpenWebAddress(HWND owner, const std::wstring& url) {
    if (!IsWebAddress(url)) {
        QMLOG_WARN(L"not a web address, not opened: {}", url);
        return false;
    }
    return win32_helpers::ShellOpen(owner, url);
}

bool ReadInt(const SOUI::SStringW& value, int& out) {
    int v = 0;
    if (!::StrToIntExW(value.c_str(), STIF_SUPPORT_HEX, &v))
        return false;
    out = v;
    return true;
}

int ScaleByPercent(int value, int percent) {
    // Halves round upwards, not away from zero: 5 at 150 percent is 7.5 and gives 8, -5 gives -7.
    return static_cast<int>(
        std::floor(static_cast<float>(value) * static_cast<float>(percent) / 100.0f + 0.5f));
}

void SetTextKeepSelection(SOUI::SWindow* edit, const std::wstring& text) {
    if (!edit)
        return;
    SOUI::SEventSet* events = edit->GetEventSet();
    bool wasMuted = events->isMuted();
    // Muted so that setting the text does not reach the edit's event handlers. The earlier state
    // is put back at the end, so a mute set by the caller survives.
    events->setMutedState(true);
    // Read before SetWindowText, because replacing the text loses the selection.
    CHARRANGE sel{0, 0};
    edit->SSendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&sel));
    edit->SetWindowText(text.c_str());
    edit->SetToolTipText(text.c_str());
    if (edit->IsFocused()) {
        // An empty selection at the start, as in an edit not yet touched, becomes a selection of
        // the whole new text.
        if (sel.cpMin == 0 && sel.cpMax == 0 && !text.empty())
            sel = CHARRANGE{0, static_cast<LONG>(text.size())};
        edit->SSendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&sel));
    }
    events->setMutedState(wasMuted);
}

BOOL BringToFront(HWND wnd) {
    if (!::IsWindow(wnd))
        return TRUE;
    if (::IsIconic(wnd))
        ::SendMessageW(wnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    ::ShowWindow(wnd, SW_SHOW);
    HWND fg = ::GetForegroundWindow();
    DWORD self = ::GetCurrentThreadId();
    // With no foreground window there is no thread to attach to, so the direct path is taken.
    DWORD fgThread = fg ? ::GetWindowThreadProcessId(fg, nullptr) : self;
    if (fgThread == self) {
        ::SetForegroundWindow(wnd);
    } else {
        // Windows restricts which threads may change the foreground window; sharing input with the
        // thread that holds it lifts this. Detaching is done only after a successful attach, or
        // the two threads would go on sharing their input state.
        BOOL attached = ::AttachThreadInput(self, fgThread, TRUE);
        ::SetForegroundWindow(wnd);
        if (attached)
            ::AttachThreadInput(self, fgThread, FALSE);
    }
    return TRUE;
}

BOOL RegisterDropTargetTree(SOUI::SWindow* wnd, IDropTarget* target) {
    if (!wnd)
        return FALSE;
    SOUI::ISwndContainer* host = wnd->GetContainer();
    BOOL last = FALSE;
    for (int i = 0; i < wnd->GetChildrenCount(); ++i) {
        SOUI::SWindow* c = wnd->GetChild(i);
        // The recursive call ends by registering its own root, so a child with children is not
        // registered here a second time.
        if (c->GetChildrenCount() > 0)
            last = RegisterDropTargetTree(c, target);
        else
            last = host ? host->RegisterDragDrop(c->GetSwnd(), target) : FALSE;
    }
    last = host ? host->RegisterDragDrop(wnd->GetSwnd(), target) : FALSE;
    return last;
}

BOOL ClampRectInto(RECT* rc, const RECT* bounds) {
    if (!rc || !bounds)
        return FALSE;
    int w = rc->right - rc->left, h = rc->bottom - rc->top;
    // The size check comes first: once the rectangle is known to fit, pulling in one edge cannot
    // push the opposite one out. Within 0..100, a span of 90..130 becomes 60..100.
    if (w > bounds->right - bounds->left || h > bounds->bottom - bounds->top)
        return FALSE;
    if (rc->left < bounds->left)
        ::OffsetRect(rc, bounds->left - rc->left, 0);
    if (rc->right > bounds->right)
        ::OffsetRect(rc, bounds->right - rc->right, 0);
    if (rc->top < bounds->top)
        ::OffsetRect(rc, 0, bounds->top - rc->top);
    if (rc->bottom > bounds->bottom)
        ::OffsetRect(rc, 0, bounds->bottom - rc->bottom);
    return TRUE;
}

BOOL ScrollItemIntoView(IItemPanel* list, int index, bool vertical, bool alignTop) {
    if (!list || index < 0)
        return FALSE;
    IItemLocator* loc = list->GetItemLocator();
    if (!loc)
        return FALSE;
    int pos = loc->Item2Position(index);
    int height = loc->GetItemHeight(index);
    int scroll = list->GetScrollPos(vertical);
    int visible = list->GetVisibleLength(vertical);
    if (pos >= scroll && pos + height <= scroll + visible)
        return TRUE;
    // Bottom alignment leaves room for the divider: with pos 500, height 40, visible 300 and
    // divider 2 the target is 500 - 258 = 242, so the view ends at 542, two below the item. Near
    // the start of the list this can turn negative, hence the limit at 0.
    int target = alignTop ? pos : pos - (visible - height - loc->GetDividerSize());
    list->SetScrollPos(vertical, std::max(0, target), true);
    return TRUE;
}

}  // namespace SUiUtil

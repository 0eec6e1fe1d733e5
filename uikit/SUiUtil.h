#pragma once
// Helpers over toolkit windows: text measurement and fitting, scaling, and a
// few pieces of window housekeeping. UI thread only.
#include <string>

#include <ole2.h>

#include "shipped/soui/SWindow.h"

namespace SUiUtil {

// How a list view reaches its items: the positions come from its item
// locator, the scroll position and the visible length from the view.
class IItemLocator {
public:
    virtual ~IItemLocator() = default;
    virtual int Item2Position(int index) const = 0;  // offset of the item along the list
    virtual int GetItemHeight(int index) const = 0;  // its extent along the list
    virtual int GetDividerSize() const = 0;
};
class IItemPanel {
public:
    virtual ~IItemPanel() = default;
    virtual IItemLocator* GetItemLocator() = 0;
    virtual int GetScrollPos(bool vertical) const = 0;
    // The visible length along the axis (height for vertical, width otherwise).
    virtual int GetVisibleLength(bool vertical) const = 0;
    virtual void SetScrollPos(bool vertical, int pos, bool redraw) = 0;
};

// Size of the text as the window draws it (its font; its format without the
// alignment bits; no wrapping limit). 0 x 0 for no window or no text.
SOUI::CSize MeasureTextSize(SOUI::SWindow* wnd, const std::wstring& text);
// The same; laid out within the window's text width when unbounded is false.
SOUI::CSize MeasureTextSizeEx(SOUI::SWindow* wnd, const std::wstring& text, bool unbounded);

// Text fitting to a width: an empty rectangle means the window's text area.
std::wstring EllipsizeMiddle(const std::wstring& text, SOUI::SWindow* wnd, const RECT& rc);
std::wstring EllipsizeEnd(const std::wstring& text, SOUI::SWindow* wnd, const RECT& rc);
// No caller in the program: kept as a named interface.
std::wstring EllipsizeFileName(const std::wstring& text, SOUI::SWindow* wnd, const RECT& rc);
// The path shortened with PathCompactPathW to the window's text width.
// No caller in the program: kept as a named interface.
std::wstring CompactPath(SOUI::SWindow* wnd, const std::wstring& path);

// Whether the text is an http or https address (the scheme without regard to
// case). Only such addresses are handed to the shell: "open" on anything else
// would start a program or document on this machine.
bool IsWebAddress(const std::wstring& url);
// Whether the text names a file or a share: a "file:" address (the scheme
// without regard to case) or a path beginning with two slashes or
// backslashes. Addresses of pictures and pages come from the service: such a
// one would have this elevated program read what it names on this machine
// or on a host of anyone's choosing (which also hands that host the
// account's credentials), so it is refused.
bool IsFileOrShareAddress(const std::wstring& url);
// Opens a web address with the shell verb "open" (shown normally). Any other
// text is logged and refused. True when the shell took the address (its
// answer above 32).
bool OpenWebAddress(HWND owner, const std::wstring& url);

// An attribute's integer, decimal or "0x" hexadecimal (StrToIntExW); false,
// with `out` untouched, for anything else.
bool ReadInt(const SOUI::SStringW& value, int& out);

// floor(value * percent / 100 + 0.5) in single precision.
int ScaleByPercent(int value, int percent);

// Sets an edit's text and tooltip, keeping its selection while it has the focus.
// No caller in the program: kept as a named interface.
void SetTextKeepSelection(SOUI::SWindow* edit, const std::wstring& text);
// Restores, shows and brings a window to the foreground. TRUE.
// No caller in the program: kept as a named interface.
BOOL BringToFront(HWND wnd);
// Registers the drop target for every leaf of the tree (subtrees first), then
// the window itself, with its container (a host hands drags to them through
// its drop-target dispatcher); answers the last registration's result.
BOOL RegisterDropTargetTree(SOUI::SWindow* wnd, IDropTarget* target);

// Selects the first item whose text (as shown) equals the text exactly. Works
// with the toolkit's combo box (SComboBase and the classes built on it) and
// any type with the same GetCount(), GetLBText(index) and SetCurSel(index).
template <class Combo>
BOOL SelectComboItemByText(Combo* combo, const std::wstring& text) {
    if (!combo)
        return FALSE;
    for (int i = 0; i < static_cast<int>(combo->GetCount()); ++i) {
        if (static_cast<const std::wstring&>(combo->GetLBText(i)) == text) {
            combo->SetCurSel(i);
            return TRUE;
        }
    }
    return FALSE;
}

// Moves the rectangle (keeping its size) inside the bounds; FALSE, leaving it
// alone, when either is missing or it is larger than the bounds.
// No caller in the program: kept as a named interface.
BOOL ClampRectInto(RECT* rc, const RECT* bounds);

// Scrolls the list so that the item is wholly visible (at the top when
// alignTop, else at the bottom). FALSE for a null list or a negative index.
// No caller in the program: kept as a named interface.
BOOL ScrollItemIntoView(IItemPanel* list, int index, bool vertical, bool alignTop);

}  // namespace SUiUtil

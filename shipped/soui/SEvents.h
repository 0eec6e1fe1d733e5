#pragma once
// Events of the window tree: the argument classes with their ids and names,
// and the event set through which a window's subscribers receive them.
#include <functional>
#include <vector>

#include "shipped/soui/SoUiTypes.h"

namespace SOUI {

class SObject;

// Event names are looked up without regard to case; ids are fixed numbers.
void RegisterEventName(int id, const wchar_t* name);
int EventIdFromName(const wchar_t* name);  // 0 when unknown
const wchar_t* EventNameFromId(int id);    // empty text when unknown

class EventArgs {
public:
    explicit EventArgs(SObject* s);
    virtual ~EventArgs() = default;
    virtual int GetID() const = 0;
    virtual const wchar_t* GetName() const = 0;

    SObject* sender = nullptr;
    int idFrom = 0;
    SStringW nameFrom;
    int handled = 0;       // how many handlers claimed the event
    bool bubbleUp = true;  // cleared by a handler to stop the event here
};

#define SEVT_CLASS_BODY(cls, evtId, evtName)  \
public:                                       \
    enum { EventID = evtId };                 \
    static const wchar_t* EventName() {       \
        return evtName;                       \
    }                                         \
    int GetID() const override {              \
        return EventID;                       \
    }                                         \
    const wchar_t* GetName() const override { \
        return evtName;                       \
    }                                         \
    inline static const bool s_registered_ = (::SOUI::RegisterEventName(evtId, evtName), true);

// Declares an event class without payload.
#define SEVT_DECLARE(cls, evtId, evtName)                                        \
    class cls : public ::SOUI::EventArgs {                                       \
        SEVT_CLASS_BODY(cls, evtId, evtName)                                     \
        explicit cls(::SOUI::SObject* s) : EventArgs(s) { (void)s_registered_; } \
    };

enum : int {
    EVT_STATECHANGED = 8106,
    EVT_LBUTTONDOWN = 8107,
    EVT_LBUTTONUP = 8108,
    EVT_MOUSE_HOVER = 9000,
    EVT_MOUSE_LEAVE = 9001,
    EVT_CMD = 10000,
    EVT_ITEMPANEL_CLICK = 10007,
    EVT_ITEMPANEL_DBCLICK = 10008,
    EVT_TAB_SELCHANGING = 11000,
    EVT_TAB_SELCHANGED = 11001,
    EVT_LB_SELCHANGING = 12000,
    EVT_LB_SELCHANGED = 12001,
    EVT_LV_SELCHANGING = 15100,
    EVT_LV_SELCHANGED = 15101,
    EVT_HEADER_CLICK = 18000,
    EVT_HEADER_ITEMCHANGING = 18001,
    EVT_HEADER_ITEMCHANGED = 18002,
    EVT_HEADER_ITEMSWAP = 18003,
    EVT_CB_SELCHANGE = 19000,
    EVT_CB_DROPDOWN = 19001,
    // Events of the program's own widgets (classes declared with the widgets).
    EVT_RE_EDIT_END = 10000011,
    EVT_CB_SELCHANGING = 10001010,
    EVT_WKE_NOTIFY = 32071414,
};

SEVT_DECLARE(EventCmd, EVT_CMD, L"on_command")
SEVT_DECLARE(EventSwndMouseHover, EVT_MOUSE_HOVER, L"on_mouse_hover")
SEVT_DECLARE(EventSwndMouseLeave, EVT_MOUSE_LEAVE, L"on_mouse_leave")

class EventSwndStateChanged : public EventArgs {
    SEVT_CLASS_BODY(EventSwndStateChanged, EVT_STATECHANGED, L"on_state_changed")
    explicit EventSwndStateChanged(SObject* s) : EventArgs(s) { (void)s_registered_; }
    // Whether the bits of mask changed.
    bool CheckState(DWORD mask) const { return ((dwOldState ^ dwNewState) & mask) != 0; }
    DWORD dwOldState = 0;
    DWORD dwNewState = 0;
};

class EventSwndLButtonDown : public EventArgs {
    SEVT_CLASS_BODY(EventSwndLButtonDown, EVT_LBUTTONDOWN, L"on_mouse_lbutton_down")
    explicit EventSwndLButtonDown(SObject* s) : EventArgs(s) { (void)s_registered_; }
    POINT pt{};
};
class EventSwndLButtonUp : public EventArgs {
    SEVT_CLASS_BODY(EventSwndLButtonUp, EVT_LBUTTONUP, L"on_mouse_lbutton_up")
    explicit EventSwndLButtonUp(SObject* s) : EventArgs(s) { (void)s_registered_; }
    POINT pt{};
};

class EventTabSelChanging : public EventArgs {
    SEVT_CLASS_BODY(EventTabSelChanging, EVT_TAB_SELCHANGING, L"on_tab_sel_changing")
    explicit EventTabSelChanging(SObject* s) : EventArgs(s) { (void)s_registered_; }
    UINT uOldSel = 0, uNewSel = 0;
    BOOL bCancel = FALSE;
};
class EventTabSelChanged : public EventArgs {
    SEVT_CLASS_BODY(EventTabSelChanged, EVT_TAB_SELCHANGED, L"on_tab_sel_changed")
    explicit EventTabSelChanged(SObject* s) : EventArgs(s) { (void)s_registered_; }
    UINT uOldSel = 0, uNewSel = 0;
};

class EventLBSelChanging : public EventArgs {
    SEVT_CLASS_BODY(EventLBSelChanging, EVT_LB_SELCHANGING, L"on_listbox_sel_changing")
    explicit EventLBSelChanging(SObject* s) : EventArgs(s) { (void)s_registered_; }
    int nNewSel = -1, nOldSel = -1;
    BOOL bCancel = FALSE;
};
class EventLBSelChanged : public EventArgs {
    SEVT_CLASS_BODY(EventLBSelChanged, EVT_LB_SELCHANGED, L"on_listbox_sel_changed")
    explicit EventLBSelChanged(SObject* s) : EventArgs(s) { (void)s_registered_; }
    int nNewSel = -1, nOldSel = -1;
};
class EventLVSelChanging : public EventArgs {
    SEVT_CLASS_BODY(EventLVSelChanging, EVT_LV_SELCHANGING, L"on_listview_select_changing")
    explicit EventLVSelChanging(SObject* s) : EventArgs(s) { (void)s_registered_; }
    int iOldSel = -1, iNewSel = -1;
    BOOL bCancel = FALSE;
};
class EventLVSelChanged : public EventArgs {
    SEVT_CLASS_BODY(EventLVSelChanged, EVT_LV_SELCHANGED, L"on_listview_select_changed")
    explicit EventLVSelChanged(SObject* s) : EventArgs(s) { (void)s_registered_; }
    int iOldSel = -1, iNewSel = -1;
};
class EventItemPanelClick : public EventArgs {
    SEVT_CLASS_BODY(EventItemPanelClick, EVT_ITEMPANEL_CLICK, L"on_itemparem_click")
    explicit EventItemPanelClick(SObject* s) : EventArgs(s) { (void)s_registered_; }
    UINT uMsg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};
class EventHeaderClick : public EventArgs {
    SEVT_CLASS_BODY(EventHeaderClick, EVT_HEADER_CLICK, L"on_header_click")
    explicit EventHeaderClick(SObject* s) : EventArgs(s) { (void)s_registered_; }
    int iItem = -1;
};
class EventHeaderItemChanging : public EventArgs {
    SEVT_CLASS_BODY(EventHeaderItemChanging, EVT_HEADER_ITEMCHANGING, L"on_header_item_changing")
    explicit EventHeaderItemChanging(SObject* s) : EventArgs(s) { (void)s_registered_; }
    int iItem = -1;
    int nWidth = 0;
};
class EventHeaderItemChanged : public EventArgs {
    SEVT_CLASS_BODY(EventHeaderItemChanged, EVT_HEADER_ITEMCHANGED, L"on_header_item_changed")
    explicit EventHeaderItemChanged(SObject* s) : EventArgs(s) { (void)s_registered_; }
    int iItem = -1;
    int nWidth = 0;
};
class EventHeaderItemSwap : public EventArgs {
    SEVT_CLASS_BODY(EventHeaderItemSwap, EVT_HEADER_ITEMSWAP, L"on_header_item_swap")
    explicit EventHeaderItemSwap(SObject* s) : EventArgs(s) { (void)s_registered_; }
    int iOldIndex = -1, iNewIndex = -1;
};
class EventCBSelChange : public EventArgs {
    SEVT_CLASS_BODY(EventCBSelChange, EVT_CB_SELCHANGE, L"on_combobox_sel_change")
    explicit EventCBSelChange(SObject* s, int sel = -1) : EventArgs(s), nCurSel(sel) { (void)s_registered_; }
    int nCurSel = -1;
};
class EventCBDropdown : public EventArgs {
    SEVT_CLASS_BODY(EventCBDropdown, EVT_CB_DROPDOWN, L"on_combobox_dropdown")
    explicit EventCBDropdown(SObject* s) : EventArgs(s) { (void)s_registered_; }
    SObject* pDropDown = nullptr;
    bool bShow = true;  // a handler clears it to keep the list closed
};

// Base of events declared outside this file: T gives EventID and EventName().
//   class EventMine : public TplEventArgs<EventMine> {
//   public:
//       enum { EventID = 12345 };
//       static const wchar_t* EventName() { return L"on_mine"; }
//       using TplEventArgs::TplEventArgs;
//   };
// A window that raises such an event announces it in its event set (addEvent).
template <class T>
class TplEventArgs : public EventArgs {
public:
    explicit TplEventArgs(SObject* s) : EventArgs(s) { (void)s_registered_; }
    int GetID() const override { return T::EventID; }
    const wchar_t* GetName() const override { return T::EventName(); }

private:
    inline static const bool s_registered_ = (RegisterEventName(T::EventID, T::EventName()), true);
};
#define EVENTID(theEvent) (theEvent::EventID)

// A subscriber answers whether it handled the event.
using Subscriber = std::function<bool(EventArgs*)>;

class SEventSet {
public:
    // Subscribes to an event id; answers a cookie for unsubscribing.
    int subscribeEvent(int id, Subscriber s);
    int subscribeEvent(const wchar_t* name, Subscriber s);  // 0 when the name is unknown
    // Member-function convenience: bool (T::*)(EventArgs*).
    template <class T>
    int subscribeEvent(int id, bool (T::*fn)(EventArgs*), T* obj) {
        return subscribeEvent(id, [obj, fn](EventArgs* e) { return (obj->*fn)(e); });
    }
    bool unsubscribeEvent(int cookie);
    // The events a window announces it raises (beyond the common ones); the
    // name, when given, becomes known for subscribing by name.
    void addEvent(int id, const wchar_t* name = nullptr);
    void removeEvent(int id);
    bool isEventPresent(int id) const;
    void removeAllSubscribers(int id);
    // Calls the subscribers of the event's id in subscription order until one
    // handles it (each one that does increments handled).
    void FireEvent(EventArgs& e);
    void setMutedState(bool muted) { muted_ = muted; }
    bool isMuted() const { return muted_; }

private:
    struct Entry {
        int cookie;
        int id;
        Subscriber fn;
    };
    std::vector<Entry> subs_;
    std::vector<int> announced_;
    int next_ = 1;
    bool muted_ = false;
};

}  // namespace SOUI

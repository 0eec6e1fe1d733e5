#pragma once
// Event maps of host windows and part handlers: entries matched by event id
// and by the sender's name or id. A matched entry counts the event handled;
// a handler may set pEvt->handled = 0 to let later entries see it.
#include "shipped/soui/SEvents.h"

#define EVENT_MAP_BEGIN()                                    \
public:                                                      \
    BOOL _HandleEvent(::SOUI::EventArgs* pEvt) override {    \
        const ::SOUI::SStringW& strWndName = pEvt->nameFrom; \
        int nCode = pEvt->GetID();                           \
        (void)strWndName;                                    \
        (void)nCode;
// For classes whose base has no _HandleEvent.
#define EVENT_MAP_BEGIN_NO_OVERRIDE()                        \
public:                                                      \
    virtual BOOL _HandleEvent(::SOUI::EventArgs* pEvt) {     \
        const ::SOUI::SStringW& strWndName = pEvt->nameFrom; \
        int nCode = pEvt->GetID();                           \
        (void)strWndName;                                    \
        (void)nCode;
#define EVENT_MAP_END() \
    return FALSE;       \
    }
// Ends the map by passing unmatched events to the base class's map.
#define EVENT_MAP_END2(baseClass)         \
    return baseClass::_HandleEvent(pEvt); \
    }
#define CHAIN_EVENT_MAP(chainClass)     \
    if (chainClass::_HandleEvent(pEvt)) \
        return TRUE;
#define CHAIN_EVENT_MAP_MEMBER(member) \
    if ((member)._HandleEvent(pEvt))   \
        return TRUE;
// Only events of windows inside pRoot go on to the following entries.
#define EVENT_CHECK_SENDER_ROOT(pRoot)                             \
    {                                                              \
        auto* _snd = dynamic_cast<::SOUI::SWindow*>(pEvt->sender); \
        if (!_snd || !_snd->IsDescendant(pRoot))                   \
            return FALSE;                                          \
    }

#define SOUI_EVT_ENTRY_(cond, call) \
    if (cond) {                     \
        ++pEvt->handled;            \
        call;                       \
        if (pEvt->handled)          \
            return TRUE;            \
    }
// func(EventArgs*)
#define EVENT_HANDLER(cd, func) SOUI_EVT_ENTRY_(nCode == (cd), func(pEvt))
#define EVENT_ID_HANDLER(id, cd, func) SOUI_EVT_ENTRY_(nCode == (cd) && pEvt->idFrom == (id), func(pEvt))
#define EVENT_NAME_HANDLER(name, cd, func) SOUI_EVT_ENTRY_(nCode == (cd) && strWndName == (name), func(pEvt))
// func()
#define EVENT_ID_COMMAND(id, func) \
    SOUI_EVT_ENTRY_(nCode == ::SOUI::EventCmd::EventID && pEvt->idFrom == (id), func())
#define EVENT_NAME_COMMAND(name, func) \
    SOUI_EVT_ENTRY_(nCode == ::SOUI::EventCmd::EventID && strWndName == (name), func())
// func(int id)
#define EVENT_ID_COMMAND_RANGE(idMin, idMax, func)                                                \
    SOUI_EVT_ENTRY_(                                                                              \
        nCode == ::SOUI::EventCmd::EventID && pEvt->idFrom >= (idMin) && pEvt->idFrom <= (idMax), \
        func(pEvt->idFrom))

/*
 * Keeps one program-wide table linking event names and ids, and gives each event set its own
 * subscriber list. Names matter only for registering and subscribing; firing compares ids alone.
 * Announcing an event is not needed to subscribe or fire, yet removing an event also drops its
 * subscribers.
 */
#include "shipped/soui/SEvents.h"

#include <algorithm>
#include <map>

#include "shipped/soui/SObject.h"

namespace SOUI {

namespace {
struct Names {
    std::map<int, std::wstring> byId;
    std::map<std::wstring, int> byLowerName;
};
Names& Table() {
    // Built on first use, because event classes register their names from static initialisers,
    // which may run before a namespace-scope table would exist.
    static Names n;
    return n;
}
}  // namespace

void RegisterEventName(int id, const wchar_t* name) {
    Table().byId[id] = name;
    Table().byLowerName[ToLower(name)] = id;
}

int EventIdFromName(const wchar_t* name) {
    auto it = Table().byLowerName.find(ToLower(name ? name : L""));
    return it == Table().byLowerName.end() ? 0 : it->second;
}

const wchar_t* EventNameFromId(int id) {
    auto it = Table().byId.find(id);
    // The pointer belongs to the table and holds only until the id is registered again.
    return it == Table().byId.end() ? L"" : it->second.c_str();
}

EventArgs::EventArgs(SObject* s) : sender(s) {
    if (s) {
        idFrom = s->GetID();
        nameFrom = s->GetName();
    }
}

int SEventSet::subscribeEvent(int id, Subscriber s) {
    // Cookies count up from 1, so 0 can mean that nothing was subscribed.
    if (!s)
        return 0;
    int cookie = next_++;
    subs_.push_back({cookie, id, std::move(s)});
    return cookie;
}

int SEventSet::subscribeEvent(const wchar_t* name, Subscriber s) {
    int id = EventIdFromName(name);
    return id ? subscribeEvent(id, std::move(s)) : 0;
}

void SEventSet::addEvent(int id, const wchar_t* name) {
    if (name && *name)
        RegisterEventName(id, name);
    if (!isEventPresent(id))
        announced_.push_back(id);
}

void SEventSet::removeEvent(int id) {
    std::erase(announced_, id);
    removeAllSubscribers(id);
}

bool SEventSet::isEventPresent(int id) const {
    return std::find(announced_.begin(), announced_.end(), id) != announced_.end();
}

bool SEventSet::unsubscribeEvent(int cookie) {
    for (auto it = subs_.begin(); it != subs_.end(); ++it) {
        if (it->cookie == cookie) {
            subs_.erase(it);
            return true;
        }
    }
    return false;
}

void SEventSet::removeAllSubscribers(int id) {
    std::erase_if(subs_, [id](const Entry& e) { return e.id == id; });
}

void SEventSet::FireEvent(EventArgs& e) {
    if (muted_)
        return;
    // A subscriber may subscribe or unsubscribe while the event runs: walk a copy.
    std::vector<Entry> copy = subs_;
    // A subscriber removed during the run can still be called in it; one added waits for the next
    // firing.
    for (auto& s : copy) {
        if (s.id != e.GetID())
            continue;
        if (s.fn(&e)) {
            ++e.handled;
            return;
        }
    }
}

}  // namespace SOUI

/*
 * Keeps an adapter's list of observers and passes data changes on to them, and measures an item
 * window for the adapter templates. Registering takes one reference, which unregistering or the
 * destructor gives back.
 */
#include "shipped/soui/SAdapter.h"

#include <algorithm>

#include "shipped/soui/SWindow.h"

namespace SOUI {

SLvObserverMgr::~SLvObserverMgr() {
    for (auto* o : observers_)
        o->Release();
}

void SLvObserverMgr::registerObserver(ILvDataSetObserver* observer) {
    // A null or already listed observer is ignored, so registering twice still takes one reference
    // and a single unregister undoes it.
    if (!observer || std::find(observers_.begin(), observers_.end(), observer) != observers_.end())
        return;
    observer->AddRef();
    observers_.push_back(observer);
}

void SLvObserverMgr::unregisterObserver(ILvDataSetObserver* observer) {
    auto it = std::find(observers_.begin(), observers_.end(), observer);
    if (it == observers_.end())
        return;
    observers_.erase(it);
    observer->Release();
}

// Notifications go to a copy of the list: an observer may unregister while told.
void SLvObserverMgr::notifyChanged() {
    auto copy = observers_;
    for (auto* o : copy)
        o->onChanged();
}

void SLvObserverMgr::notifyInvalidated() {
    auto copy = observers_;
    for (auto* o : copy)
        o->onInvalidated();
}

void SLvObserverMgr::notifyItemChanged(int iItem) {
    auto copy = observers_;
    for (auto* o : copy)
        o->OnItemChanged(iItem);
}

// A null window measures as a default CSize.
SIZE AdapterItemDesiredSize(SWindow* pItem, int wid, int hei) {
    return pItem ? pItem->GetDesiredSize(wid, hei) : CSize();
}

}  // namespace SOUI

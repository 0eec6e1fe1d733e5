/*
 * Shares one native drop target among the windows of a host. Each drag call finds the registered
 * window under the pointer, and a change from the last one is turned into a leave for the old
 * target and an enter for the new. The data object is held from enter until leave or drop, because
 * OLE passes it only at those two ends while a new target may be entered in between.
 */
#include "shipped/soui/SDropTargetDispatcher.h"

namespace SOUI {

SDropTargetDispatcher::~SDropTargetDispatcher() {
    SetData(nullptr);
    for (auto& [swnd, t] : targets_)
        t->Release();
}

BOOL SDropTargetDispatcher::RegisterDragDrop(SWND swnd, IDropTarget* target) {
    if (!target || !swnd)
        return FALSE;
    // The reference is taken before the old entry is revoked, so registering the same target again
    // cannot release its last one.
    target->AddRef();
    RevokeDragDrop(swnd);
    targets_[swnd] = target;
    return TRUE;
}

BOOL SDropTargetDispatcher::RevokeDragDrop(SWND swnd) {
    auto it = targets_.find(swnd);
    if (it == targets_.end())
        return FALSE;
    IDropTarget* t = it->second;
    // The entry leaves the map before Release, which may destroy the target and run its code.
    targets_.erase(it);
    if (hover_ == swnd)
        hover_ = 0;
    t->Release();
    return TRUE;
}

IDropTarget* SDropTargetDispatcher::GetTarget(SWND swnd) const {
    auto it = targets_.find(swnd);
    return it == targets_.end() ? nullptr : it->second;
}

HRESULT SDropTargetDispatcher::QueryInterface(REFIID riid, void** out) {
    if (!out)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDropTarget)) {
        *out = static_cast<IDropTarget*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

SWND SDropTargetDispatcher::TargetAt(POINTL pt) {
    // Windows destroyed since they registered leave with their targets.
    for (auto it = targets_.begin(); it != targets_.end();) {
        // The next position is taken first, since revoking erases the current entry; the other
        // iterators of a map stay valid.
        auto next = std::next(it);
        if (!SWindowFromSwnd(it->first))
            RevokeDragDrop(it->first);
        it = next;
    }
    POINT p{pt.x, pt.y};
    if (host_ && *host_)
        ::ScreenToClient(*host_, &p);
    // Climbs from the window hit towards the root, so a child without a target falls back to its
    // nearest registered ancestor.
    for (SWindow* w = root_ ? root_->SwndFromPoint(CPoint(p), TRUE) : nullptr; w; w = w->GetParent())
        if (targets_.count(w->GetSwnd()))
            return w->GetSwnd();
    return 0;
}

void SDropTargetDispatcher::SetData(IDataObject* data) {
    // Adding the new reference first keeps the object alive when it is the one already held.
    if (data)
        data->AddRef();
    if (data_)
        data_->Release();
    data_ = data;
}

HRESULT SDropTargetDispatcher::DragEnter(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) {
    SetData(data);
    hover_ = TargetAt(pt);
    if (IDropTarget* t = GetTarget(hover_))
        return t->DragEnter(data_, keys, pt, effect);
    if (effect)
        *effect = DROPEFFECT_NONE;
    return S_OK;
}

HRESULT SDropTargetDispatcher::DragOver(DWORD keys, POINTL pt, DWORD* effect) {
    SWND now = TargetAt(pt);
    // OLE sees one native window and sends only DragOver here, so the crossing between inner
    // windows is made up from the kept data.
    if (now != hover_) {
        if (IDropTarget* old = GetTarget(hover_))
            old->DragLeave();
        hover_ = now;
        if (IDropTarget* t = GetTarget(hover_))
            return t->DragEnter(data_, keys, pt, effect);
    } else if (IDropTarget* t = GetTarget(hover_)) {
        return t->DragOver(keys, pt, effect);
    }
    if (effect)
        *effect = DROPEFFECT_NONE;
    return S_OK;
}

HRESULT SDropTargetDispatcher::DragLeave() {
    if (IDropTarget* t = GetTarget(hover_))
        t->DragLeave();
    hover_ = 0;
    SetData(nullptr);
    return S_OK;
}

HRESULT SDropTargetDispatcher::Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) {
    SWND at = TargetAt(pt);
    // The drop may land on another window than the last move did; its target still gets DragEnter
    // before Drop.
    if (at != hover_) {
        if (IDropTarget* old = GetTarget(hover_))
            old->DragLeave();
        if (IDropTarget* t = GetTarget(at))
            t->DragEnter(data, keys, pt, effect);
    }
    hover_ = 0;
    HRESULT hr = S_OK;
    if (IDropTarget* t = GetTarget(at))
        hr = t->Drop(data, keys, pt, effect);
    else if (effect)
        *effect = DROPEFFECT_NONE;
    SetData(nullptr);
    return hr;
}

}  // namespace SOUI

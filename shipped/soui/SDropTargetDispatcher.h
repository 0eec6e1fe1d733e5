#pragma once
// The drop targets of a host's windows: the host registers this one object
// with OLE for its native window (RegisterDragDrop) and it hands each drag
// to the target registered for the window under the pointer, or for its
// nearest ancestor that has one.
#include <objidl.h>
#include <oleidl.h>

#include <map>

#include "shipped/soui/SWindow.h"

namespace SOUI {

class SDropTargetDispatcher : public IDropTarget {
public:
    // root: the tree hit-tested; host: the native window (points arrive in screen coordinates).
    SDropTargetDispatcher(SWindow* root, HWND* host) : root_(root), host_(host) {}
    ~SDropTargetDispatcher();
    SDropTargetDispatcher(const SDropTargetDispatcher&) = delete;
    SDropTargetDispatcher& operator=(const SDropTargetDispatcher&) = delete;

    // Registers (replacing) the target of a window; keeps a reference. False for a null target.
    BOOL RegisterDragDrop(SWND swnd, IDropTarget* target);
    BOOL RevokeDragDrop(SWND swnd);
    IDropTarget* GetTarget(SWND swnd) const;
    size_t Count() const { return targets_.size(); }

    // IUnknown: the host owns this object, so counting changes nothing.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // IDropTarget
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL pt, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragLeave() override;
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override;

private:
    // The window whose target takes a drag at that screen point (0 for none).
    SWND TargetAt(POINTL pt);
    void SetData(IDataObject* data);

    SWindow* root_;
    HWND* host_;
    std::map<SWND, IDropTarget*> targets_;
    SWND hover_ = 0;
    IDataObject* data_ = nullptr;
};

}  // namespace SOUI

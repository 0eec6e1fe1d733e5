/*
 * Turns mouse presses on a caption area into system move, maximise and restore commands for the
 * root window of its host, with the move step held in a replaceable function.
 */
#include "shipped/soui/SCaption.h"

namespace SOUI {

namespace {
void DefaultSysMove(HWND top) {
    ::ReleaseCapture();
    ::SendMessageW(top, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
}
SCaption::SysMoveSeam& Seam() {
    static SCaption::SysMoveSeam seam = DefaultSysMove;
    return seam;
}
}  // namespace

SCaption::SysMoveSeam SCaption::SetSysMoveSeam(SysMoveSeam seam) {
    SysMoveSeam old = Seam();
    Seam() = seam ? std::move(seam) : SysMoveSeam(DefaultSysMove);
    return old;
}

HWND SCaption::TopLevelHost() const {
    HWND host = container_ ? container_->GetHostHwnd() : nullptr;
    return host ? ::GetAncestor(host, GA_ROOT) : nullptr;
}

void SCaption::OnLButtonDown(UINT, CPoint pt) {
    EventSwndLButtonDown e(this);
    e.pt = pt;
    // Handlers run before the move starts, since the default move does not return until the button
    // is released.
    FireEvent(e);
    HWND top = TopLevelHost();
    // A maximised window stays where it is.
    if (top && !::IsZoomed(top))
        Seam()(top);
}

void SCaption::OnLButtonDbClick(UINT, CPoint) {
    HWND top = TopLevelHost();
    if (!top)
        return;
    ::SendMessageW(top, WM_SYSCOMMAND, ::IsZoomed(top) ? SC_RESTORE : SC_MAXIMIZE, 0);
}

}  // namespace SOUI

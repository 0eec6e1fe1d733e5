#pragma once
// How both flows undo a dism mount of the WinPE image after a failure or a
// cancel, and remove its folder.
#include <string>

#include "BLL/ImageTools.h"

namespace dism_mount {

// "/unmount-image /discard" on the folder. When that fails (a file in the
// mount still held open, a broken mount), dism's clean-up of stale mounts
// ("/cleanup-mountpoints") runs and the discard is tried once more. The
// folder and what it holds are deleted only once a discard succeeded;
// otherwise the folder is removed only when it is empty: nothing is deleted
// inside a folder that may still be mounted. Each step is logged; never
// throws. True when the mount is gone (a discard succeeded, or the folder
// went or was never there).
bool DiscardAndRemove(const std::wstring& mountDir, const ImageProgress& progress = {});

}  // namespace dism_mount

#pragma once
// The last step of a download that checked out in a file of its own: that
// file takes its final name, replacing whatever is there. Another program
// that has either file open for a moment (an antivirus scan of the file just
// written, a reader of the old one, a download task still letting go of it)
// makes the move fail with a sharing or access error. Such a move is tried
// again after short pauses that grow, for about five seconds in all. When it
// still fails, the checked file stays under its own name, so that the next
// download of the same file finds it complete and fetches nothing, and the
// holder's error is logged and answered.
#include <functional>
#include <string>

#include "Share/WinApi.h"

namespace verified_download {

// ERROR_SUCCESS once `part` has the name `path`; otherwise the Windows error
// of the last try, and `part` is left as it was. Only sharing and access
// errors are tried again. `stop` is asked before each pause and during it;
// once it answers true the move ends with ERROR_CANCELLED. `logTag` names
// the download in the log lines.
DWORD MoveIntoPlace(const std::wstring& part, const std::wstring& path, const std::wstring& logTag,
                    const std::function<bool()>& stop = {});

// Test programs only: called on the moving thread after each try that failed
// and will be tried again, with its error, before the pause. A test lets a
// holder go from here, after the move has met it. An empty hook removes it.
using MoveRetryHook = std::function<void(DWORD error)>;
void SetMoveRetryHook(MoveRetryHook hook);

}  // namespace verified_download

#pragma once

#include "Share/CodePage.h"
// Runners of the imaging tools: dism mounts, unmounts and applies images and
// adds packages, wimlib-imagex applies images. Each starts the tool from the
// Windows folder's System32 (else SysWOW64), turns its percentage output into
// progress figures, and returns the tool's exit code unchanged (also left as
// the thread's last error). Arguments are narrow texts in the ANSI code page;
// every path goes to the tool in quotes (command_line::Quote), so the tool
// reads it back unchanged; command lines have no length limit.
//
// Throws std::runtime_error (UTF-8 text) "找不到Dism.exe" / "找不到wimlib-imagex.exe"
// when the tool is in neither folder, "创建命令通道失败" when it cannot be started.
#include <functional>
#include <string>
#include <string_view>

// Each run is waited for at most tool_wait::ImageToolLimitMs. A tool still
// running then is left to finish on its own (never ended: a dism ended
// mid-mount or mid-commit leaves a broken mount) and the runner answers
// kToolStillRunning.
inline constexpr int kToolStillRunning = 258;  // WAIT_TIMEOUT

// Called on the runner's thread with a percentage; 100 only once the tool ended.
using ImageProgress = std::function<void(int percent)>;

// Mounting, unmounting and the clean-up give dism the program's own
// temporary folder (the run's, administrators only) as "/ScratchDir:", where
// it stages the programs and libraries it runs.
namespace Dism {
int MountImage(const std::string& imageFile, int index, const std::string& mountDir,
               const ImageProgress& progress = {});
// "/commit" when commit, else "/discard".
int UnmountImage(const std::string& mountDir, bool commit, const ImageProgress& progress = {});
// "/cleanup-mountpoints": dism drops what is left of mounts that can no longer
// be unmounted (broken or stale ones).
int CleanupMountpoints(const ImageProgress& progress = {});
int ApplyImage(const std::string& imageFile, int index, const std::string& applyDir,
               const ImageProgress& progress = {});
int AddPackage(const std::string& imageDir, const std::string& packagePath,
               const ImageProgress& progress = {});
}  // namespace Dism

namespace WimLib {
int ApplyImage(const std::string& imageFile, int index, const std::string& applyDir,
               const ImageProgress& progress = {});
}  // namespace WimLib

// WideToAnsi (wide text in the ANSI code page) is the utility library's.

namespace image_tools_detail {
// The figure of one dism output chunk: the number in the five characters
// before its first "%" (after a leading "="); -1 when the chunk has none.
int ParseDismPercent(std::string_view chunk);
// The overall figure of one wimlib-imagex chunk (phases weighted 15/70/15),
// at most 99; -1 when the chunk has none.
int ParseWimLibProgress(std::string_view chunk);
// The System32 path when it exists, else the SysWOW64 path when it exists,
// else empty (narrow UTF-8 paths).
std::string ChooseToolPath(const std::string& system32Path, const std::string& sysWow64Path);
}  // namespace image_tools_detail

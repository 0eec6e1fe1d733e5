#pragma once
// The box a quit shows while the program still waits for tools it may not
// end half-way (7-Zip writing the WinPE files, dism on an image) or for the
// flows' tasks that a confirmed stop ends: the main window stays, with this
// box over it, until they end or the tools' limits pass, so that the user
// sees the program is still stopping and a second start finds the window to
// bring forward.
#include <functional>
#include <string>
#include <vector>

#include "Share/WinApi.h"

namespace stopping_box {

// What the program still waits for, by name; empty once it may end.
using Pending = std::function<std::vector<std::wstring>()>;

// The box's first line.
inline constexpr wchar_t kStoppingText[] = L"正在停止，请稍候…";

// The line naming what is waited for.
std::wstring WaitLine(const std::vector<std::wstring>& names);

// Shows the main window and the box over it while `pending` names anything;
// returns once it names nothing (at once when it names nothing at first).
// `begin`, when given, runs once the box shows (the work whose end the box
// waits for, and whose own boxes open over it); when `pending` names
// nothing at first, it runs before the box would show.
void WaitWhileShown(HWND owner, const Pending& pending, std::function<void()> begin = {});

// How often the box looks again (milliseconds).
inline constexpr unsigned kPollMs = 200;

}  // namespace stopping_box

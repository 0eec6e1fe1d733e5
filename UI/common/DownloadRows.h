#pragma once
// The two rows of a flow's download page, the system image ("..._system")
// and the resources ("..._file"): each with its animation, its done icon, its
// progress bar, its percent and its count. Both flows' pages reset them the
// same way when a run starts and show their figures the same way on each
// tick of the page's progress timer (UI thread).
#include <cstdint>
#include <string>

namespace SOUI {
class SWindow;
}

namespace download_rows {

// What one tick shows: the two percents and the two counts.
struct Figures {
    int32_t imagePercent = 0;
    int32_t resourcesPercent = 0;
    int32_t imageCount = 0;
    int32_t resourcesCount = 0;
};

// Both rows at 0, with neither the animation nor the done icon shown.
void Reset(SOUI::SWindow* page);

// The figures in the rows: the resources row animates until it is complete;
// after it the image row animates until it is complete too. True once both are
// complete, when the page's progress timer has nothing more to show.
bool Show(SOUI::SWindow* page, const Figures& figures);

}  // namespace download_rows

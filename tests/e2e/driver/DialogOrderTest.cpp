// Which running dialog the end-to-end driver answers: the one the user faces,
// whatever order the window manager left the windows in.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/DialogOrder.h"

namespace {

// Plain windows of this thread standing for the program's: dialogs, the masks
// they put over their owners, and a main window. Each is a shown popup.
class Windows {
public:
    Windows() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = ::DefWindowProcW;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"DialogOrderTestWindow";
        ::RegisterClassW(&wc);
    }
    ~Windows() {
        // Owned windows first: destroying an owner takes its owned ones along.
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            if (::IsWindow(*it))
                ::DestroyWindow(*it);
    }
    HWND Make(HWND owner, bool runningDialog) {
        HWND w = ::CreateWindowExW(0, L"DialogOrderTestWindow", L"", WS_POPUP, 100, 100, 300, 200, owner,
                                   nullptr, ::GetModuleHandleW(nullptr), nullptr);
        EXPECT_NE(w, nullptr);
        ::ShowWindow(w, SW_SHOWNOACTIVATE);
        made_.push_back(w);
        if (runningDialog)
            dialogs_.insert(w);
        return w;
    }
    HWND Faced() const {
        return e2e::FacedDialog(e2e::ThreadWindows(), [this](HWND h) { return dialogs_.count(h) > 0; });
    }

private:
    std::vector<HWND> made_;
    std::set<HWND> dialogs_;
};

// Puts w at the top of the z-order.
void Raise(HWND w) {
    ::SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Gives w its owner without moving it in the z-order: an owner made after it
// stays above the window it now owns, as a window manager can leave an owner
// raised above its owned window.
void OwnBelow(HWND w, HWND owner) {
    ::SetWindowLongPtrW(w, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
}

// Whether a is above b in the thread's z-order.
bool Above(HWND a, HWND b) {
    const std::vector<HWND> order = e2e::ThreadWindows();
    return std::find(order.begin(), order.end(), a) < std::find(order.begin(), order.end(), b);
}

struct Nesting {
    const char* name;
    bool throughMask;  // the nested dialog is owned by the mask over the dialog under it
};

class OwnerRaised : public ::testing::TestWithParam<Nesting> {};

// The login page's dialog rose above the QQ dialog it owns: the QQ dialog is
// still the one the user faces.
TEST_P(OwnerRaised, TheOwnedDialogIsStillFaced) {
    Windows windows;
    // The QQ dialog first, so that every window made after it stands above it.
    HWND qq = windows.Make(nullptr, true);
    HWND main = windows.Make(nullptr, false);
    HWND mask = windows.Make(main, false);
    HWND page = windows.Make(mask, true);
    HWND pageMask = GetParam().throughMask ? windows.Make(page, false) : page;
    OwnBelow(qq, pageMask);
    ::EnableWindow(page, FALSE);
    ASSERT_EQ(::GetWindow(qq, GW_OWNER), pageMask);
    ASSERT_TRUE(Above(page, qq)) << "the owner does not stand above the dialog it owns";
    EXPECT_EQ(windows.Faced(), qq);
    // Enabled again (as a dialog is between two steps of the modal loop): still the owned one.
    ::EnableWindow(page, TRUE);
    EXPECT_EQ(windows.Faced(), qq);
    // Once it is gone from the screen, the dialog under it.
    ::ShowWindow(qq, SW_HIDE);
    EXPECT_EQ(windows.Faced(), page);
}

INSTANTIATE_TEST_SUITE_P(DialogOrder, OwnerRaised,
                         ::testing::Values(Nesting{"Direct", false}, Nesting{"ThroughMask", true}),
                         [](const ::testing::TestParamInfo<Nesting>& info) { return info.param.name; });

TEST(DialogOrder, OfTwoUnrelatedDialogsTheEnabledOneWhateverItsPlace) {
    Windows windows;
    HWND lower = windows.Make(nullptr, true);
    HWND upper = windows.Make(nullptr, true);
    Raise(upper);
    EXPECT_EQ(windows.Faced(), upper) << "both enabled: the higher one";
    ::EnableWindow(upper, FALSE);
    EXPECT_EQ(windows.Faced(), lower);
}

TEST(DialogOrder, WindowsThatAreNoRunningDialogAreNeverFaced) {
    Windows windows;
    EXPECT_EQ(windows.Faced(), nullptr) << "no window at all";
    HWND main = windows.Make(nullptr, false);
    HWND dialog = windows.Make(main, true);
    HWND mask = windows.Make(dialog, false);
    Raise(mask);
    EXPECT_EQ(windows.Faced(), dialog) << "a mask over the dialog is no dialog";
    ::ShowWindow(dialog, SW_HIDE);
    EXPECT_EQ(windows.Faced(), nullptr) << "a dialog that does not show";
}

}  // namespace

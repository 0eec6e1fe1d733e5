#pragma once
// The desktop shell of the test programs (Wine has none to ask): it records
// every target the program hands to the desktop shell and opens it with this
// process's own shell, as Explorer would open it with the user's. A test may
// make it refuse, as when no desktop shell runs.
#include <mutex>
#include <string>
#include <vector>

#include "Share/UserProcess.h"

namespace testsupport {

class DesktopShellStandIn : public user_process::IDesktopShell {
public:
    struct Request {
        std::wstring target, parameters, folder;
        bool operator==(const Request&) const = default;
    };
    // The one installed in the test program before main() runs.
    static DesktopShellStandIn& Installed();

    HRESULT Open(const std::wstring& target, const std::wstring& parameters,
                 const std::wstring& folder) override;
    // The requests since the last Take, in order.
    std::vector<Request> Take();
    // True: every request is recorded and answered as when no shell runs
    // (nothing is opened).
    void SetRefusing(bool refusing);

private:
    std::mutex lock_;
    std::vector<Request> requests_;
    bool refusing_ = false;
};

// Makes the installed stand-in refuse while the object lives.
class RefusingDesktopShell {
public:
    RefusingDesktopShell() { DesktopShellStandIn::Installed().SetRefusing(true); }
    ~RefusingDesktopShell() { DesktopShellStandIn::Installed().SetRefusing(false); }
    RefusingDesktopShell(const RefusingDesktopShell&) = delete;
    RefusingDesktopShell& operator=(const RefusingDesktopShell&) = delete;
};

}  // namespace testsupport

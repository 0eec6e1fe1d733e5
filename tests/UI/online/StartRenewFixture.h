#pragma once
// The start-reinstall page's tests: the online container with the account
// settings of an online mode, the system folder's tools recording their runs,
// the page's work served to its end and the WM_QUIT it posts.
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>

#include "UI/online/OnlineRenewHandler.h"
#include "UI/online/OnlineRenewStartRenewHandler.h"
#include "frame/IAccountSettings.h"
#include "tests/UI/online/OnlinePageHost.h"
#include "tests/support/TestSupport.h"

namespace onlinetest {

// Account settings that give the online mode and nothing else.
class ModeSettings : public IAccountSettingsProvider {
public:
    explicit ModeSettings(std::wstring mode) : mode(std::move(mode)) {}
    std::wstring GetValue(const std::wstring& key) const override {
        return key == L"online_mode" ? mode : L"";
    }
    std::wstring mode;
};

class StartRenewFixture : public ContainerFixture {
protected:
    // finishLimit: how long Finish() serves messages for the page's work.
    StartRenewFixture(const wchar_t* mode, std::chrono::seconds finishLimit)
        : settings_(mode), finishLimit_(finishLimit) {}
    void SetUp() override {
        account_settings::SetProvider(&settings_);
        ContainerFixture::SetUp();
    }
    void TearDown() override {
        ContainerFixture::TearDown();
        account_settings::SetProvider(nullptr);
        ::SetEnvironmentVariableW(L"VELMORA_TOOLS_RECORD", nullptr);
    }

    OnlineRenewStartRenewHandler& Page() { return *container_->GetStartRenewHandler(); }

    // The tools of the system folder record their runs in that file beside
    // the test programs, emptied here; the stand-in, not Wine's own
    // shutdown, is the one that runs.
    static std::filesystem::path RecordToolsIn(const wchar_t* fileName) {
        std::filesystem::path record = testsupport::ExeDir() / fileName;
        std::filesystem::remove(record);
        ::SetEnvironmentVariableW(L"VELMORA_TOOLS_RECORD", record.wstring().c_str());
        ::SetEnvironmentVariableW(L"WINEDLLOVERRIDES", L"shutdown.exe=n;mscoree,mshtml=");
        return record;
    }

    // Serves the thread's messages until the page's work has ended (it runs
    // off the UI thread); a WM_QUIT met meanwhile is kept.
    void Finish() { Finish(finishLimit_); }
    void Finish(std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (Page().IsBusy() && std::chrono::steady_clock::now() < end) {
            if (testsupport::DispatchPending())
                quit_ = true;
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        }
        ASSERT_FALSE(Page().IsBusy()) << "the page's work did not end";
    }
    // Whether a WM_QUIT was posted (and kept by Finish, or still queued)
    // since the last question.
    bool QuitPosted() {
        MSG m;
        const bool posted = quit_ || ::PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
        quit_ = false;
        return posted;
    }

    ModeSettings settings_;

private:
    std::chrono::seconds finishLimit_;
    bool quit_ = false;
};

}  // namespace onlinetest

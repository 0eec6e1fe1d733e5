#pragma once
// Offers and starts the makers' updater ("VoZedeviDo.exe", beside the
// program): copies it into the folder "updater" of the product folder, which
// only administrators may change (made, checked and held the way the
// toolbox's folder is), starts that held copy itself with the versions,
// paths and window handles on its command line, and waits in a modal loop
// (other top-level windows disabled) until it answers with message 2024 or
// ends.
#include <cstdint>
#include <string>

#include "Share/Handles.h"
#include "shipped/soui/SMessageLoop.h"
#include "uikit/SWnd2Msg.h"

namespace protected_folder {
class HeldFolder;
}

class CBLLAppUpdate : public SWnd2Msg {
public:
    static constexpr UINT kUpdaterMessage = 2024;  // wParam 1 accepted, 2 declined, 3 tip time, 4 ask
    static constexpr UINT_PTR kWatchTimer = 100;
    static constexpr int64_t kTipInterval = 6048000000000LL;  // seven days in 100 ns

    // Makes the hidden window and fills the fields from the account session.
    CBLLAppUpdate();
    ~CBLLAppUpdate() override;

    void SetParams(const std::wstring& programFile, const std::wstring& settingsFile,
                   const std::wstring& onlineVersion, const std::wstring& currentVersion,
                   const std::wstring& versionInfo, const std::wstring& company, bool oversea, bool force);

    // True when the updater reported that the user accepted the update.
    // Offered when the online version is greater as text (then only once in
    // seven days with checkTip), or when forced.
    bool StartUpdater(HWND owner, const std::wstring& baseUrl, bool forced, bool checkTip);
    bool ShouldTip() const;
    bool SaveTipTime(bool reset) const;
    // CompareFileTime of the two last-write times: -1 without a readable
    // source, 1 without a readable target.
    // No caller in the program: kept as a named interface.
    static int IsUpdaterNewer(const std::wstring& source, const std::wstring& target);

    // The updater's switches, name="value" in name order.
    std::wstring BuildCommandLine(HWND owner, const std::wstring& baseUrl) const;

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

private:
    // Replaces the target by a fresh copy of the source and keeps it open
    // against writing and deletion; false when the copy is not the source.
    bool PlaceUpdater(const std::wstring& source, const protected_folder::HeldFolder& folder,
                      handles::UniqueHandle& held) const;
    void ShowStartFailure(HWND owner, long code) const;
    // The protected folder the updater starts from: "updater" beside the
    // settings file.
    std::wstring UpdaterFolder() const;

    SOUI::SMessageLoop* loop_ = nullptr;
    HANDLE process_ = nullptr;
    bool accepted_ = false;
    bool answered_ = false;
    bool oversea_ = false;
    bool force_ = false;
    std::wstring programFile_;
    std::wstring settingsFile_;
    std::wstring onlineVersion_;
    std::wstring currentVersion_;
    std::wstring versionInfo_;
    std::wstring company_ = L"tessivo";
};

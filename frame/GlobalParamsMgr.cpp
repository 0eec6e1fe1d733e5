#include "frame/GlobalParamsMgr.h"

#include "frame/IAccountSettings.h"

GlobalParamsMgr& GlobalParamsMgr::Instance() {
    static GlobalParamsMgr instance;
    return instance;
}

void GlobalParamsMgr::StoreRunMode(const std::wstring& commandLine) {
    const bool known = commandLine == L"/success" || commandLine == L"/failed1" || commandLine == L"/failed2";
    runMode_ = known ? commandLine : std::wstring();
}

int ModeFromSetting(const std::wstring& value, int highest) {
    if (value.empty())
        return 1;
    for (int mode = 1; mode <= highest; ++mode) {
        if (value[0] == wchar_t(L'0' + mode))
            return mode;
    }
    return 1;
}

int GetUDiskModeSetting() {
    return ModeFromSetting(account_settings::GetValue(L"udisk_mode"), 3);
}

int GetOnlineModeSetting() {
    return ModeFromSetting(account_settings::GetValue(L"online_mode"), 4);
}

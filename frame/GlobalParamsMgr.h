#pragma once
// Values the whole process shares: the run mode from the command line, the
// recovery-environment flag and the close-prompt flag.
#include <atomic>
#include <string>
#include <utility>

template <class T>
class Singleton {
public:
    virtual ~Singleton() = default;
};

class GlobalParamsMgr : public Singleton<GlobalParamsMgr> {
public:
    static GlobalParamsMgr& Instance();

    // Stores the text as the run mode only when it is exactly "/success",
    // "/failed1" or "/failed2"; otherwise the run mode is left empty.
    void StoreRunMode(const std::wstring& commandLine);
    const std::wstring& GetRunMode() const { return runMode_; }
    void SetRunMode(std::wstring mode) { runMode_ = std::move(mode); }

    const std::wstring& GetSpareText1() const { return spareText1_; }
    void SetSpareText1(const std::wstring& t) { spareText1_ = t; }
    const std::wstring& GetSpareText2() const { return spareText2_; }
    void SetSpareText2(const std::wstring& t) { spareText2_ = t; }

    bool IsWinREEnabled() const { return winREEnabled_; }
    void SetWinREEnabled(bool v) { winREEnabled_ = v; }

    bool GetSpareFlag1() const { return spareFlag1_; }
    void SetSpareFlag1(bool v) { spareFlag1_ = v; }
    bool GetSpareFlag2() const { return spareFlag2_; }
    void SetSpareFlag2(bool v) { spareFlag2_ = v; }

    bool IsClosePromptShown() const { return closePrompt_.load(); }
    // Answers the value stored.
    bool SetClosePromptShown(bool v) {
        closePrompt_.store(v);
        return v;
    }

private:
    GlobalParamsMgr() = default;

    std::wstring spareText1_;
    std::wstring spareText2_;
    std::wstring runMode_;
    bool winREEnabled_ = false;
    bool spareFlag1_ = false;
    bool spareFlag2_ = false;
    std::atomic<bool> closePrompt_{false};
};

// "udisk_mode" from the account settings: its first character against "1".."3"
// (case-insensitive), else 1.
// No caller in the program: kept as a named interface.
int GetUDiskModeSetting();
// "online_mode" from the account settings: its first character against "1".."4", else 1.
int GetOnlineModeSetting();
// The rule both use, on a given text.
int ModeFromSetting(const std::wstring& value, int highest);

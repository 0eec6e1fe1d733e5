#pragma once
// The crash observer: on the first crash of the process it posts a short
// report ("exception", "mcode", "uid", "vform") as a form to "DoLoadLog.php"
// on the makers' log host over HTTPS, and shows the server's answer in a
// system-modal box ("提示"), or the failure ("错误").
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "app/CDumpCatchObserverBase.h"

// The ids a report carries, wide as the account session answers them.
struct CrashReportIds {
    std::wstring versionInfo;  // "vform"
    std::wstring userId;       // "uid"
    std::wstring machineId;    // "mcode"
};

class CBLLDumpCatchUpload : public CDumpCatchObserverBase {
public:
    // The report's connect and total limits.
    static constexpr int kUploadConnectLimitMs = 30000;
    static constexpr int kUploadLimitMs = 30000;

    CBLLDumpCatchUpload();
    // Answers 1 in every case; only the first call of a process reports. It
    // marks the crash (crash_stop) before anything else.
    int32_t OnCrash(EXCEPTION_POINTERS* crashRecord, const char* crashText) override;
    virtual ~CBLLDumpCatchUpload();
    // Fixes the ids (UTF-8) and stops asking the session: start-up hands them
    // over before the account session goes, so that a crash late in the
    // shutdown builds no new session.
    virtual void SetParams(const std::string& versionInfo, const std::string& userId,
                           const std::string& machineCode);

    // Where the ids come from until SetParams: the account session.
    void SetIdSource(std::function<CrashReportIds()> source);
    // The post's address; by default the service settings' "log_host" followed by "DoLoadLog.php".
    void SetEndpoint(const std::string& url) { endpoint_ = url; }
    const std::string& GetEndpoint() const { return endpoint_; }
    // A CA file that replaces the system's trusted roots (tests); empty by default.
    void SetCaFile(const std::string& file) { caFile_ = file; }

    // The form fields of a report, in their order, percent-encoded.
    static std::string BuildBody(const std::map<std::string, std::string>& fields);
    // "ExceptionCode:0x...,ExceptionFlags:0x...,SysName:...,ExceptionAddress:0x...,NumberParameters:0x...\n\n\n".
    static std::string FormatException(const EXCEPTION_RECORD& record, const std::string& osNameUtf8);

private:
    std::atomic<int32_t> reportCount_{0};
    std::map<std::string, std::string> fields_;
    std::function<CrashReportIds()> idSource_;
    bool paramsFixed_ = false;
    std::string endpoint_;
    std::string caFile_;
};

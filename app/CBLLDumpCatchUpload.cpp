/*
 * Sends one crash report per process and shows what came of it. The ids come from a callback while
 * the account session lives; SetParams later stores fixed values and drops that callback. OnCrash
 * gathers both kinds into fields_, appends the exception's details to the crash text, encodes the
 * form and posts it on the crashing thread.
 */
#include "app/CBLLDumpCatchUpload.h"

#include <cinttypes>
#include <cstdio>

#include "Share/CSysInfo.h"
#include "Share/CodePage.h"
#include "Share/UrlText.h"
#include "frame/CrashStop.h"
#include "net/CCurlHttpBase.h"
#include "net/ServiceConfig.h"

CBLLDumpCatchUpload::CBLLDumpCatchUpload() : endpoint_(service_config::GetLogHost() + "DoLoadLog.php") {}

CBLLDumpCatchUpload::~CBLLDumpCatchUpload() = default;

void CBLLDumpCatchUpload::SetParams(const std::string& versionInfo, const std::string& userId,
                                    const std::string& machineCode) {
    // Stored under the form's own names, so OnCrash sends them unchanged once idSource_ is empty.
    fields_["vform"] = versionInfo;
    fields_["uid"] = userId;
    fields_["mcode"] = machineCode;
    paramsFixed_ = true;
    idSource_ = nullptr;
}

void CBLLDumpCatchUpload::SetIdSource(std::function<CrashReportIds()> source) {
    // After SetParams a new source is ignored; otherwise a late call could bring the session back
    // into a crash report.
    if (!paramsFixed_)
        idSource_ = std::move(source);
}

std::string CBLLDumpCatchUpload::BuildBody(const std::map<std::string, std::string>& fields) {
    // Form encoding: the values may hold "&" and "=", which would otherwise
    // cut or add fields on the server's side.
    return BuildQueryString(fields, true);
}

std::string CBLLDumpCatchUpload::FormatException(const EXCEPTION_RECORD& record,
                                                 const std::string& osNameUtf8) {
    char line[512];
    // snprintf cuts the line at 511 characters and still terminates it, so a long system name
    // shortens the end of the line and cannot overrun the buffer.
    std::snprintf(line, sizeof(line),
                  "ExceptionCode:0x%08x,ExceptionFlags:0x%08x,SysName:%s,ExceptionAddress:0x%p,"
                  "NumberParameters:0x%08x\n\n\n",
                  static_cast<unsigned>(record.ExceptionCode), static_cast<unsigned>(record.ExceptionFlags),
                  osNameUtf8.c_str(), record.ExceptionAddress,
                  static_cast<unsigned>(record.NumberParameters));
    return line;
}

int32_t CBLLDumpCatchUpload::OnCrash(EXCEPTION_POINTERS* crashRecord, const char* crashText) {
    // Also a crash raised while the first report is being sent lands here.
    if (reportCount_.exchange(1) > 0)
        return 1;
    // The flows stop first: no task writes a boot line while the report goes.
    crash_stop::MarkCrashed();
    // Bounded, so that a crashed process ends and frees the single-instance guard.
    CCurlHttpPost post(endpoint_, caFile_, kUploadConnectLimitMs, kUploadLimitMs, false);
    fields_["exception"] = Acsi2Utf8(crashText ? std::string(crashText) : std::string());
    // The callback wins while it is set. With neither a callback nor fixed ids the three fields
    // are still sent, but empty.
    if (idSource_) {
        CrashReportIds ids = idSource_();
        fields_["vform"] = Unicode2Utf8(ids.versionInfo);
        fields_["uid"] = Unicode2Utf8(ids.userId);
        fields_["mcode"] = Unicode2Utf8(ids.machineId);
    } else if (!paramsFixed_) {
        fields_["vform"] = fields_["uid"] = fields_["mcode"] = std::string();
    }
    if (crashRecord && crashRecord->ExceptionRecord)
        fields_["exception"] +=
            FormatException(*crashRecord->ExceptionRecord, Unicode2Utf8(CSysInfo::GetOSName()));
    post.SetPostData(BuildBody(fields_));
    if (post.Perform()) {
        // The size is passed along, so the answer needs no terminating zero; it is converted to
        // ANSI for MessageBoxA.
        std::string answer = Utf82Acsi(std::string(post.GetResponseData(), post.GetResponseSize()));
        MessageBoxA(nullptr, answer.c_str(), Utf82Acsi("提示").c_str(), MB_SYSTEMMODAL);
    } else {
        MessageBoxW(nullptr, post.GetErrText(), L"错误", MB_SYSTEMMODAL);
    }
    return 1;
}

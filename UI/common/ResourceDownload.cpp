#include "UI/common/ResourceDownload.h"

#include <windows.h>

#include "BLL/ImageCatalogue.h"
#include "Share/CodePage.h"
#include "Share/PathUtils.h"
#include "Share/ProtectedFolder.h"
#include "UI/common/OnlineRequestHeaders.h"
#include "frame/FlowClock.h"
#include "log/QMLog.h"

namespace resource_download {

namespace {

constexpr int kPauseBeforeFileMs = 1000;
constexpr const wchar_t* kCannotCreate = L"必要文件下载失败，无法创建该文件";
constexpr const wchar_t* kFailed = L"必要文件下载失败，请重试";

std::wstring W(const std::string& utf8) {
    return Utf8ToWide(utf8);
}

}  // namespace

bool Download(const ResourceFileInfo& resource, const Step& step, verified_download::IEvents& events,
              IFailureSink& failures) {
    flow_clock::PauseUnless(kPauseBeforeFileMs, [&events] { return events.Cancelled(); });
    if (events.Cancelled()) {
        QMLOG_TRACE(L"程序关闭，下载任务中断");
        return false;
    }
    if (step.folder.empty()) {
        QMLOG_ERROR(L"{} 下载失败：文件={} URL={} 目标目录={} 原因=无法定位存放目录", step.logTag,
                    W(resource.file_name), W(resource.url), L"");
        failures.ShowText(kFailed);
        return false;
    }
    const bool daemon = IsDaemonResource(resource.name);
    // The daemon's folder in the program's folder also holds the WinPE
    // program: it is protected where it stands, with what it holds, and
    // nothing is written through a link in its place.
    if (daemon && !protected_folder::ProtectInPlace(step.folder)) {
        failures.ShowText(kCannotCreate);
        return false;
    }
    const std::wstring file = JoinPath(step.folder, W(resource.file_name));
    // The name comes from the server and becomes part of a path.
    if (!BLLUtil::IsSafeServerFileName(resource.file_name)) {
        QMLOG_ERROR(L"{} 下载失败：文件={} URL={} 保存路径={} 原因=无法创建文件 系统错误=0x{:X}", step.logTag,
                    W(resource.file_name), W(resource.url), file, ERROR_INVALID_NAME);
        failures.ShowText(kCannotCreate);
        return false;
    }
    QMLOG_TRACE(L"正在下载文件：{}", W(resource.file_name));

    verified_download::Request request;
    request.url = resource.url;
    request.headers = online_requests::MakeDownloadHeaders(request.url);
    request.path = file;
    request.size = resource.file_size;
    request.md5 = resource.file_md5;
    request.resume = !daemon;
    request.report = step.report;
    request.logTag = step.logTag;
    const verified_download::Result result = verified_download::Download(request, events);
    switch (result.outcome) {
        case verified_download::Outcome::kPresent:
        case verified_download::Outcome::kFetched:
            QMLOG_INFO(L"文件：{} 下载完成", W(resource.file_name));
            return true;
        case verified_download::Outcome::kCancelled:
            QMLOG_TRACE(L"程序关闭，下载任务中断");
            return false;
        case verified_download::Outcome::kCannotCreate:
            failures.ShowText(kCannotCreate);
            return false;
        case verified_download::Outcome::kNeedSpace:
            failures.ShowNeedSpace(step.folder, result.need);
            return false;
        case verified_download::Outcome::kNetworkLost:
            failures.ShowNetworkLost();
            return false;
        case verified_download::Outcome::kIncomplete:
        case verified_download::Outcome::kWrongDigest:
            break;
    }
    QMLOG_ERROR(L"{} 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 原因=文件不完整或校验失败",
                step.logTag, W(resource.file_name), W(resource.url), result.held, resource.file_size);
    failures.ShowText(kFailed);
    return false;
}

}  // namespace resource_download

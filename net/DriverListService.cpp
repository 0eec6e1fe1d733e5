#include "net/DriverListService.h"

#include "Share/CodePage.h"
#include "Share/Handles.h"
#include "Share/MD5.h"
#include "Share/ProtectedFolder.h"
#include "Share/WinApi.h"
#include "net/DownloadServiceHosts.h"
#include "net/HttpClient.h"
#include "net/ServiceHostNames.h"
#include "net/SignedParams.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace {

// The driver list's limits, and the stall that ends a driver package's transfer.
constexpr int64_t kQueryConnectTimeoutMs = 4000;
constexpr int64_t kQueryTimeoutMs = kQueryConnectTimeoutMs + 10000;
constexpr int32_t kStallSeconds = 30;

std::wstring Member(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? std::wstring() : Utf8ToWide(it->get<std::string>());
}

std::string DigestHex(const unsigned char digest[16]) {
    char hex[33] = {};
    MD5DigestToHex(digest, hex, sizeof(hex), 0);
    return std::string(hex, 32);
}

bool FileSize(const std::wstring& path, uint64_t& size) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return false;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return false;
    size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

// Every missing level of the folder; '\' and '/' both separate levels.
void CreateDirectories(const std::wstring& dir) {
    for (size_t i = 0; i <= dir.size(); ++i) {
        if (i == dir.size() || dir[i] == L'\\' || dir[i] == L'/') {
            std::wstring level = dir.substr(0, i);
            if (!level.empty() && level.back() != L':')
                ::CreateDirectoryW(level.c_str(), nullptr);
        }
    }
}

// The package's file, made new and owned by Administrators from its
// creation (the folder's access list passed on): what the elevated program
// puts into WinPE is never the signed-in account's to rewrite, which some
// PCs make the owner of what an elevated process creates. An earlier file
// at the name goes first.
handles::UniqueHandle CreateOwnedFile(const std::wstring& target) {
    ::DeleteFileW(target.c_str());
    const protected_folder::LocalDescriptor sd = protected_folder::BuildFileDescriptor();
    if (!sd)
        return {};
    SECURITY_ATTRIBUTES owner{sizeof owner, sd.get(), FALSE};
    handles::UniqueHandle file(::CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &owner,
                                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file)
        protected_folder::TellCreated(target, sd.get());
    return file;
}

bool IsHexDigest(const std::wstring& text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](wchar_t c) {
               return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
           });
}

}  // namespace

bool IsDriverSourceAccepted(const DriverInfo& record) {
    return service_hosts::IsHttpsAddress(WideToUtf8(record.url)) || IsHexDigest(record.md5);
}

// ---- CDriverListQuery ------------------------------------------------------

CDriverListQuery::CDriverListQuery(const std::wstring& machineId, const std::wstring& versionInformation)
    : machineId_(machineId), version_(versionInformation) {}

bool CDriverListQuery::SetHardwareIds(const std::vector<std::wstring>& ids) {
    if (ids.empty())
        return false;
    hardwareIds_ = ids;
    return true;
}

bool CDriverListQuery::SetSystem(const std::wstring& system) {
    for (const wchar_t* accepted : {L"10.0x64", L"10.0x86", L"6.1x64", L"6.1x86"}) {
        if (system == accepted) {
            system_ = system;
            return true;
        }
    }
    return false;
}

std::string CDriverListQuery::MakeSign(const nlohmann::json& request) {
    return MakeDriverSign(request.dump());
}

nlohmann::json CDriverListQuery::MakeRequest() {
    nlohmann::json request = nlohmann::json::object();
    request["m_id"] = WideToUtf8(machineId_);
    request["version_information"] = WideToUtf8(version_);
    request["nonce_str"] = MakeNonce();
    request["system"] = WideToUtf8(system_);
    const std::string sign = MakeSign(request);
    if (sign.empty())
        return nullptr;
    request["sign"] = sign;
    nlohmann::json device = nlohmann::json::object();
    device["id"] = "";
    device["compatible_ids"] = nlohmann::json::array();
    device["hardware_ids"] = nlohmann::json::array();
    for (const std::wstring& id : hardwareIds_)
        device["hardware_ids"].push_back(WideToUtf8(id));
    request["device_arr"] = nlohmann::json::array({device});
    return request;
}

int CDriverListQuery::ReadReply(const async_http_client::HttpResult& reply, nlohmann::json* body) {
    if (reply.GetCurlCode() != CURLE_OK) {
        error_ = L"网络异常";
        return reply.GetCurlCode();
    }
    if (!reply.HasResponse()) {
        error_ = L"HTTP响应无效";
        return -1;
    }
    if (reply.GetResponse().status != 200) {
        error_ = L"网页访问失败";
        return reply.GetResponse().status;
    }
    *body = nlohmann::json::parse(reply.GetResponse().body, nullptr, false);
    if (!body->is_object() || !body->contains("code") || !body->contains("result") ||
        !body->contains("msg")) {
        error_ = L"返回数据异常";
        return -1;
    }
    const int code = (*body)["code"].get<int>();
    if (code != 200) {
        error_ = Utf8ToWide((*body)["msg"].get<std::string>());
        return code;
    }
    return 0;
}

int CDriverListQuery::ReadDrivers(const nlohmann::json& list, DriverMap& result) {
    if (!list.is_array()) {
        error_ = L"解析Result数据失败";
        return -2;
    }
    if (list.empty()) {
        error_ = L"Result数据为空";
        return -2;
    }
    const nlohmann::json& first = list[0];
    if (!first.is_object() || !first.contains("data")) {
        error_ = L"Result中，不包含data对象";
        return -2;
    }
    const nlohmann::json& data = first["data"];
    for (const std::wstring& id : hardwareIds_) {
        auto entry = data.find(WideToUtf8(id));
        if (entry == data.end() || entry->empty())
            continue;
        std::vector<DriverInfo>& drivers = result[id];
        for (const nlohmann::json& item : *entry) {
            DriverInfo info;
            info.device_id = Member(item, "device_id");
            info.url = Member(item, "url");
            info.md5 = Member(item, "md5");
            if (item.contains("size"))
                info.size = item["size"].get<uint64_t>();
            info.name = Member(item, "name");
            info.version = Member(item, "version");
            info.date = Member(item, "date");
            info.manufacturer = Member(item, "manufacturer");
            info.driver_class = Member(item, "class");
            drivers.push_back(std::move(info));
        }
    }
    return 0;
}

int CDriverListQuery::Query(DriverMap& result) {
    const nlohmann::json request = MakeRequest();
    if (request.is_null()) {
        error_ = L"请求无法签名";
        return -1;
    }
    async_http_client::HttpClient client(service_hosts::GetApiHost() + "/Index/Driver/list");
    // A server that accepts and then says nothing must not hold the WinPE
    // preparation that asks.
    client.SetConnectTimeoutMs(kQueryConnectTimeoutMs);
    client.SetTimeoutMs(kQueryTimeoutMs);
    async_http_client::HttpResult reply = client.Post(request.dump(), "application/json");
    nlohmann::json body;
    if (const int code = ReadReply(reply, &body); code != 0)
        return code;
    return ReadDrivers(body["result"], result);
}

// ---- CHttpFileDownloader ---------------------------------------------------

CHttpFileDownloader::CHttpFileDownloader() {
    Reset();
}

CHttpFileDownloader::CHttpFileDownloader(const std::wstring& url) : url_(url) {
    Reset();
}

void CHttpFileDownloader::Reset() {
    saveDir_.clear();
    fileName_.clear();
    cancel_ = false;
    progress_ = nullptr;
}

void CHttpFileDownloader::Cancel() {
    cancel_ = true;
    std::lock_guard<std::mutex> lock(runningLock_);
    if (running_)
        running_->Cancel();
}

void CHttpFileDownloader::SetSaveDir(const std::wstring& dir) {
    saveDir_ = dir;
    if (!saveDir_.empty() && saveDir_.back() != L'\\' && saveDir_.back() != L'/')
        saveDir_ += L'\\';
}

bool CHttpFileDownloader::CheckSettings() {
    if (url_.empty()) {
        error_ = L"未设置下载链接";
        return false;
    }
    if (saveDir_.empty()) {
        error_ = L"未设置保存路径";
        return false;
    }
    if (fileName_.empty()) {
        error_ = L"未设置保存文件名";
        return false;
    }
    return true;
}

bool CHttpFileDownloader::KeepExisting(const std::wstring& target, std::wstring& md5) {
    uint64_t existing = 0;
    if (!FileSize(target, existing) || existing != fileSize_)
        return false;
    if (!md5.empty()) {
        // A file already in place is accepted only when it has the expected digest.
        unsigned char digest[16] = {};
        MD5File(target.c_str(), digest);
        const std::string actual = DigestHex(digest);
        if (_wcsicmp(Utf8ToWide(actual).c_str(), md5.c_str()) == 0) {
            md5 = Utf8ToWide(actual);
            return true;
        }
    }
    ::DeleteFileW(target.c_str());
    return false;
}

async_http_client::HttpResult CHttpFileDownloader::Fetch(const std::wstring& target, std::string* hex) {
    async_http_client::HttpClient client(WideToUtf8(url_));
    // A transfer that brings nothing for the stall time ends as a failure.
    client.SetConnectTimeoutMs(kQueryConnectTimeoutMs);
    client.SetLowSpeedLimit(1);
    client.SetLowSpeedTime(kStallSeconds);
    uint64_t received = 0;
    const handles::UniqueHandle file = CreateOwnedFile(target);
    if (!file)
        writeFailed_ = true;
    {
        std::lock_guard<std::mutex> lock(runningLock_);
        running_ = &client;
        if (cancel_)
            client.Cancel();
    }
    MD5_CTX context;
    MD5Init(&context);
    auto sink = [&](const char* data, size_t length) {
        received += length;
        if (received > maxFileBytes_) {
            tooLarge_ = true;
            return false;
        }
        DWORD written = 0;
        if (!file || !::WriteFile(file.get(), data, static_cast<DWORD>(length), &written, nullptr) ||
            written != length) {
            writeFailed_ = true;
            return false;
        }
        MD5Update(&context, reinterpret_cast<const unsigned char*>(data), static_cast<unsigned int>(length));
        if (progress_)
            progress_(fileSize_ ? static_cast<int>(received * 100 / fileSize_) : 0);
        return !cancel_;
    };
    async_http_client::HttpResult reply = client.Get(async_http_client::ResponseSink(sink));
    {
        std::lock_guard<std::mutex> lock(runningLock_);
        running_ = nullptr;
    }
    unsigned char digest[16] = {};
    MD5Final(digest, &context);
    *hex = DigestHex(digest);
    return reply;
}

int CHttpFileDownloader::Download(std::wstring& md5) {
    if (!CheckSettings())
        return -2;
    CreateDirectories(saveDir_);
    const std::wstring target = saveDir_ + fileName_;
    if (fileSize_ > maxFileBytes_) {
        error_ = L"文件过大";
        return CURLE_FILESIZE_EXCEEDED;
    }
    if (KeepExisting(target, md5)) {
        Report(100);
        return 0;
    }

    std::string hex;
    tooLarge_ = false;
    writeFailed_ = false;
    async_http_client::HttpResult reply = Fetch(target, &hex);
    if (cancel_) {
        error_ = L"用户取消";
        return -99;
    }
    if (tooLarge_) {
        ::DeleteFileW(target.c_str());
        error_ = L"文件过大";
        return CURLE_FILESIZE_EXCEEDED;
    }
    // A package that could not be written whole is no package.
    if (writeFailed_) {
        ::DeleteFileW(target.c_str());
        error_ = L"文件写入失败";
        return CURLE_WRITE_ERROR;
    }
    if (reply.GetCurlCode() != CURLE_OK) {
        error_ = L"网络异常";
        return reply.GetCurlCode();
    }
    if (reply.HasResponse() && reply.GetResponse().status == 200) {
        md5 = Utf8ToWide(hex);
        Report(100);
        return 0;
    }
    // What arrived is an error page, not the file.
    ::DeleteFileW(target.c_str());
    if (reply.HasResponse()) {
        error_ = L"网页访问失败";
        return reply.GetResponse().status;
    }
    error_ = L"HTTP响应无效";
    return -1;
}

#pragma once
// The driver list of the makers' API ("/Index/Driver/list"): which driver
// packages fit the PC's hardware ids under a target system; and the download
// of one file with an expected size, an MD5 digest, progress and cancel.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace async_http_client {
class HttpClient;
class HttpResult;
}  // namespace async_http_client

struct DriverInfo {
    std::wstring device_id;
    std::wstring url;
    std::wstring md5;
    uint64_t size = 0;
    std::wstring name;
    std::wstring version;
    std::wstring date;
    std::wstring manufacturer;
    std::wstring driver_class;
};

using DriverMap = std::map<std::wstring, std::vector<DriverInfo>>;

// A driver package goes into WinPE, where it is installed with full rights:
// it is fetched only over HTTPS, or when the record names the MD5 digest
// (32 hexadecimal digits) that what arrives must have.
bool IsDriverSourceAccepted(const DriverInfo& record);

class CDriverListQuery {
public:
    CDriverListQuery(const std::wstring& machineId, const std::wstring& versionInformation);

    // False for an empty list (nothing changes).
    bool SetHardwareIds(const std::vector<std::wstring>& ids);
    // One of "10.0x64", "10.0x86", "6.1x64", "6.1x86" (exactly); false otherwise.
    bool SetSystem(const std::wstring& system);
    // 0 on success; otherwise a libcurl code, an HTTP status, the reply's code,
    // -1 or -2, with the error text set. Hardware ids without drivers get no entry.
    int Query(DriverMap& result);
    std::wstring GetErrorText() const { return error_; }
    // Driver signature over the request's compact JSON.
    static std::string MakeSign(const nlohmann::json& request);

private:
    // The signed request; null when it cannot be signed.
    nlohmann::json MakeRequest();
    // 0 for a reply with code 200 (its body in `body`); else Query's code.
    int ReadReply(const async_http_client::HttpResult& reply, nlohmann::json* body);
    // The drivers of the reply's first result, by hardware id.
    int ReadDrivers(const nlohmann::json& list, DriverMap& result);

    std::wstring machineId_;
    std::wstring version_;
    std::vector<std::wstring> hardwareIds_;
    std::wstring system_;
    std::wstring error_;
};

class CHttpFileDownloader {
public:
    // The largest file taken by default: a transfer that brings more ends,
    // and nothing of it stays (driver packages are a few MiB to some tens).
    static constexpr uint64_t kMaxFileBytes = 512ull << 20;

    CHttpFileDownloader();
    explicit CHttpFileDownloader(const std::wstring& url);

    // Empties the save folder and the file name, clears the cancel flag and the
    // progress callback; URL, expected size and error text stay.
    void Reset();
    void SetUrl(const std::wstring& url) { url_ = url; }
    // Stored with a backslash appended unless empty or already ending in '\' or '/'.
    void SetSaveDir(const std::wstring& dir);
    void SetFileName(const std::wstring& name) { fileName_ = name; }
    void SetFileSize(uint64_t size) { fileSize_ = size; }
    // The largest file taken (kMaxFileBytes until set).
    void SetMaxFileBytes(uint64_t bytes) { maxFileBytes_ = bytes; }
    void SetProgressCallback(std::function<void(int)> callback) { progress_ = std::move(callback); }
    // May be called from another thread while Download runs; the transfer
    // ends within about a second even when the server sends nothing.
    void Cancel();

    // md5: when not empty, the expected digest of a file already in place (case
    // ignored); answers the digest of the file (32 upper-case hex digits).
    // 0 on success; -2 missing setting, -99 cancelled, a libcurl code
    // (CURLE_FILESIZE_EXCEEDED for an expected size or a transfer above the
    // largest file taken), an HTTP status, or -1 without a response. A refused
    // answer or a file too large leaves no file behind.
    int Download(std::wstring& md5);
    std::wstring GetErrorText() const { return error_; }

    const std::wstring& GetSaveDir() const { return saveDir_; }

private:
    // False (with the error text) when the address, folder or name is missing.
    bool CheckSettings();
    // True when a file of the expected size and digest is already in place
    // (`md5` then holds its digest); any other file there is deleted.
    bool KeepExisting(const std::wstring& target, std::wstring& md5);
    // The transfer into `target`, with the digest of what came.
    async_http_client::HttpResult Fetch(const std::wstring& target, std::string* hex);
    void Report(int percent) const {
        if (progress_)
            progress_(percent);
    }

    std::wstring saveDir_;
    std::wstring fileName_;
    std::wstring url_;
    uint64_t fileSize_ = 0;
    std::atomic<bool> cancel_{false};
    uint64_t maxFileBytes_ = kMaxFileBytes;
    bool tooLarge_ = false;     // the last transfer passed maxFileBytes_
    bool writeFailed_ = false;  // the last transfer's file could not be made or written whole
    std::mutex runningLock_;
    async_http_client::HttpClient* running_ = nullptr;  // the transfer Cancel ends
    std::function<void(int)> progress_;
    std::wstring error_;
};

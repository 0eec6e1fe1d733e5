#pragma once
// Reports the outcome of a download to the makers' download-log service: one
// signed JSON report, posted once; the caller goes on whatever the answer.
#include <cstdint>
#include <functional>
#include <string>

class DownloadLogHelper {
public:
    // The report's limits, as the network probe's: a server that accepts and
    // then says nothing holds the download that reports no longer than this.
    static constexpr int64_t kConnectTimeoutMs = 3000;
    static constexpr int64_t kTimeoutMs = kConnectTimeoutMs + 10000;

    // Set-up faults of the HTTP client (async_http_client::RuntimeError) reach
    // the caller. The post ends at its limit, or once `cancelled` answers yes
    // (asked from a thread of its own, also while the server is silent).
    static void UploadDownloadLog(const std::string& fileUrl, const std::string& downloadMode,
                                  uint64_t fileSize, int64_t startTime, int64_t endTime,
                                  uint64_t downloadedSize, int32_t status,
                                  const std::function<bool()>& cancelled = {});
    // The request body: {"data": <record JSON text>, "sign": ..., "source_sys": ...};
    // empty when the report cannot be signed (then nothing is uploaded).
    static std::string BuildReport(const std::string& fileUrl, const std::string& downloadMode,
                                   uint64_t fileSize, int64_t startTime, int64_t endTime,
                                   uint64_t downloadedSize, int32_t status);
    // The download-log host followed by "logs/resource/downloadlogs".
    static std::string GetUploadUrl();
};

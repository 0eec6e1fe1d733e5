#include "UI/common/ResourceRequest.h"

#include <rapidjson/document.h>

#include <exception>

#include "BLL/JsonMembers.h"
#include "Share/CodePage.h"
#include "UI/common/OnlineRequestHeaders.h"
#include "log/QMLog.h"
#include "net/DownloadServiceHosts.h"
#include "net/HttpClient.h"
#include "net/SignedParams.h"
#include "net/TransferCancelWatch.h"

namespace resource_request {

namespace {

constexpr int64_t kConnectTimeoutMs = 4000;
// A server that accepts and then says nothing ends the request here.
constexpr int64_t kTimeoutMs = kConnectTimeoutMs + 10000;

}  // namespace

Reply ReadReply(const std::string& name, const std::string& body) {
    Reply reply;
    reply.info.name = name;
    rapidjson::Document root;
    root.Parse(body.c_str(), body.size());
    if (root.HasParseError() || !root.IsObject()) {
        reply.outcome = Outcome::kUnreadable;
        return reply;
    }
    const auto code = root.FindMember("code");
    if (code == root.MemberEnd() || !code->value.IsInt64() || code->value.GetInt64() != 200) {
        reply.outcome = Outcome::kRefused;
        return reply;
    }
    const auto result = root.FindMember("result");
    if (result == root.MemberEnd() || !result->value.IsObject()) {
        reply.outcome = Outcome::kUnreadable;
        return reply;
    }
    const rapidjson::Value& record = result->value;
    json_members::ReadText(record, "file_name", reply.info.file_name);
    const auto size = record.FindMember("file_size");
    if (size != record.MemberEnd() && size->value.IsUint64())
        reply.info.file_size = size->value.GetUint64();
    json_members::ReadText(record, "file_md5", reply.info.file_md5);
    json_members::ReadText(record, "url", reply.info.url);
    reply.outcome = Outcome::kReceived;
    return reply;
}

Reply Request(const std::string& name, const std::shared_ptr<task_scheduler::Context>& task) {
    Reply cancelled;
    cancelled.outcome = Outcome::kCancelled;
    cancelled.info.name = name;
    if (task_scheduler::IsCancelled(task))
        return cancelled;
    Reply none;
    none.info.name = name;
    SignParams params{{"val", name}};
    if (!AddSignedParams(params)) {
        // Nothing goes to the makers' service unsigned.
        QMLOG_ERROR(L"请求参数无法签名：{}", Utf8ToWide(name));
        return none;
    }
    try {
        const async_http_client::ParamMap query(params.begin(), params.end());
        const std::string address = service_hosts::GetApiHost() + "/Index/Winre/getOtherSourceV2";
        async_http_client::HttpClient client(address);
        client.SetConnectTimeoutMs(kConnectTimeoutMs);
        client.SetTimeoutMs(kTimeoutMs);
        async_http_client::HttpResult reply = [&] {
            async_http_client::TransferCancelWatch watch(task, client);
            return client.Get(query, online_requests::MakeDownloadHeaders(address),
                              async_http_client::ProgressCallback());
        }();
        if (task_scheduler::IsCancelled(task))
            return cancelled;
        // A transfer that did not end (the limit) brought no answer.
        if (!reply.HasResponse() || reply.GetCurlCode() != CURLE_OK || reply.GetResponse().status != 200)
            return none;
        return ReadReply(name, reply.GetResponse().body);
    } catch (const std::exception& e) {
        QMLOG_ERROR(L"标准异常，请求WSS失败：{}", Utf8ToWide(e.what()));
    } catch (...) {
        // Whatever the request's parts throw, the flow says the request failed.
        QMLOG_ERROR(L"未知异常，请求WSS失败");
    }
    return none;
}

}  // namespace resource_request

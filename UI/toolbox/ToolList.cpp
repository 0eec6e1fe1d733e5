/*
 * Fetches the toolbox's tool list with one signed GET request, turns the JSON reply into records
 * and derives the local file a tool is kept in. GetToolList signs and encodes the query, picks the
 * headers by the address and hands the body to ParseToolListReply for status 200 only. The parser
 * reads list elements through ReadType and ReadTool; a BadMember thrown there costs one element
 * and the rest of the list stays. Transport errors end up in the status field instead of leaving
 * as RuntimeError. The file name depends on the click URL alone, so tools with the same URL share
 * one file.
 */
#include "UI/toolbox/ToolList.h"

#include <rapidjson/document.h>

#include "Share/WinApi.h"
// After the Windows types.
#include <shlobj.h>

#include "Share/CodePage.h"
#include "Share/PathUtils.h"
#include "net/TransferCancelWatch.h"
#include "Share/UrlText.h"
#include "Utility/DigestsAndEncodings.h"
#include "Utility/Folders.h"
#include "frame/IAccountSettings.h"
#include "frame/UiTheme.h"
#include "net/DownloadServiceHosts.h"
#include "net/HttpClient.h"
#include "net/ServiceHostNames.h"
#include "net/SignedParams.h"

namespace {

// The text ends in a space, so the "downloadUA" setting that ToolRequestUserAgent appends becomes
// a token of its own.
constexpr char kBrowserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/58.0.3029.110 Safari/537.3 ";
constexpr int64_t kListConnectTimeoutMs = 4000;
// A server that stops sending for this long ends the request: the loading
// task holds the page's lock, and the page's end waits for it.
constexpr int32_t kLowSpeedBytesPerSecond = 1;
constexpr int32_t kLowSpeedSeconds = 15;

// Signals a member that cannot be read as the stated type; the element is left out.
struct BadMember {};

// An absent member keeps `current`, which the callers pass as the field's default. A present one
// must fit a 32-bit integer: "7" as text, 7.5, null and 3000000000 all fail IsInt and throw.
int32_t IntMember(const rapidjson::Value& object, const char* name, int32_t current) {
    auto it = object.FindMember(name);
    if (it == object.MemberEnd())
        return current;
    if (!it->value.IsInt())
        throw BadMember{};
    return it->value.GetInt();
}

std::string TextMember(const rapidjson::Value& object, const char* name, const std::string& current) {
    auto it = object.FindMember(name);
    if (it == object.MemberEnd())
        return current;
    if (!it->value.IsString())
        throw BadMember{};
    // The length is passed along so that a text with an escaped NUL inside is not cut off there.
    return std::string(it->value.GetString(), it->value.GetStringLength());
}

ToolType ReadType(const rapidjson::Value& item) {
    // FindMember may be called on an object only, so an array element such as 5 or null has to be
    // turned away first.
    if (!item.IsObject())
        throw BadMember{};
    ToolType type;
    type.id = IntMember(item, "id", type.id);
    type.name = TextMember(item, "name", type.name);
    type.module = IntMember(item, "module", type.module);
    type.order = IntMember(item, "order", type.order);
    return type;
}

// One member of the wrong type costs the whole tool, not just that field: {"id":3,"order":"1"}
// throws at "order", and the id already read is lost with the local record.
ToolInfo ReadTool(const rapidjson::Value& item) {
    if (!item.IsObject())
        throw BadMember{};
    ToolInfo tool;
    tool.id = IntMember(item, "id", tool.id);
    tool.tool_name = TextMember(item, "tool_name", tool.tool_name);
    tool.tool_type = IntMember(item, "tool_type", tool.tool_type);
    tool.logo_url = TextMember(item, "logo_url", tool.logo_url);
    tool.click_type = IntMember(item, "click_type", tool.click_type);
    tool.click_url = TextMember(item, "click_url", tool.click_url);
    tool.is_recommend = IntMember(item, "is_recommend", tool.is_recommend);
    tool.description = TextMember(item, "description", tool.description);
    tool.order = IntMember(item, "order", tool.order);
    tool.config = TextMember(item, "config", tool.config);
    return tool;
}

// Each key, "=" and its percent-encoded value, in key order.
std::string EncodedQuery(const SignParams& params) {
    SignParams encoded;
    for (const auto& [key, value] : params)
        encoded[key] = UrlEncode(value, false);
    return JoinQueryParams(encoded);
}

}  // namespace

std::string ToolBrowserAgent() {
    return kBrowserAgent;
}

std::string ToolRequestUserAgent() {
    return kBrowserAgent + WideToUtf8(account_settings::GetValue(L"downloadUA"));
}

std::string ToolRequestToken() {
    return WideToUtf8(account_settings::GetValue(L"downloadToken"));
}

// Keeps whatever was read before it gives up: {"code":5,"msg":"busy"} sets both fields and leaves
// the two lists as they were, while a body that does not parse changes nothing. A "code" or "msg"
// of another type is skipped and reading goes on.
void ParseToolListReply(const std::string& body, ToolListResult& result) {
    rapidjson::Document doc;
    doc.Parse(body.c_str(), body.size());
    if (doc.HasParseError() || !doc.IsObject())
        return;
    auto code = doc.FindMember("code");
    if (code != doc.MemberEnd() && code->value.IsInt())
        result.code = code->value.GetInt();
    auto msg = doc.FindMember("msg");
    if (msg != doc.MemberEnd() && msg->value.IsString())
        result.msg.assign(msg->value.GetString(), msg->value.GetStringLength());
    auto list = doc.FindMember("result");
    if (list == doc.MemberEnd() || !list->value.IsObject())
        return;
    auto types = list->value.FindMember("types");
    if (types != list->value.MemberEnd() && types->value.IsArray()) {
        for (const rapidjson::Value& item : types->value.GetArray()) {
            try {
                // The element is appended only after ReadType has returned, so one that throws
                // leaves no half-filled record behind.
                result.types.push_back(ReadType(item));
            } catch (const BadMember&) {
            }
        }
    }
    auto tools = list->value.FindMember("tools");
    if (tools != list->value.MemberEnd() && tools->value.IsArray()) {
        for (const rapidjson::Value& item : tools->value.GetArray()) {
            try {
                result.tools.push_back(ReadTool(item));
            } catch (const BadMember&) {
            }
        }
    }
}

ToolListResult GetToolList(const std::function<bool()>& cancelled) {
    ToolListResult result;
    SignParams params{{"dev", "soui"}, {"theme", WideToUtf8(GetUiTheme())}};
    const SignParams signedParams = BuildSignedParams(params);
    // Nothing unsigned goes to the service.
    if (signedParams.empty())
        return result;
    // Encoding comes after signing: BuildSignedParams was given the plain values, and only the
    // copy that goes into the address is percent-encoded.
    const std::string url =
        service_hosts::GetApiHost() + "/Index/Driver/toolList?" + EncodedQuery(signedParams);
    try {
        async_http_client::HttpClient client(url);
        client.SetConnectTimeoutMs(kListConnectTimeoutMs);
        client.SetLowSpeedLimit(kLowSpeedBytesPerSecond);
        client.SetLowSpeedTime(kLowSpeedSeconds);
        async_http_client::HeaderMap headers;
        // The makers' secrets only over HTTPS (an API host given as plain
        // HTTP gets the browser text alone).
        if (service_hosts::IsServiceAddress(url)) {
            headers.emplace("User-Agent", ToolRequestUserAgent());
            headers.emplace("X-Tessivo-Token", ToolRequestToken());
        } else {
            headers.emplace("User-Agent", ToolBrowserAgent());
        }
        // Declared after the client it refers to, so it is destroyed first, and before Get, so
        // that `cancelled` can end the transfer while this thread is blocked in it.
        async_http_client::TransferCancelWatch watch(client, cancelled);
        async_http_client::HttpResult reply = client.Get(headers);
        if (reply.HasResponse())
            result.status = reply.GetResponse().status;
        // Without a response the status is still -1, so this test also keeps GetResponse from
        // being called on a reply that has none.
        if (result.status == 200)
            ParseToolListReply(reply.GetResponse().body, result);
    } catch (const async_http_client::RuntimeError&) {
        result.status = -1;
    }
    return result;
}

std::wstring GetToolFolder() {
    // Under the system's program-data root (from the system, not from the
    // environment, which the user sets), where an unelevated user cannot
    // change what the program keeps.
    const std::wstring root = Utility::GetKnownFolderPath(FOLDERID_ProgramData);
    // The empty result tells callers there is no folder; the check must also precede back(), which
    // is undefined on an empty string.
    if (root.empty())
        return {};
    // A root such as "C:\ProgramData" gets a separator, one that already ends in a backslash such
    // as "D:\" does not get a second.
    return root + (root.back() == L'\\' ? L"" : L"\\") + L"QMVelmoraReNewToolbox";
}

// Slashes, query characters or excessive length in the URL cannot reach the file name, which comes
// to 36 characters (32 digits and ".exe"). The same URL gives the same name again, so an earlier
// download is found, while a changed URL leads to another file.
std::wstring GetToolFileName(const std::string& clickUrl) {
    return Utf8ToWide(Utility::MD5StringHex(clickUrl)) + L".exe";
}

std::wstring GetToolLocalPath(const ToolInfo& tool) {
    const std::wstring folder = GetToolFolder();
    // Stops before the join, since a path without its folder would be relative and resolve against
    // the current directory.
    if (folder.empty())
        return {};
    return JoinPath(folder, GetToolFileName(tool.click_url));
}

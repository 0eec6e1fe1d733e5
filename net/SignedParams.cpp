#include "net/SignedParams.h"

#include "Share/CodePage.h"
#include "Share/DigestText.h"
#include "Share/RandomText.h"
#include "Share/UrlText.h"
#include "net/NetIdentity.h"
#include "net/ServiceConfig.h"

#include <json/json.h>

#include <mutex>

namespace {
std::mutex g_signLock;

void SetIdentity(SignParams& params, const std::wstring& machine, const std::wstring& version) {
    params["m_id"] = WideToUtf8(machine);
    params["version_information"] = WideToUtf8(version);
    params["nonce_str"] = MakeNonce();
}
}  // namespace

std::string SignParamsToJson(const SignParams& params) {
    // Keys and values pass through UTF-16 and back, as the document builder does.
    Json::Value root(Json::objectValue);
    for (const auto& [key, value] : params)
        root[WideToUtf8(Utf8ToWide(key))] = WideToUtf8(Utf8ToWide(value));
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, root);
}

std::string MakeJsonSign(const SignParams& params) {
    const std::string secret = service_config::GetSigningSecret();
    if (secret.empty())
        return {};
    const std::wstring text = Utf8ToWide(SignParamsToJson(params) + secret);
    return WideToUtf8(MD5TextHexW(text, false));
}

std::string MakeKeySign(const SignParams& params) {
    const std::string key = service_config::GetAppKey();
    if (key.empty())
        return {};
    const std::string text = BuildQueryString(params, false) + "&key=" + key;
    return MD5TextHexA(text.c_str(), false);
}

std::string MakeDriverSign(const std::string& compactJson) {
    const std::string secret = service_config::GetSigningSecret();
    if (secret.empty())
        return {};
    const std::string text = compactJson + secret;
    return MD5HexOfBytes(text.data(), static_cast<int>(text.size()), false);
}

std::string MakeLogSign(const std::string& recordJson) {
    const std::string key = service_config::GetAppKey();
    if (key.empty())
        return {};
    const std::string text = recordJson + key;
    return MD5HexOfBytes(text.data(), static_cast<int>(text.size()), false);
}

std::string MakeNonce() {
    return RandomStringA(32);
}

std::string JoinQueryParams(const SignParams& params) {
    std::string out;
    for (const auto& [key, value] : params) {
        if (!out.empty())
            out += '&';
        out += key;
        out += '=';
        out += value;
    }
    return out;
}

SignParams BuildSignedParams(const SignParams& params) {
    std::lock_guard<std::mutex> lock(g_signLock);
    SignParams signedParams = params;
    SetIdentity(signedParams, net_identity::GetMachineCode(), net_identity::GetChannelId());
    std::string sign = MakeJsonSign(signedParams);
    if (sign.empty())
        return {};
    signedParams["sign"] = std::move(sign);
    return signedParams;
}

bool AddSignedParams(SignParams& params) {
    SetIdentity(params, net_identity::GetClientMachineId(), net_identity::GetClientVersionInformation());
    std::string sign = MakeJsonSign(params);
    if (sign.empty())
        return false;
    params["sign"] = std::move(sign);
    return true;
}

/*
 * Turns a URL and an optional form into one blocking libcurl transfer and hands back the status
 * and body by value. Both public calls end in Perform, which makes a fresh handle for each
 * request, so requests share no connection or cookies. The state they do share is libcurl's global
 * setup, done once by whichever request comes first.
 */
#include "shipped/accountmod/ModuleHttp.h"

#include <curl/curl.h>

#include <mutex>

namespace accountmod {
namespace {
size_t OnBody(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpAnswer Perform(const std::string& url, const std::string* postBody, long timeoutMs) {
    GlobalInit();
    HttpAnswer answer;
    CURL* curl = curl_easy_init();
    if (!curl)
        return answer;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    if (postBody) {
        // libcurl keeps this pointer instead of copying the bytes, so the string must live until
        // the transfer ends; HttpPostForm holds it in a local.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postBody->c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(postBody->size()));
    }
    // A failed transfer leaves status at 0 even when part of the body has arrived, so test status
    // first; a 404 still counts as completed.
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    curl_easy_cleanup(curl);
    return answer;
}

std::string Encode(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High digit first: a space (0x20) becomes "%20".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}
}  // namespace

std::string EncodeForm(const Form& form) {
    std::string out;
    for (const auto& [k, v] : form) {
        if (!out.empty())
            out += '&';
        out += Encode(k) + "=" + Encode(v);
    }
    return out;
}

HttpAnswer HttpGet(const std::string& url, long timeoutMs) {
    return Perform(url, nullptr, timeoutMs);
}

HttpAnswer HttpPostForm(const std::string& url, const Form& form, long timeoutMs) {
    const std::string body = EncodeForm(form);
    return Perform(url, &body, timeoutMs);
}

}  // namespace accountmod

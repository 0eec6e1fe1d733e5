#pragma once
// The module's requests to its service: short blocking GETs and form POSTs
// over libcurl, certificates always verified.
#include <map>
#include <string>

namespace accountmod {

struct HttpAnswer {
    long status = 0;  // 0 when the request did not complete
    std::string body;
};

using Form = std::map<std::string, std::string>;

// "k=v&..." with every key and value percent-encoded.
std::string EncodeForm(const Form& form);
HttpAnswer HttpGet(const std::string& url, long timeoutMs = 5000);
HttpAnswer HttpPostForm(const std::string& url, const Form& form, long timeoutMs = 5000);

}  // namespace accountmod

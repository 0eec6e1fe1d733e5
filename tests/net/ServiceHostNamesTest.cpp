// Which addresses count as the makers' own services: HTTPS addresses of hosts
// that service.ini names in its "*_host" and "*_url" settings, and of their
// subdomains.
#include "net/DownloadServiceHosts.h"
#include "net/ServiceConfig.h"
#include "net/ServiceHostNames.h"
#include "tests/support/TestSupport.h"

#include "Share/WinApi.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

TEST(ServiceHostNames, HostOfTakesTheHostAlone) {
    struct Case {
        const char* url;
        const char* host;
    } cases[] = {
        {"https://Dl.Example.COM/a/b.exe", "dl.example.com"},
        {"http://user:pw@host.test:8080/x?y#z", "host.test"},
        {"https://host.test.:443", "host.test"},
        {"https://[::1]:8443/x", "[::1]"},
        {"https://a.test\\@b.test/", ""},  // read differently by different clients
        {"https://a.test%2fb.test/", ""},
        {"https://a.test b.test/", ""},
        {"https://a.test?@b.test/", "a.test"},
        {"no scheme here", ""},
        {"://x", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(service_hosts::HostOf(c.url), c.host) << c.url;
}

TEST(ServiceHostNames, NamedHostsAndTheirSubdomainsOnly) {
    testsupport::TempDir dir(L"hosts");
    const auto ini = dir / L"service.ini";
    {
        std::ofstream out(ini);
        out << "[service]\n"
               "sign_secret=S\n"
               "api_host=https://api.maker.test/\n"
               "download_log_host=https://10.0.0.7:8443/\n"
               "tutorial_url=https://www.maker.test/course\n"
               "probe_url=http://www.public.test/\n"
               "other_setting=https://elsewhere.test/\n";
    }
    service_config::SetConfigPath(ini.wstring());
    struct Case {
        const char* url;
        bool service;
    } cases[] = {
        {"https://api.maker.test/tool.exe", true},
        {"https://API.maker.test:444/tool.exe", true},
        {"https://cdn.api.maker.test/tool.exe", true},  // a subdomain of a named host
        {"https://www.maker.test/x", true},
        {"HTTPS://www.maker.test/x", true},
        // The secrets never go in the clear, not even to a named host.
        {"http://www.maker.test/x", false},
        {"http://api.maker.test/tool.exe", false},
        {"ftp://api.maker.test/tool.exe", false},
        {"//api.maker.test/tool.exe", false},
        {"https://10.0.0.7/x", true},
        {"https://1.10.0.0.7/x", false},          // no subdomains under an address
        {"https://evilapi.maker.test/x", false},  // not a subdomain, only a longer name
        {"https://api.maker.test.evil.test/x", false},
        {"https://maker.test/x", false},      // the parent of a named host
        {"https://www.public.test/", false},  // the probe is someone else's site
        {"https://elsewhere.test/", false},   // neither a host nor an address setting
        {"https://third.party.test/api.maker.test", false},
        {"https://third.party.test@api.maker.test/", true},
        {"https://api.maker.test@third.party.test/", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(service_hosts::IsServiceAddress(c.url), c.service) << c.url;

    // The API host the program set counts as named.
    service_hosts::SetApiHost("https://override.test");
    EXPECT_TRUE(service_hosts::IsServiceAddress("https://override.test/x"));
    service_hosts::SetApiHost("");
    EXPECT_FALSE(service_hosts::IsServiceAddress("https://override.test/x"));
    service_config::SetConfigPath(L"");
}

}  // namespace

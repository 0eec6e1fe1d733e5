// The image the choose-disk page proposes at start-up: taken from the
// catalogue of the API stand-in when the network answers; without the
// network the page proposes nothing and does not ask for the catalogue.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "Share/CodePage.h"
#include "net/ServiceConfig.h"
#include "tests/UI/main/MainTestApp.h"
#include "tests/UI/udisk/UDiskFixture.h"
#include "tests/net/NetTestServer.h"
#include "tests/net/NetTestUtil.h"
#include "tests/support/TestSupport.h"
#include "tests/uikit/WebTestEngine.h"

namespace {

using udisktest::UDiskFixture;

TEST(SelectWorkImage, ProposedOnlyWhenTheNetworkAnswers) {
    const char* kCatalogue = "/Index/Winre/getMirrorList";
    for (bool online : {false, true}) {
        SCOPED_TRACE(online ? "online" : "offline");
        testsupport::TempDir dir{L"udiskimage"};
        const std::wstring ini = (dir / L"service.ini").wstring();
        auto put = [&](const wchar_t* key, const std::string& value) {
            ::WritePrivateProfileStringW(L"service", key, Utf8ToWide(value).c_str(), ini.c_str());
        };
        put(L"sign_secret", nettest::ServiceSetting("sign_secret"));
        put(L"app_key", nettest::ServiceSetting("app_key"));
        put(L"api_host", nettest::HttpUrl("/"));
        put(L"app_host", nettest::HttpUrl("/"));
        put(L"probe_url", online ? nettest::HttpUrl("/")
                                 : "http://127.0.0.1:" + std::to_string(webtest::ClosedPort()) + "/");
        service_config::SetConfigPath(ini);
        const size_t asked = nettest::AllRequests(kCatalogue).size();
        {
            UDiskFixture f;
            f.part->deferredDone = true;
            f.container->InitPage(f.part.get());
            auto proposed = [&] {
                return !f.container->GetSelectWorkHandler()->GetSelectedImage().system_name.empty();
            };
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(online ? 20 : 4);
            while (!proposed() && std::chrono::steady_clock::now() < end) {
                maintest::PumpMessages();
                ::Sleep(20);
            }
            EXPECT_EQ(proposed(), online);
            EXPECT_EQ(std::wstring(f.Find(L"text_select_system")->GetWindowText().c_str()) == L"请选择系统",
                      !online);
            EXPECT_EQ(nettest::AllRequests(kCatalogue).size() > asked, online);
        }
        service_config::SetConfigPath(L"");
    }
}

}  // namespace

// The image the choose-disk page proposes at start-up: taken from the
// catalogue of the API stand-in when the network answers; without the
// network the page proposes nothing and does not ask for the catalogue; a
// proposal never replaces the user's own choice.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "Share/CodePage.h"
#include "UI/udisk/UDiskRenewSelectWorkHandler.h"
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
            // The proposal step hands its image over before it ends; the
            // limit is only reached by a hang.
            UDiskRenewSelectWorkHandler* page = f.container->GetSelectWorkHandler();
            const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
            while (!proposed() && !page->IsInitDone() && std::chrono::steady_clock::now() < end) {
                maintest::PumpMessages();
                ::Sleep(20);
            }
            maintest::PumpMessages();
            EXPECT_EQ(proposed(), online);
            EXPECT_EQ(std::wstring(f.Find(L"text_select_system")->GetWindowText().c_str()) == L"请选择系统",
                      !online);
            EXPECT_EQ(nettest::AllRequests(kCatalogue).size() > asked, online);
        }
        service_config::SetConfigPath(L"");
    }
}

// An image the user chose while the proposal was on its way stands: the
// proposal that arrives later changes nothing.
TEST(SelectWorkImage, ALateProposalLeavesTheUsersChoice) {
    UDiskFixture f;
    f.container->InitPage(f.part.get());
    UDiskRenewSelectWorkHandler* page = f.container->GetSelectWorkHandler();
    SelectedSystemImageInfo pick;
    pick.system_val = "win7";
    pick.system_name = "Windows 7";
    pick.mirror.mirror_val = "win7_by_the_user";
    pick.mirror.mirror_name = "旗舰版";
    page->ChooseImage(pick);
    SelectedSystemImageInfo proposal;
    proposal.system_val = "win10";
    proposal.system_name = "Windows 10";
    proposal.mirror.mirror_val = "win10_proposed";
    proposal.mirror.mirror_name = "专业版";
    page->ApplyDefaultImage(proposal);
    EXPECT_EQ(page->GetSelectedImage().mirror.mirror_val, "win7_by_the_user");
    EXPECT_EQ(std::wstring(f.Find(L"text_select_system")->GetWindowText().c_str()), L"Windows 7 旗舰版");
}

}  // namespace

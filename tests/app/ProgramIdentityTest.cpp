#include <gtest/gtest.h>

#include "BLL/BLLWin.h"
#include "app/ProgramIdentity.h"
#include "net/NetIdentity.h"

// The network services sign with the channel id and machine code once the
// identity is installed, and with the new ones after a second install.
TEST(ProgramIdentity, NetworkServicesSignWithTheInstalledIdentity) {
    app_identity::InstallProgramIdentity([] { return std::wstring(L"M-CODE"); });
    EXPECT_EQ(net_identity::GetChannelId(), BLLWin::GetChannelId());
    EXPECT_EQ(net_identity::GetMachineCode(), L"M-CODE");

    app_identity::InstallProgramIdentity();
    EXPECT_EQ(net_identity::GetMachineCode(), L"");
    net_identity::SetProgramIdentity(nullptr);
}

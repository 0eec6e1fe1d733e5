// The process's COM security is set once, before the first marshalling, by
// whichever of the WMI and disk-service connections comes first.
#include <gtest/gtest.h>

#include <thread>

#include "Share/ComSecurity.h"
#include "disk/VdsWin32.h"
#include "hwinfo/CWmiQuery.h"
#include "tests/hwinfo/WmiFake.h"

namespace {

class CountingSetter : public com_security::ISecuritySetter {
public:
    HRESULT Initialise(PSECURITY_DESCRIPTOR descriptor) override {
        ++calls;
        EXPECT_TRUE(::IsValidSecurityDescriptor(descriptor));
        return S_OK;
    }
    int calls = 0;
};

// The fake WMI, noting whether the security was set when the locator (the
// first object that may be marshalled) is made.
class WatchingConnector : public IWmiConnector {
public:
    explicit WatchingConnector(CountingSetter& setter) : setter_(setter) {
        previous_ = SetWmiConnector(this);
    }
    ~WatchingConnector() override { SetWmiConnector(previous_); }
    HRESULT CreateLocator(IWbemLocator** locator) override {
        callsAtLocator.push_back(setter_.calls);
        return fake_.CreateLocator(locator);
    }
    HRESULT SetProxyBlanket(IWbemServices* services) override { return fake_.SetProxyBlanket(services); }
    std::vector<int> callsAtLocator;

private:
    wmifake::Connector fake_;
    CountingSetter& setter_;
    IWmiConnector* previous_ = nullptr;
};

void ConnectWmi() {
    std::thread([] {
        CWmiQuery query;
        EXPECT_TRUE(query.Connect());
    }).join();
}

void ConnectVds() {
    std::thread([] {
        std::shared_ptr<disk::IVdsServiceObject> service;
        int step = -1;
        // Wine has no disk service: the loader is not made (step 1).
        disk::Win32VdsApi().Connect(service, &step);
        EXPECT_NE(step, -1);
        ::CoUninitialize();
    }).join();
}

TEST(ComSecurityOrder, SetOnceBeforeTheFirstMarshallingWhicheverConnectsFirst) {
    for (bool wmiFirst : {true, false}) {
        CountingSetter setter;
        com_security::SetSecuritySetter(&setter);
        {
            WatchingConnector wmi(setter);
            if (wmiFirst) {
                ConnectWmi();
                ConnectVds();
            } else {
                ConnectVds();
                EXPECT_EQ(setter.calls, 1) << "the disk service connection set it";
            }
            ConnectWmi();
            EXPECT_EQ(setter.calls, 1) << wmiFirst;
            ASSERT_FALSE(wmi.callsAtLocator.empty());
            for (int calls : wmi.callsAtLocator)
                EXPECT_EQ(calls, 1) << "the locator was made before the security was set";
        }
        com_security::SetSecuritySetter(nullptr);
    }
}

}  // namespace

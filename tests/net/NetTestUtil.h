#pragma once
// Small helpers of the network tests: an MD5 that does not come from the code
// under test, the shipped service settings, and fake identity providers.
#include "net/NetIdentity.h"

#include <string>

namespace nettest {

// MD5 of the bytes as 32 upper-case hex digits (CryptoAPI).
std::string Md5Upper(const std::string& bytes);
// A value of the [service] section of the service.ini beside the test program.
std::string ServiceSetting(const char* key);
// Wide text in the OEM code page.
std::string ToOem(const std::wstring& text);
std::string ReadFileBytes(const std::wstring& path);

struct FakeIdentity : net_identity::IProgramIdentity, net_identity::IClientIdentity {
    std::wstring channel = L"CH-1", machineCode = L"MC-1", version = L"V-2", machineId = L"MID-2";
    std::wstring GetChannelId() const override { return channel; }
    std::wstring GetMachineCode() const override { return machineCode; }
    std::wstring GetVersionInformation() const override { return version; }
    std::wstring GetMachineId() const override { return machineId; }
};

// Installs the identity for the scope.
struct ScopedIdentity {
    FakeIdentity identity;
    ScopedIdentity() {
        net_identity::SetProgramIdentity(&identity);
        net_identity::SetClientIdentity(&identity);
    }
    ~ScopedIdentity() {
        net_identity::SetProgramIdentity(nullptr);
        net_identity::SetClientIdentity(nullptr);
    }
};

}  // namespace nettest

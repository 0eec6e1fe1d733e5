#pragma once
// Where the network services get the identity they sign requests with. The
// program's own channel id and machine code, and the client identity the
// account module reports, are provided by the subsystems that own them; until
// one is installed (and in tests) each text reads as empty.
#include <string>

namespace net_identity {

// The program's own identity (channel id and machine code).
class IProgramIdentity {
public:
    virtual ~IProgramIdentity() = default;
    virtual std::wstring GetChannelId() const = 0;
    virtual std::wstring GetMachineCode() const = 0;
};

// The identity the account module reports (version information and machine id).
class IClientIdentity {
public:
    virtual ~IClientIdentity() = default;
    virtual std::wstring GetVersionInformation() const = 0;
    virtual std::wstring GetMachineId() const = 0;
};

// Installs a provider (not owned); nullptr removes it.
void SetProgramIdentity(const IProgramIdentity* identity);
void SetClientIdentity(const IClientIdentity* identity);

std::wstring GetChannelId();
std::wstring GetMachineCode();
std::wstring GetClientVersionInformation();
std::wstring GetClientMachineId();

}  // namespace net_identity

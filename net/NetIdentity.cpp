/*
 * Keeps two process-wide pointers to identity providers and forwards each getter to the one
 * installed, answering an empty text while there is none.
 */
#include "net/NetIdentity.h"

#include <atomic>

namespace net_identity {

namespace {
std::atomic<const IProgramIdentity*> g_program{nullptr};
std::atomic<const IClientIdentity*> g_client{nullptr};
}  // namespace

// Removal does not wait for a getter under way; the provider has to outlive it.
void SetProgramIdentity(const IProgramIdentity* identity) {
    g_program.store(identity);
}

void SetClientIdentity(const IClientIdentity* identity) {
    g_client.store(identity);
}

std::wstring GetChannelId() {
    // One load serves both the null test and the call, so a change in between does no harm.
    const IProgramIdentity* p = g_program.load();
    return p ? p->GetChannelId() : std::wstring();
}

std::wstring GetMachineCode() {
    const IProgramIdentity* p = g_program.load();
    return p ? p->GetMachineCode() : std::wstring();
}

std::wstring GetClientVersionInformation() {
    const IClientIdentity* c = g_client.load();
    return c ? c->GetVersionInformation() : std::wstring();
}

std::wstring GetClientMachineId() {
    const IClientIdentity* c = g_client.load();
    return c ? c->GetMachineId() : std::wstring();
}

}  // namespace net_identity

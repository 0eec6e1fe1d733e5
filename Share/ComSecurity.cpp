/*
 * Builds a security descriptor, hands it to COM and remembers the answer, so that later callers do
 * not repeat the call. EnsureProcessSecurity drives this: under one lock it builds the descriptor,
 * passes it to the installed setter or else to Win32Setter, and stores the result in the shared
 * State. SetSecuritySetter resets the stored answer, so it has to run before the call it is meant
 * to receive.
 */
#include "Share/ComSecurity.h"

#include <objbase.h>

#include <mutex>

#include "log/QMLog.h"

namespace com_security {

namespace {

class Win32Setter final : public ISecuritySetter {
public:
    HRESULT Initialise(PSECURITY_DESCRIPTOR descriptor) override {
        // The -1 leaves the choice of authentication services to COM. With EOAC_NONE the first
        // argument is read as a security descriptor, not as an AppID or an access-control object.
        return ::CoInitializeSecurity(descriptor, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_CONNECT,
                                      RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
    }
};

struct State {
    // Guards the other members and stays held during the setter call, so a second thread waits for
    // the first one's result.
    std::mutex lock;
    ISecuritySetter* setter = nullptr;
    bool done = false;
    HRESULT result = E_FAIL;
    // Kept for the life of the process, whatever COM keeps of it.
    std::vector<uint8_t> descriptor;
};

State& TheState() {
    static State state;
    return state;
}

// COM_RIGHTS_EXECUTE | COM_RIGHTS_EXECUTE_LOCAL: calls from this machine.
constexpr DWORD kComExecuteLocal = 0x1 | 0x2;

std::vector<uint8_t> WellKnownSid(WELL_KNOWN_SID_TYPE type) {
    std::vector<uint8_t> sid(SECURITY_MAX_SID_SIZE);
    // Goes in as the room in the buffer and comes back as the SID's real length: 16 bytes for
    // Administrators, 12 for SYSTEM.
    DWORD size = static_cast<DWORD>(sid.size());
    if (!::CreateWellKnownSid(type, nullptr, sid.data(), &size))
        return {};
    sid.resize(size);
    return sid;
}

}  // namespace

std::vector<uint8_t> BuildProcessDescriptor() {
    std::vector<uint8_t> admins = WellKnownSid(WinBuiltinAdministratorsSid);
    std::vector<uint8_t> system = WellKnownSid(WinLocalSystemSid);
    if (admins.empty() || system.empty()) {
        QMLOG_ERROR(L"COM security: the well-known SIDs cannot be made: {}", ::GetLastError());
        return {};
    }
    // The last DWORD of an ACE is already the start of its SID, so it is taken off before the
    // whole SID is added: 8 + 2 * (12 - 4) + 16 + 12 = 52 bytes.
    const DWORD aclSize = static_cast<DWORD>(sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD)) +
                                             admins.size() + system.size());
    std::vector<uint8_t> acl(aclSize);
    auto* dacl = reinterpret_cast<PACL>(acl.data());
    // Holds only pointers into admins and acl, which must live until MakeSelfRelativeSD has copied
    // them.
    SECURITY_DESCRIPTOR absolute{};
    if (!::InitializeAcl(dacl, aclSize, ACL_REVISION) ||
        !::AddAccessAllowedAce(dacl, ACL_REVISION, kComExecuteLocal, admins.data()) ||
        !::AddAccessAllowedAce(dacl, ACL_REVISION, kComExecuteLocal, system.data()) ||
        !::InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorOwner(&absolute, admins.data(), FALSE) ||
        !::SetSecurityDescriptorGroup(&absolute, admins.data(), FALSE) ||
        !::SetSecurityDescriptorDacl(&absolute, TRUE, dacl, FALSE)) {
        QMLOG_ERROR(L"COM security: the descriptor cannot be built: {}", ::GetLastError());
        return {};
    }
    // The first call has no buffer and only reports the size needed; a size still zero means even
    // that failed.
    DWORD size = 0;
    ::MakeSelfRelativeSD(&absolute, nullptr, &size);
    std::vector<uint8_t> relative(size);
    if (size == 0 || !::MakeSelfRelativeSD(&absolute, relative.data(), &size)) {
        QMLOG_ERROR(L"COM security: the descriptor cannot be made self-relative: {}", ::GetLastError());
        return {};
    }
    return relative;
}

void SetSecuritySetter(ISecuritySetter* setter) {
    State& state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.setter = setter;
    state.done = false;
    state.result = E_FAIL;
}

HRESULT EnsureProcessSecurity() {
    State& state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.done)
        return state.result;
    // Set before the build, so a failed build counts as the attempt and later callers get E_FAIL
    // at once.
    state.done = true;
    state.descriptor = BuildProcessDescriptor();
    if (state.descriptor.empty()) {
        // Without a descriptor nothing is set: COM's default would admit anyone.
        state.result = E_FAIL;
        return state.result;
    }
    static Win32Setter win32;
    ISecuritySetter& setter = state.setter ? *state.setter : win32;
    state.result = setter.Initialise(state.descriptor.data());
    // A thread without COM sets nothing: the next caller, whose thread has
    // it, makes the call.
    if (state.result == CO_E_NOTINITIALIZED)
        state.done = false;
    if (FAILED(state.result))
        QMLOG_ERROR(L"COM security not set: 0x{:08X}", static_cast<unsigned long>(state.result));
    else
        QMLOG_INFO(L"COM security set: administrators and SYSTEM only");
    return state.result;
}

}  // namespace com_security

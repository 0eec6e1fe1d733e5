// The process's COM security descriptor, read back with the security API, and
// the one call that sets it.
#include <gtest/gtest.h>

#include <objbase.h>

#include <thread>
#include <vector>

#include "Share/ComSecurity.h"

namespace {

// Parses the bytes from BuildProcessDescriptor with the Win32 security API, then uses a recording
// setter to count how often EnsureProcessSecurity really calls out and which answers it remembers.
// The installed setter and the remembered answer are shared by the whole process, so each phase of
// the second test installs the setter again to start afresh. That setter lives on the test's
// stack, so the test has to end by installing nullptr.
std::vector<uint8_t> Sid(WELL_KNOWN_SID_TYPE type) {
    std::vector<uint8_t> sid(SECURITY_MAX_SID_SIZE);
    DWORD size = static_cast<DWORD>(sid.size());
    EXPECT_TRUE(::CreateWellKnownSid(type, nullptr, sid.data(), &size));
    sid.resize(size);
    return sid;
}

TEST(ComSecurity, TheDescriptorAdmitsAdministratorsAndSystemOnly) {
    std::vector<uint8_t> bytes = com_security::BuildProcessDescriptor();
    ASSERT_FALSE(bytes.empty());
    PSECURITY_DESCRIPTOR sd = bytes.data();
    ASSERT_TRUE(::IsValidSecurityDescriptor(sd));
    // The vector holds no bytes past the descriptor, so the later test can compare whole vectors.
    EXPECT_EQ(::GetSecurityDescriptorLength(sd), bytes.size());
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(sd, &control, &revision));
    EXPECT_TRUE(control & SE_SELF_RELATIVE);

    const std::vector<uint8_t> admins = Sid(WinBuiltinAdministratorsSid);
    const std::vector<uint8_t> system = Sid(WinLocalSystemSid);
    // COM refuses a descriptor without owner and group.
    PSID owner = nullptr, group = nullptr;
    BOOL defaulted = TRUE;
    ASSERT_TRUE(::GetSecurityDescriptorOwner(sd, &owner, &defaulted));
    ASSERT_NE(owner, nullptr);
    EXPECT_TRUE(::EqualSid(owner, const_cast<uint8_t*>(admins.data())));
    ASSERT_TRUE(::GetSecurityDescriptorGroup(sd, &group, &defaulted));
    ASSERT_NE(group, nullptr);

    BOOL present = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
    ASSERT_TRUE(present);
    ASSERT_NE(dacl, nullptr);  // a null DACL would admit everyone
    EXPECT_FALSE(defaulted);
    ACL_SIZE_INFORMATION info{};
    ASSERT_TRUE(::GetAclInformation(dacl, &info, sizeof info, AclSizeInformation));
    // This has to stop the test on failure, because admitted[0] and admitted[1] are indexed below.
    ASSERT_EQ(info.AceCount, 2u);
    std::vector<std::vector<uint8_t>> admitted;
    for (DWORD i = 0; i < info.AceCount; ++i) {
        void* raw = nullptr;
        ASSERT_TRUE(::GetAce(dacl, i, &raw));
        auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
        EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        // COM_RIGHTS_EXECUTE and COM_RIGHTS_EXECUTE_LOCAL.
        EXPECT_EQ(ace->Mask, 0x3u);
        // SidStart is the first DWORD of a SID stored inside the ACE, so its address is the SID
        // and GetLengthSid gives its real extent.
        PSID sid = &ace->SidStart;
        admitted.emplace_back(static_cast<uint8_t*>(sid), static_cast<uint8_t*>(sid) + ::GetLengthSid(sid));
    }
    EXPECT_EQ(admitted[0], admins);
    EXPECT_EQ(admitted[1], system);
}

// Records each call and the descriptor it was given.
class RecordingSetter : public com_security::ISecuritySetter {
public:
    HRESULT Initialise(PSECURITY_DESCRIPTOR descriptor) override {
        ++calls;
        const auto* p = static_cast<const uint8_t*>(descriptor);
        // Copies the bytes, so the comparison does not depend on how long the caller keeps the
        // descriptor. One flat copy is enough because the descriptor is self-relative.
        given.assign(p, p + ::GetSecurityDescriptorLength(descriptor));
        return answer;
    }
    int calls = 0;
    HRESULT answer = S_OK;
    std::vector<uint8_t> given;
};

TEST(ComSecurity, SetOnceWithTheDescriptorWhateverTheThread) {
    RecordingSetter setter;
    com_security::SetSecuritySetter(&setter);
    EXPECT_EQ(com_security::EnsureProcessSecurity(), S_OK);
    // Joined at once, so the plain counter in the setter is not touched by two threads together.
    std::thread([] { EXPECT_EQ(com_security::EnsureProcessSecurity(), S_OK); }).join();
    EXPECT_EQ(com_security::EnsureProcessSecurity(), S_OK);
    EXPECT_EQ(setter.calls, 1);
    EXPECT_EQ(setter.given, com_security::BuildProcessDescriptor());

    // A call from a thread without COM does not count: the next one calls again.
    com_security::SetSecuritySetter(&setter);
    setter.calls = 0;
    setter.answer = CO_E_NOTINITIALIZED;
    EXPECT_EQ(com_security::EnsureProcessSecurity(), CO_E_NOTINITIALIZED);
    setter.answer = S_OK;
    EXPECT_EQ(com_security::EnsureProcessSecurity(), S_OK);
    EXPECT_EQ(com_security::EnsureProcessSecurity(), S_OK);
    // One call failed with CO_E_NOTINITIALIZED and one succeeded; the third request was answered
    // from memory.
    EXPECT_EQ(setter.calls, 2);

    // A failed first call is answered again, not repeated.
    com_security::SetSecuritySetter(&setter);
    setter.calls = 0;
    setter.answer = RPC_E_TOO_LATE;
    EXPECT_EQ(com_security::EnsureProcessSecurity(), RPC_E_TOO_LATE);
    EXPECT_EQ(com_security::EnsureProcessSecurity(), RPC_E_TOO_LATE);
    EXPECT_EQ(setter.calls, 1);
    // The setter is about to go out of scope, and the process must not keep a pointer to it.
    com_security::SetSecuritySetter(nullptr);
}

}  // namespace

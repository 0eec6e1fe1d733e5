#pragma once
// What the door gives folders it protects in place, read from the security
// descriptor with the security API. Wine keeps no owners or access lists of
// files (what is set reads back as the user's), so the descriptors are taken
// as the door hands them to the system (protected_folder::ISecurityWatch).
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "Share/ProtectedFolder.h"
#include "Share/WinApi.h"

namespace testsupport {

// Whether an access list has an allow entry for Users.
inline bool LetsUsersIn(const ACL* dacl) {
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!::GetAce(const_cast<ACL*>(dacl), i, &entry))
            return true;
        auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        if (ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
            ::IsWellKnownSid(reinterpret_cast<PSID>(&ace->SidStart), WinBuiltinUsersSid))
            return true;
    }
    return false;
}

struct FolderAccess {
    bool ownerAdministrators = false;
    bool notInherited = false;  // the list is protected from what is above
    bool onlyAdministratorsChange = false;
    bool usersIn = false;
};

inline FolderAccess AccessIn(PSECURITY_DESCRIPTOR sd) {
    FolderAccess access;
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    access.ownerAdministrators = ::GetSecurityDescriptorOwner(sd, &owner, &defaulted) && owner &&
                                 ::IsWellKnownSid(owner, WinBuiltinAdministratorsSid);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    access.notInherited =
        ::GetSecurityDescriptorControl(sd, &control, &revision) && (control & SE_DACL_PROTECTED);
    BOOL present = FALSE;
    PACL dacl = nullptr;
    if (::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) && present) {
        access.onlyAdministratorsChange = protected_folder::AclLetsOnlyAdministratorsChange(dacl);
        access.usersIn = LetsUsersIn(dacl);
    }
    return access;
}

// The last security the door gave each path, while installed.
class SecurityLog : public protected_folder::ISecurityWatch {
public:
    SecurityLog() { protected_folder::SetSecurityWatch(this); }
    ~SecurityLog() override { protected_folder::SetSecurityWatch(nullptr); }
    SecurityLog(const SecurityLog&) = delete;
    SecurityLog& operator=(const SecurityLog&) = delete;
    void Secured(const std::wstring& path, PSECURITY_DESCRIPTOR sd) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            given_[Key(path)] = AccessIn(sd);
        }
        if (onSecured)
            onSecured(path);
    }
    void Created(const std::wstring& path, PSECURITY_DESCRIPTOR sd) override {
        std::lock_guard<std::mutex> lock(mutex_);
        created_[Key(path)] = AccessIn(sd);
    }
    // What the door created the object at the path with, while installed.
    std::optional<FolderAccess> CreatedWith(const std::wstring& path) const {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = created_.find(Key(path));
        return it == created_.end() ? std::nullopt : std::optional<FolderAccess>(it->second);
    }
    // Called after each security given (a trust stand-in follows it).
    std::function<void(const std::wstring&)> onSecured;
    std::optional<FolderAccess> Of(const std::wstring& path) const {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = given_.find(Key(path));
        return it == given_.end() ? std::nullopt : std::optional<FolderAccess>(it->second);
    }
    bool Empty() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return given_.empty();
    }

private:
    static std::wstring Key(std::wstring path) {
        for (wchar_t& c : path)
            c = static_cast<wchar_t>(::towlower(c));
        return path;
    }
    mutable std::mutex mutex_;
    std::map<std::wstring, FolderAccess> given_;
    std::map<std::wstring, FolderAccess> created_;
};

}  // namespace testsupport

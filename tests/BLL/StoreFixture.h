#pragma once
// A seeded store of the bcdedit stand-in in a fresh folder, selected for the
// tools this process starts: the boot manager with a display order of the
// running system, a stale WinPE entry of an earlier reinstall and another
// system.
#include <string>

#include "BllTestUtil.h"

namespace blltest {

inline const char kOldPe[] = "{3f0e1a6c-9b1d-4c2e-8f7a-0b1c2d3e4f50}";
inline const char kOtherOs[] = "{3f0e1a6c-9b1d-4c2e-8f7a-0b1c2d3e4f51}";

class BcdStore {
public:
    BcdStore() : dir_(L"bcd"), env_(L"VELMORA_BCD_STORE", (dir_ / L"default.store").wstring()) {
        WriteBytes(dir_ / L"default.store", Seed());
    }
    static std::string Seed() {
        return std::string(
                   "[{bootmgr}]\ntype=bootmgr\ndescription=Windows Boot Manager\n"
                   "displayorder={current}|") +
               kOldPe + "|" + kOtherOs +
               "\ntimeout=30\n"
               "[{current}]\ntype=osloader\ndescription=Windows 10\ndevice=partition=C:\n"
               "[" +
               kOldPe +
               "]\ntype=osloader\ndescription=Qamor \xE6\x97\xA7\xE7\x9A\x84 PE\n"
               "[" +
               kOtherOs + "]\ntype=osloader\ndescription=Windows 7\n";
    }
    std::string Text() const { return ReadBytes(dir_ / L"default.store"); }
    std::wstring Path() const { return (dir_ / L"default.store").wstring(); }
    // Seeds the file a volume GUID store path maps to (see the stand-in).
    void SeedAt(const std::string& volumePath) {
        std::wstring name;
        for (char c : volumePath.substr(4)) {
            const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                               c == '-' || c == '.';
            name += plain ? static_cast<wchar_t>(c) : L'_';
        }
        WriteBytes(dir_ / (name + L".store"), Seed());
    }

private:
    testsupport::TempDir dir_;
    ScopedEnv env_;
};

}  // namespace blltest

/*
 * Keeps one on/off flag in the registry key that ProductKeyPath() names. Reading and writing the
 * flag create the key first, while HasEnablePePlus only looks; these three catch what the registry
 * helpers throw.
 */
#include "BLL/CBLLRegedit.h"

#include "Share/DebugLog.h"
#include "Share/RegKeyHelper.h"

namespace CBLLRegedit {

namespace {

// The flag as a number: -1 when the value is missing, not a DWORD or unreadable.
int ReadFlag(const RegKeyHelper& key) {
    return static_cast<int>(key.GetValue(L"EnablePePlus").GetDword());
}

}  // namespace

// Returned by reference, so an assignment to it redirects every later call here.
std::wstring& ProductKeyPath() {
    static std::wstring path = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\QMVelmoraReNew";
    return path;
}

void EnsureProductKey() {
    if (!RegistryKeyExists(ProductKeyPath()))
        RegistryCreateKey(ProductKeyPath());
}

bool HasEnablePePlus() {
    try {
        RegKeyHelper key(ProductKeyPath());
        return key.GetValue(L"EnablePePlus").ValueExists();
    } catch (...) {
        return false;
    }
}

bool IsEnablePePlus() {
    try {
        EnsureProductKey();
        RegKeyHelper key(ProductKeyPath());
        DebugLog(L"IsEnablePePlus %d", __FILE__, __LINE__, false, ReadFlag(key));
        // The -1 of a missing value is not 0 and so answers true; only a stored 0 or an exception
        // gives false.
        return ReadFlag(key) != 0;
    } catch (...) {
        return false;
    }
}

void SetEnablePePlus(bool enable) {
    try {
        EnsureProductKey();
        DebugLog(L"SetEnablePePlus %d", __FILE__, __LINE__, false, enable ? 1 : 0);
        RegKeyHelper key(ProductKeyPath(), KEY_WRITE);
        key.SetValue(L"EnablePePlus", enable ? 1 : 0, REG_DWORD);
    } catch (...) {
    }
}

}  // namespace CBLLRegedit

#pragma once
// The enhanced-WinPE flag: the DWORD "EnablePePlus" in the product's registry
// key (64-bit view). 0 chooses the standard WinPE package, anything else, and
// a missing value, the enhanced one. None of these throws.
#include <string>

namespace CBLLRegedit {

// The product key as a full path text, "HKEY_LOCAL_MACHINE\SOFTWARE\QMVelmoraReNew"
// unless changed (tests use a key of their own).
std::wstring& ProductKeyPath();

// Creates the key when it is missing.
void EnsureProductKey();
// The value exists, whatever its type; never creates the key.
bool HasEnablePePlus();
bool IsEnablePePlus();
void SetEnablePePlus(bool enable);

}  // namespace CBLLRegedit

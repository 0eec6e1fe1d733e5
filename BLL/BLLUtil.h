#pragma once
// The identifier file that carries a SystemImageRecord into the WinPE image,
// and two helpers the WinPE side uses to find the installed Windows and the
// work folder. The rest of the BLLUtil namespace lives in ImageCatalogue.h,
// MachineFacts.h and WindowsIdentity.h.
#include <string>
#include <vector>

#include "BLL/SystemImageRecord.h"
#include "Share/WinApi.h"
#include "disk/DriveEnum.h"

namespace BLLUtil {

// Writes the Base64 text of record.ToJson() (one line, no break, no BOM)
// into the open file (write access) from its start; the file ends there.
// False when a write comes out short or fails.
bool WriteIdentifierTo(HANDLE file, const SystemImageRecord& record);
// The same into the file at the path, created or truncated; one trailing "\"
// or "/" of the path is dropped. False, with no file left behind, when the
// file cannot be opened or the write or the close fails or comes out short.
// The flows write the identifier through the door (WriteIdentifierTo on a
// file it creates); this one writes by path (the WinPE side's tests).
bool WriteIdentifierFile(std::wstring path, const SystemImageRecord& record);

// Reads "X:\Windows\System32\identifier" (the WinPE system drive), decodes it
// and fills the record. False when the file cannot be opened, its content
// does not decode or decodes to nothing, or FromJson refuses it (FromJson's
// exceptions pass through).
// No caller in the program: kept as a named interface.
bool ReadIdentifierFile(SystemImageRecord& record);
// The same reader on another path.
bool ReadIdentifierFileAt(const std::wstring& path, SystemImageRecord& record);

// True when "<letter>:\Windows" and "<letter>:\Windows\System32" exist; the
// letter is the first character of root.
// No caller in the program: kept as a named interface.
bool IsWindowsVolume(const std::wstring& root);

// "<letter>:\<folder>\" of the first drive whose folder holds "guid\<marker>"
// (with "guid" a folder); empty when none does.
// No caller in the program: kept as a named interface.
std::wstring FindWorkFolderByGuid(const std::vector<disk::CFixedDriveInfo>& drives,
                                  const std::wstring& folder, const std::wstring& marker);

}  // namespace BLLUtil

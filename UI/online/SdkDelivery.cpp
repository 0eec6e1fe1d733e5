/*
 * Settles a finished download by file size: a name match of the expected size is moved to the
 * target path, others are deleted.
 */
#include "UI/online/SdkDelivery.h"

#include <vector>

#include "Utility/FileOperations.h"
#include "net/DownloadTaskDB.h"

namespace sdk_delivery {

void KeepDeliveredImage(uint64_t taskId, const std::wstring& folder, const std::wstring& name,
                        const std::wstring& target, uint64_t size) {
    CDownloadTaskDB db;
    if (db.Open())
        db.DeleteTask(taskId);
    std::vector<std::wstring> entries;
    Utility::EnumFilesRecursive(folder, entries, 1, L"*");
    for (const std::wstring& entry : entries) {
        // Substring match on the listed path, so a.iso.tmp is caught as well as a.iso.
        if (entry.find(name) == std::wstring::npos)
            continue;
        if (Utility::GetFileSize64(entry) == size) {
            if (entry != target) {
                // Clears the target path first, so the move does not meet an older file there.
                Utility::DeletePathShell(target);
                Utility::ShellMoveFiles(entry, target);
            }
        } else {
            Utility::DeletePathShell(entry);
        }
    }
}

}  // namespace sdk_delivery

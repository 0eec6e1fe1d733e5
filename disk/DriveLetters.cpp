/*
 * Finds, frees and assigns drive letters through the Windows volume and DOS device calls. A volume
 * name comes in one of two forms, and the form decides the route: a GUID path goes through the
 * mount point calls, a name starting with \\?\GLOBALROOT becomes a plain DOS device.
 * GetDriveLetter strips a drive of its letters and hands one back, or falls back to
 * GetUnusedDriveLetter when there was none; MountVolume can then put a volume at that letter.
 * RemountVolume flushes the drive before it mounts the same volume at its root again.
 */
#include "disk/DriveLetters.h"

#include <cctype>
#include <cstring>
#include <string>

#include "disk/DiskPlatform.h"
#include "disk/DriveAccess.h"
#include "disk/VolumeNames.h"

namespace disk {
namespace {

constexpr ULONGLONG kWaitForVolumeMs = 15000;
constexpr DWORD kPollMs = 100;
// Room for 26 roots of four bytes each ("C:\" and its NUL) plus the NUL that ends the list: 26 * 4
// + 1 = 105.
constexpr DWORD kDriveStringsSize = 105;
constexpr char kGlobalRoot[] = "\\\\?\\GLOBALROOT";

}  // namespace

bool WaitForLogicalDrive(DWORD driveIndex, uint64_t offset) {
    const ULONGLONG deadline = Clock().TickCount64() + kWaitForVolumeMs;
    do {
        std::string name = GetLogicalName(driveIndex, offset, false);
        // A GLOBALROOT name only shows that the partition device exists, so the wait goes on until
        // the volume has a name of its own. The test runs before the clock is read: a volume that
        // is ready returns without a sleep.
        if (!name.empty() && strncmp(name.c_str(), kGlobalRoot, 14) != 0)
            return true;
        Clock().Sleep(kPollMs);
    } while (Clock().TickCount64() < deadline);
    DiskLog("Timeout while waiting for logical drive");
    return false;
}

bool GetDriveLetters(DWORD driveIndex, char* letters) {
    return FindDriveLetters(driveIndex, letters, nullptr);
}

char GetDriveLetter(DWORD driveIndex, bool takeLast) {
    char letters[27] = {};
    if (!GetDriveLetters(driveIndex, letters)) {
        DiskLog("Failed to get a drive letter");
        return 0;
    }
    if (letters[0] == '\0') {
        DiskLog("No drive letter was assigned...");
        return GetUnusedDriveLetter();
    }
    IVolumeNamespace& ns = Volumes();
    for (const char* p = letters; *p != '\0'; ++p) {
        char root[] = "#:\\";
        root[0] = *p;
        char device[3] = {root[0], ':', '\0'};
        // The letter may stem from either route of MountVolume, so both the DOS device definition
        // and the mount point are removed. A failure of the second call is logged and the loop
        // goes on.
        ns.DefineDosDeviceA(DDD_REMOVE_DEFINITION, device, nullptr);
        if (!ns.DeleteVolumeMountPointA(root))
            DiskLog("Failed to delete mountpoint %s: %s", root, GetLastErrorText());
    }
    return takeLast ? letters[strlen(letters) - 1] : letters[0];
}

char GetUnusedDriveLetter() {
    char strings[kDriveStringsSize] = {};
    DWORD size = Volumes().GetLogicalDriveStringsA(sizeof(strings), strings);
    if (size == 0) {
        DiskLog("GetLogicalDriveStrings failed: %s", GetLastErrorText());
        return 0;
    }
    if (size > sizeof(strings)) {
        DiskLog("GetLogicalDriveStrings: Buffer too small (required %lu vs. %zu)",
                static_cast<unsigned long>(size), sizeof(strings));
        return 0;
    }
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        bool used = false;
        for (const char* root = strings; *root != '\0'; root += strlen(root) + 1)
            if (toupper(static_cast<unsigned char>(root[0])) == letter)
                used = true;
        if (!used)
            return letter;
    }
    return 0;
}

bool MountVolume(const char* root, const char* volumeName) {
    if (root == nullptr || volumeName == nullptr || root[0] == '?') {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    IVolumeNamespace& ns = Volumes();
    const char letter = static_cast<char>(toupper(static_cast<unsigned char>(root[0])));
    if (_strnicmp(volumeName, kGlobalRoot, 14) == 0) {
        char device[3] = {root[0], ':', '\0'};
        // DDD_RAW_TARGET_PATH takes the target as it stands, so the prefix is cut off:
        // \\?\GLOBALROOT\Device\X becomes \Device\X.
        bool ok = ns.DefineDosDeviceA(DDD_RAW_TARGET_PATH | DDD_NO_BROADCAST_SYSTEM, device, volumeName + 14);
        if (ok)
            DiskLog("%s was successfully mounted as %c:", volumeName, letter);
        else
            DiskLog("Could not mount %s as %c:", volumeName, letter);
        return ok;
    }
    if (ns.SetVolumeMountPointA(root, volumeName))
        return true;
    // This error means that something is mounted at the root already, which the steps below can
    // settle. With other errors the code stays set for the caller.
    if (::GetLastError() != ERROR_DIR_NOT_EMPTY)
        return false;

    char mounted[MAX_PATH] = {};
    if (ns.GetVolumeNameForVolumeMountPointA(root, mounted, sizeof(mounted))) {
        if (strcmp(mounted, volumeName) == 0) {
            DiskLog("%s is already mounted as %c:", volumeName, letter);
            return true;
        }
        DiskLog("%s is mounted, but volume GUID doesn't match:\r\n  expected %s, got %s", root, volumeName,
                mounted);
    } else {
        DiskLog("%s is already mounted, but volume GUID could not be checked: %s", root, GetLastErrorText());
    }
    DiskLog("Retrying after dismount...");
    if (!ns.DeleteVolumeMountPointA(root))
        DiskLog("Warning: Could not delete volume mountpoint '%s': %s", root, GetLastErrorText());
    if (ns.SetVolumeMountPointA(root, volumeName))
        return true;
    // The letter may be taken again by now, but by the wanted volume; that counts as success too.
    if (::GetLastError() == ERROR_DIR_NOT_EMPTY &&
        ns.GetVolumeNameForVolumeMountPointA(root, mounted, sizeof(mounted)) &&
        strcmp(mounted, volumeName) == 0) {
        DiskLog("%s was remounted as %c: (second time lucky!)", volumeName, letter);
        return true;
    }
    return false;
}

bool FlushDrive(char letter) {
    letter = static_cast<char>(toupper(static_cast<unsigned char>(letter)));
    char path[] = "\\\\.\\#:";
    path[4] = letter;
    IDeviceIo& io = Devices();
    HANDLE h = io.CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              OPEN_EXISTING, 0);
    if (h == INVALID_HANDLE_VALUE) {
        DiskLog("Failed to open %c: for flushing: %s", letter, GetLastErrorText());
        return false;
    }
    BOOL ok = io.FlushFileBuffers(h);
    if (!ok)
        DiskLog("Failed to flush %c: %s", letter, GetLastErrorText());
    io.CloseHandle(h);
    return ok != FALSE;
}

bool RemountVolume(const char* root) {
    FlushDrive(root[0]);
    char volume[51] = {};
    // Without a volume name at the root there is nothing to mount again, which counts as success.
    if (!Volumes().GetVolumeNameForVolumeMountPointA(root, volume, sizeof(volume)))
        return true;
    const char letter = static_cast<char>(toupper(static_cast<unsigned char>(root[0])));
    if (MountVolume(root, volume)) {
        DiskLog("Successfully remounted %s as %c:", volume, letter);
        return true;
    }
    DiskLog("Could not remount %s as %c: %s", volume, letter, GetLastErrorText());
    return false;
}

}  // namespace disk

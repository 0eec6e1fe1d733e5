// Stand-in of dism.exe over real WIM images. It drives its own 7-Zip
// ("velmora-dism-7z.exe" beside it; 7-Zip reads and updates WIM):
//   /mount-image /imagefile:<wim> /index:<n> /mountdir:<dir>   extracts the image into the folder
//     and records the mount under HKLM\SOFTWARE\Microsoft\WIMMount\Mounted Images
//   /unmount-image /mountdir:<dir> /commit|/discard            adds the folder back into the WIM
//     in place (image count and boot index kept) or drops it, then empties the folder
//   /apply-image /imagefile:<wim> /index:<n> /applydir:<dir>   extracts the image
//   /Image:<dir> /Add-Package /PackagePath:<p>                  recorded only
//   /cleanup-mountpoints                                         drops every mount marked as broken
//     (a failed discard marks it): its record goes and its folder is emptied
// Progress lines ("[==   47.0%  ]") go out in separate writes. Exit codes:
// 2 missing image file, 87 bad index or arguments, 0xC1420127 no such mount,
// a failing 7-Zip run its own code.
//
// Faults for tests, each set to the exit code it ends with:
// VELMORA_DISM_MOUNT_FAULT: a mount gets as far as a real one that breaks off
//   late (the folder filled, the mount recorded);
// VELMORA_DISM_COMMIT_FAULT: a commit saves nothing and leaves the image
//   mounted, as a commit that cannot write the image does;
// VELMORA_DISM_DISCARD_FAULT: a discard of a mounted image leaves it mounted
//   with its files and marks it broken, for /cleanup-mountpoints;
// VELMORA_DISM_CLEANUP_FAULT: /cleanup-mountpoints drops nothing, as when a
//   file in the mount is still held open.
// A hold for tests: VELMORA_DISM_HOLD_ON names one operation (such as
// /mount-image) whose runs hold after their record, before they work, as the
// recording tools' do under VELMORA_TOOLS_HOLD.
#include <string>
#include <vector>

#include "Share/Handles.h"
#include "ToolCommon.h"

namespace {

const wchar_t kMountsKey[] = L"SOFTWARE\\Microsoft\\WIMMount\\Mounted Images";
constexpr int kNotMounted = static_cast<int>(0xC1420127);

std::wstring Option(const std::vector<std::wstring>& args, const std::wstring& name) {
    for (const std::wstring& a : args) {
        if (tools::StartsWithNoCase(a, name + L":"))
            return a.substr(name.size() + 1);
    }
    return std::wstring();
}

bool Has(const std::vector<std::wstring>& args, const std::wstring& name) {
    for (const std::wstring& a : args) {
        if (tools::EqualsNoCase(a, name))
            return true;
    }
    return false;
}

std::wstring FullPath(const std::wstring& path) {
    wchar_t full[MAX_PATH];
    const DWORD n = ::GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    std::wstring out = n > 0 && n < MAX_PATH ? std::wstring(full, n) : path;
    while (out.size() > 3 && (out.back() == L'\\' || out.back() == L'/'))
        out.pop_back();
    return out;
}

void Progress(double from, double to) {
    for (double p = from; p <= to + 0.01; p += (to - from) / 4) {
        ::Sleep(40);
        char line[96];
        std::snprintf(line, sizeof(line), "\r[==========================%5.1f%%==========================] ",
                      p);
        tools::WriteOut(line);
    }
}

// Runs the private 7-Zip with the arguments in the folder; its exit code, and
// its standard output when asked.
int SevenZip(const std::wstring& arguments, const std::wstring& folder, std::string* output = nullptr) {
    std::wstring command = L"\"" + tools::OwnFolder() + L"\\velmora-dism-7z.exe\" " + arguments;
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &sa, 0))
        return 1;
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = writeEnd;
    si.hStdInput = nullptr;
    PROCESS_INFORMATION pi{};
    // A busy Wine now and then answers a start with ERROR_INTERNAL_ERROR: the
    // new process ended before its start-up was done, nothing of it ran. It
    // is started again, as the program's own runners do; any other failure
    // ends the run with the reason.
    BOOL started = FALSE;
    DWORD startError = 0;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                   folder.empty() ? nullptr : folder.c_str(), &si, &pi);
        startError = started ? 0 : ::GetLastError();
        if (startError != ERROR_INTERNAL_ERROR)
            break;
    }
    if (!started)
        tools::WriteOut("\r\nError: 7-Zip could not be started (" + std::to_string(startError) + ")\r\n");
    ::CloseHandle(writeEnd);
    std::string text;
    if (started) {
        char buffer[4096];
        DWORD got = 0;
        while (::ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) && got > 0)
            text.append(buffer, got);
    }
    ::CloseHandle(readEnd);
    if (!started)
        return 1;
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    ::GetExitCodeProcess(pi.hProcess, &code);
    ::CloseHandle(pi.hProcess);
    ::CloseHandle(pi.hThread);
    if (output)
        *output = text;
    return static_cast<int>(code);
}

// Number of images in the WIM ("Images = N" of 7-Zip's listing; 1 without it),
// 0 when 7-Zip cannot read it.
int ImageCount(const std::wstring& wim) {
    std::string listing;
    if (SevenZip(L"l \"" + wim + L"\"", L"", &listing) != 0)
        return 0;
    const size_t at = listing.find("Images = ");
    return at == std::string::npos ? 1 : std::atoi(listing.c_str() + at + 9);
}

void DeleteTree(const std::wstring& folder, bool keepFolder) {
    WIN32_FIND_DATAW data;
    const handles::UniqueFindHandle find(::FindFirstFileW((folder + L"\\*").c_str(), &data));
    if (find) {
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring path = folder + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                // A link in the mounted tree goes as itself, never walked through.
                if (!::RemoveDirectoryW(path.c_str()))
                    ::DeleteFileW(path.c_str());
            } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                DeleteTree(path, false);
            } else {
                ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                ::DeleteFileW(path.c_str());
            }
        } while (::FindNextFileW(find.get(), &data));
    }
    if (!keepFolder)
        ::RemoveDirectoryW(folder.c_str());
}

// Moves everything in from into to.
void MoveChildren(const std::wstring& from, const std::wstring& to) {
    WIN32_FIND_DATAW data;
    const handles::UniqueFindHandle find(::FindFirstFileW((from + L"\\*").c_str(), &data));
    if (!find)
        return;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..")
            ::MoveFileExW((from + L"\\" + name).c_str(), (to + L"\\" + name).c_str(),
                          MOVEFILE_REPLACE_EXISTING);
    } while (::FindNextFileW(find.get(), &data));
}

// Extracts image `index` of the WIM into the folder; 0 or an exit code.
int Extract(const std::wstring& wim, int index, const std::wstring& folder) {
    if (::GetFileAttributesW(wim.c_str()) == INVALID_FILE_ATTRIBUTES) {
        tools::WriteOut("\r\nError: 2\r\n\r\nThe system cannot find the file specified.\r\n");
        return 2;
    }
    const int count = ImageCount(wim);
    if (index < 1 || index > count) {
        tools::WriteOut(
            "\r\nError: 87\r\n\r\nAn error occurred while processing the command.\r\n"
            "Ensure that the command-line arguments are valid.\r\n");
        return 87;
    }
    ::CreateDirectoryW(folder.c_str(), nullptr);
    if (count == 1)
        return SevenZip(L"x -y \"" + wim + L"\" -o\"" + folder + L"\"", L"");
    const std::wstring sub = std::to_wstring(index);
    const int rc = SevenZip(L"x -y \"" + wim + L"\" -o\"" + folder + L"\" \"" + sub + L"\\*\"", L"");
    if (rc != 0)
        return rc;
    MoveChildren(folder + L"\\" + sub, folder);
    ::RemoveDirectoryW((folder + L"\\" + sub).c_str());
    return 0;
}

std::wstring MountKeyName(const std::wstring& mountDir) {
    unsigned long long hash = 1469598103934665603ull;
    for (wchar_t c : mountDir) {
        hash ^= static_cast<unsigned>(::towlower(c));
        hash *= 1099511628211ull;
    }
    wchar_t name[32];
    std::swprintf(name, 32, L"%016llx", hash);
    return name;
}

handles::UniqueHKey OpenMounts() {
    handles::UniqueHKey key;
    ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kMountsKey, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                      nullptr, key.put(), nullptr);
    return key;
}

std::wstring ReadSz(HKEY key, const wchar_t* name) {
    wchar_t buffer[1024] = {};
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    if (::RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
        return std::wstring();
    return buffer;
}

void WriteSz(HKEY key, const wchar_t* name, const std::wstring& text) {
    ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// The code a fault variable names, else 0.
int Fault(const wchar_t* name) {
    return _wtoi(tools::EnvText(name).c_str());
}

int Mount(const std::vector<std::wstring>& args) {
    const std::wstring wim = FullPath(Option(args, L"/imagefile"));
    const int index = _wtoi(Option(args, L"/index").c_str());
    const std::wstring mountDir = FullPath(Option(args, L"/mountdir"));
    tools::WriteOut("\r\nDeployment Image Servicing and Management tool\r\n\r\nMounting image\r\n");
    Progress(0, 50);
    const int rc = Extract(wim, index, mountDir);
    if (rc != 0)
        return rc;
    Progress(75, 100);
    const handles::UniqueHKey mounts = OpenMounts();
    handles::UniqueHKey entry;
    if (mounts && ::RegCreateKeyExW(mounts.get(), MountKeyName(mountDir).c_str(), 0, nullptr, 0,
                                    KEY_ALL_ACCESS, nullptr, entry.put(), nullptr) == ERROR_SUCCESS) {
        WriteSz(entry.get(), L"Mount Path", mountDir);
        WriteSz(entry.get(), L"Image Path", wim);
        DWORD i = static_cast<DWORD>(index);
        ::RegSetValueExW(entry.get(), L"Image Index", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i),
                         sizeof(i));
    }
    if (const int fault = Fault(L"VELMORA_DISM_MOUNT_FAULT")) {
        tools::WriteOut("\r\nError: " + std::to_string(fault) +
                        "\r\n\r\nThe image could not be mounted.\r\n");
        return fault;
    }
    tools::WriteOut("\r\nThe operation completed successfully.\r\n");
    return 0;
}

int Commit(const std::wstring& wim, int index, const std::wstring& mountDir) {
    const int count = ImageCount(wim);
    if (count == 0)
        return 87;
    if (count == 1)
        return SevenZip(L"a -twim \"" + wim + L"\" -r .", mountDir);
    // Several images: 7-Zip names image n's files "n\...", so the folder takes
    // that name for the update and is moved back afterwards.
    const std::wstring stage = mountDir + L".velmora-commit";
    ::CreateDirectoryW(stage.c_str(), nullptr);
    const std::wstring named = stage + L"\\" + std::to_wstring(index);
    if (!::MoveFileW(mountDir.c_str(), named.c_str()))
        return static_cast<int>(::GetLastError());
    const int rc = SevenZip(L"a -twim \"" + wim + L"\" -r " + std::to_wstring(index), stage);
    ::MoveFileW(named.c_str(), mountDir.c_str());
    ::RemoveDirectoryW(stage.c_str());
    return rc;
}

int Unmount(const std::vector<std::wstring>& args) {
    const std::wstring mountDir = FullPath(Option(args, L"/mountdir"));
    const bool commit = Has(args, L"/commit");
    if (!commit && !Has(args, L"/discard"))
        return 87;
    const handles::UniqueHKey mounts = OpenMounts();
    handles::UniqueHKey entry;
    const std::wstring keyName = MountKeyName(mountDir);
    if (!mounts || ::RegOpenKeyExW(mounts.get(), keyName.c_str(), 0, KEY_READ | KEY_SET_VALUE, entry.put()) !=
                       ERROR_SUCCESS) {
        tools::WriteOut("\r\nError: 0xc1420127\r\n\r\nThe specified image is not mounted.\r\n");
        return kNotMounted;
    }
    if (const int fault = Fault(commit ? L"VELMORA_DISM_COMMIT_FAULT" : L"VELMORA_DISM_DISCARD_FAULT")) {
        if (!commit)
            WriteSz(entry.get(), L"Status", L"broken");
        tools::WriteOut("\r\nError: " + std::to_string(fault) + "\r\n\r\nThe image could not be " +
                        (commit ? "saved" : "unmounted") + ". It stays mounted.\r\n");
        return fault;
    }
    const std::wstring wim = ReadSz(entry.get(), L"Image Path");
    DWORD index = 1, size = sizeof(index);
    ::RegGetValueW(entry.get(), nullptr, L"Image Index", RRF_RT_REG_DWORD, nullptr, &index, &size);
    entry.reset();

    tools::WriteOut("\r\nDeployment Image Servicing and Management tool\r\n\r\nImage File : " +
                    tools::Encode(wim, CP_ACP) + "\r\n");
    // The first pass checks the image, the second saves it.
    Progress(0, 100);
    int rc = 0;
    if (commit) {
        tools::WriteOut("\r\nSaving image\r\n");
        rc = Commit(wim, static_cast<int>(index), mountDir);
        Progress(25, 100);
    }
    if (rc != 0)
        return rc;
    ::RegDeleteKeyW(mounts.get(), keyName.c_str());
    DeleteTree(mountDir, true);
    tools::WriteOut("\r\nUnmounting image\r\nThe operation completed successfully.\r\n");
    return 0;
}

// Drops the mounts marked broken: their records, and what their folders hold.
int Cleanup() {
    tools::WriteOut("\r\nDeployment Image Servicing and Management tool\r\n\r\n");
    if (const int fault = Fault(L"VELMORA_DISM_CLEANUP_FAULT")) {
        tools::WriteOut("\r\nError: " + std::to_string(fault) +
                        "\r\n\r\nA file in a mounted image is in use. The mount stays.\r\n");
        return fault;
    }
    const handles::UniqueHKey mounts = OpenMounts();
    std::vector<std::wstring> broken;
    wchar_t name[256];
    for (DWORD i = 0; mounts; ++i) {
        DWORD size = 256;
        if (::RegEnumKeyExW(mounts.get(), i, name, &size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        handles::UniqueHKey entry;
        if (::RegOpenKeyExW(mounts.get(), name, 0, KEY_READ, entry.put()) == ERROR_SUCCESS &&
            ReadSz(entry.get(), L"Status") == L"broken")
            broken.push_back(name);
    }
    for (const std::wstring& key : broken) {
        handles::UniqueHKey entry;
        std::wstring mountDir;
        if (::RegOpenKeyExW(mounts.get(), key.c_str(), 0, KEY_READ, entry.put()) == ERROR_SUCCESS)
            mountDir = ReadSz(entry.get(), L"Mount Path");
        entry.reset();
        if (!mountDir.empty())
            DeleteTree(mountDir, true);
        ::RegDeleteKeyW(mounts.get(), key.c_str());
    }
    Progress(0, 100);
    tools::WriteOut("\r\nThe operation completed successfully.\r\n");
    return 0;
}

int Apply(const std::vector<std::wstring>& args) {
    const std::wstring wim = FullPath(Option(args, L"/imagefile"));
    const int index = _wtoi(Option(args, L"/index").c_str());
    const std::wstring target = FullPath(Option(args, L"/applydir"));
    tools::WriteOut("\r\nApplying image\r\n");
    Progress(0, 60);
    const int rc = Extract(wim, index, target);
    if (rc == 0) {
        Progress(80, 100);
        tools::WriteOut("\r\nThe operation completed successfully.\r\n");
    }
    return rc;
}

}  // namespace

int wmain() {
    const std::vector<std::wstring> args = tools::Arguments();
    tools::Record(L"dism", args);
    const std::wstring holdOn = tools::EnvText(L"VELMORA_DISM_HOLD_ON");
    if (!holdOn.empty() && Has(args, holdOn))
        tools::HoldWhileAsked();
    int rc = 87;
    if (Has(args, L"/mount-image"))
        rc = Mount(args);
    else if (Has(args, L"/unmount-image"))
        rc = Unmount(args);
    else if (Has(args, L"/apply-image"))
        rc = Apply(args);
    else if (Has(args, L"/cleanup-mountpoints"))
        rc = Cleanup();
    else if (Has(args, L"/Add-Package")) {
        Progress(0, 100);
        tools::WriteOut("\r\nThe operation completed successfully.\r\n");
        rc = 0;
    }
    if (rc == 0) {
        if (int fail = tools::FailCode(L"dism"))
            rc = fail;
    }
    return rc;
}

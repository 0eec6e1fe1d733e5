/*
 * Reads the description of a demo machine from an ini file and checks it before anything is built.
 * ReadWorldFile takes the [world] section first, then lets ReadDisk read the section of each disk
 * it names, in the order listed. The first wrong value ends the reading with false and a message
 * that names the section and key. What was read up to then stays in the output, so it is to be
 * used only after true. The small parsers write their result only when they succeed.
 */
#include "testworld/demoworld/WorldFile.h"

#include <cwchar>
#include <cwctype>
#include <set>

#include "Share/CFileIni.h"
#include "Share/FileUtils.h"

namespace demoworld {

namespace {

// "0"/"1", "no"/"yes", "false"/"true"; anything else is an error.
bool ParseFlag(const std::wstring& text, bool* out) {
    // Compared in lower case, so "Yes" and "TRUE" count as well.
    std::wstring t;
    for (wchar_t c : text)
        t += static_cast<wchar_t>(towlower(c));
    if (t == L"1" || t == L"yes" || t == L"true") {
        *out = true;
        return true;
    }
    if (t == L"0" || t == L"no" || t == L"false") {
        *out = false;
        return true;
    }
    return false;
}

bool ParseNumber(const std::wstring& text, uint64_t* out) {
    // 19 digits are the most that cannot overflow: 9999999999999999999 still fits in 64 bits,
    // while a number of 20 digits may not.
    if (text.empty() || text.size() > 19)
        return false;
    uint64_t v = 0;
    for (wchar_t c : text) {
        // Digits only: a sign, a space inside or a hex prefix makes the whole text invalid.
        if (c < L'0' || c > L'9')
            return false;
        v = v * 10 + static_cast<uint64_t>(c - L'0');
    }
    *out = v;
    return true;
}

// Takes "d" or "d:" and gives 'D'; "d:\" is refused for its length. Upper case matters to
// ReadWorldFile, which compares letters to find one given twice.
bool ParseLetter(const std::wstring& text, wchar_t* out) {
    std::wstring t = text;
    if (t.size() == 2 && t[1] == L':')
        t.resize(1);
    if (t.size() != 1 || !iswalpha(t[0]))
        return false;
    *out = static_cast<wchar_t>(towupper(t[0]));
    return true;
}

std::wstring Where(const std::wstring& section, const wchar_t* key) {
    return L"[" + section + L"] " + key;
}

// The order of the checks counts: the offset is tested against the sector size, and the letter
// against the plug setting, so the keys they depend on are read before.
bool ReadDisk(const std::wstring& path, const std::wstring& name, DiskEntry* disk, std::wstring* error) {
    CFileIni ini;
    ini.SetFile(path);
    ini.SetSection(name);
    disk->name = name;
    disk->image = CFileIni::Trim(ini.GetString(L"image", L""));
    if (disk->image.empty()) {
        *error = Where(name, L"image") + L" is missing";
        return false;
    }
    // A disk is removable unless its section says otherwise.
    std::wstring removable = CFileIni::Trim(ini.GetString(L"removable", L"1"));
    if (!ParseFlag(removable, &disk->removable)) {
        *error = Where(name, L"removable") + L" is not 0 or 1: " + removable;
        return false;
    }
    uint64_t number = 0;
    std::wstring sector = CFileIni::Trim(ini.GetString(L"sector_size", L"512"));
    // number is used only if ParseNumber succeeded; the size check then lets through just the two
    // sector sizes.
    if (!ParseNumber(sector, &number) || (number != 512 && number != 4096)) {
        *error = Where(name, L"sector_size") + L" is not 512 or 4096: " + sector;
        return false;
    }
    disk->sectorSize = static_cast<uint32_t>(number);
    std::wstring letter = CFileIni::Trim(ini.GetString(L"letter", L""));
    if (!letter.empty() && !ParseLetter(letter, &disk->letter)) {
        *error = Where(name, L"letter") + L" is not a drive letter: " + letter;
        return false;
    }
    // The default of 1 MiB is a whole number of sectors for both sizes: 2048 of 512 bytes or 256
    // of 4096.
    std::wstring offset = CFileIni::Trim(ini.GetString(L"offset", L"1048576"));
    // An offset of 2048 passes with 512-byte sectors, being 4 of them, but fails with 4096-byte
    // ones. The offset is checked even when no letter is given.
    if (!ParseNumber(offset, &disk->offset) || disk->offset % disk->sectorSize != 0) {
        *error = Where(name, L"offset") + L" is not a whole number of sectors: " + offset;
        return false;
    }
    std::wstring plug = CFileIni::Trim(ini.GetString(L"plug", L"now"));
    if (plug != L"now" && plug != L"later") {
        *error = Where(name, L"plug") + L" is not now or later: " + plug;
        return false;
    }
    disk->plugLater = plug == L"later";
    // Letters are assigned while the world is built, when such a disk has no media yet, and
    // plugging it later assigns none.
    if (disk->plugLater && disk->letter != 0) {
        *error = Where(name, L"letter") + L" is given for a disk that is plugged later";
        return false;
    }
    std::wstring real = CFileIni::Trim(ini.GetString(L"real_drives", L"0"));
    if (!ParseFlag(real, &disk->realDrives)) {
        *error = Where(name, L"real_drives") + L" is not 0 or 1: " + real;
        return false;
    }
    disk->friendlyName = CFileIni::Trim(ini.GetString(L"friendly_name", L""));
    return true;
}

}  // namespace

bool ReadWorldFile(const std::wstring& path, WorldDescription* out, std::wstring* error) {
    *out = WorldDescription{};
    // Checked first, so that a wrong path is reported as such and not as a world without disks.
    if (!IsPlainFile(path)) {
        *error = L"no world file " + path;
        return false;
    }
    CFileIni ini;
    ini.SetFile(path);
    ini.SetSection(L"world");
    std::vector<std::wstring> names;
    // Blank items are dropped, so a stray comma in the list does no harm.
    for (const std::wstring& n : ini.GetList(L"disks", L","))
        if (!CFileIni::Trim(n).empty())
            names.push_back(CFileIni::Trim(n));
    if (names.empty()) {
        *error = L"[world] disks names no disk";
        return false;
    }
    std::wstring windows = CFileIni::Trim(ini.GetString(L"windows", L"C"));
    if (!ParseLetter(windows, &out->windowsLetter)) {
        *error = L"[world] windows is not a drive letter: " + windows;
        return false;
    }
    out->plugAfterWindow = CFileIni::Trim(ini.GetString(L"plug_after_window", L""));
    uint64_t delay = 0;
    std::wstring delayText = CFileIni::Trim(ini.GetString(L"plug_delay_ms", L"1000"));
    // The limit is ten minutes, which also keeps the cast to 32 bits below from losing anything.
    if (!ParseNumber(delayText, &delay) || delay > 600000) {
        *error = L"[world] plug_delay_ms is not a number of milliseconds: " + delayText;
        return false;
    }
    out->plugDelayMs = static_cast<uint32_t>(delay);
    std::set<std::wstring> seen;
    std::set<wchar_t> letters;
    for (const std::wstring& name : names) {
        // Names must differ because DiskNumber looks a disk up by name and would only find the
        // first of two.
        if (!seen.insert(name).second) {
            *error = L"[world] disks names " + name + L" twice";
            return false;
        }
        DiskEntry disk;
        // ReadDisk has already set the message.
        if (!ReadDisk(path, name, &disk, error))
            return false;
        // Letters are in upper case by now, so "e" on one disk and "E:" on another clash. Disks
        // without a letter are left out, and there may be several.
        if (disk.letter != 0 && !letters.insert(disk.letter).second) {
            *error = Where(name, L"letter") + L" " + std::wstring(1, disk.letter) + L": is already given";
            return false;
        }
        // Added only after all checks, in the order of the list, which is also the order in which
        // DemoWorld::Start adds them.
        out->disks.push_back(std::move(disk));
    }
    return true;
}

}  // namespace demoworld

/*
 * Gathers facts about the running Windows and its processor from the registry, WMI and disk
 * helpers, and judges processor names by text rules alone. Build number, caption, architecture and
 * board maker pass through a KeptValue, so a usable answer is read once and then served from
 * memory; display version, disk style and BitLocker state are read again on each call. The WMI
 * facts share QueryWmiText, which turns a failed connection or query into an empty text.
 * IsProcessorWin7Capable relies on names as CleanProcessorBrand leaves them, because NumberAfter
 * gathers every digit behind its marker.
 */
#include "BLL/WindowsIdentity.h"

#include <mutex>
#include <stdexcept>

#include "BLL/MachineFacts.h"
#include "Share/CRegistryEx.h"
#include "Share/StringUtil.h"
#include "Utility/Folders.h"
#include "Utility/Processes.h"
#include "disk/VolumeChecks.h"
#include "hwinfo/CHardwareInfoCollector.h"
#include "hwinfo/CWmiQuery.h"

namespace BLLUtil {

namespace {

constexpr wchar_t kCurrentVersionKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// A value kept once a usable one was read; the first readers fill it under
// the lock, so nobody sees a half-written text.
template <class T>
class KeptValue {
public:
    // The lock stays held while `read` runs, so callers arriving meanwhile wait for its answer
    // instead of reading alongside. `read` must not ask the same KeptValue again, since std::mutex
    // is not recursive. If it throws, the kept value stays as it was.
    template <class Read, class Usable>
    T Get(Read read, Usable usable) {
        std::lock_guard<std::mutex> hold(lock_);
        if (usable(value_))
            return value_;
        T fresh = read();
        if (usable(fresh))
            value_ = fresh;
        return fresh;
    }
    void Forget() {
        std::lock_guard<std::mutex> hold(lock_);
        value_ = T{};
    }

private:
    std::mutex lock_;
    T value_{};
};

KeptValue<int64_t> g_build;
KeptValue<std::wstring> g_caption;
KeptValue<std::wstring> g_architecture;
KeptValue<std::wstring> g_baseBoard;

bool NotEmpty(const std::wstring& text) {
    return !text.empty();
}

std::wstring ReadCurrentVersionValue(const std::wstring& name) {
    CRegistryEx key(HKEY_LOCAL_MACHINE, L"", name, true);
    key.Key(kCurrentVersionKey);
    key.SetValueName(name);
    return key.GetSz(L"");
}

// Runs the query on a fresh connection and hands each object to visit.
template <class Visit>
std::wstring QueryWmiText(const wchar_t* query, Visit visit) {
    CWmiQuery wmi;
    if (!ConnectWmiWithRetries(wmi))
        return std::wstring();
    std::wstring result;
    if (!wmi.ExecQuery(query))
        return result;
    for (auto it = wmi.begin(); it != wmi.end(); ++it) {
        if (visit(it, result))
            break;
    }
    return result;
}

// The first row's text of the property.
std::wstring FirstWmiText(const wchar_t* query, const wchar_t* property) {
    // GetString's result doubles as the stop signal: a row where it answers false is passed over
    // and the next one is tried.
    return QueryWmiText(query, [property](const CWmiQuery::Iterator& it, std::wstring& result) {
        return it.GetString(property, result);
    });
}

// The digits of what follows the first occurrence of `marker`, read as a
// signed 32-bit number; false when there are none. Throws std::out_of_range
// when they do not fit.
bool NumberAfter(const std::string& text, const std::string& marker, int32_t& number) {
    size_t at = text.find(marker);
    if (at == std::string::npos)
        return false;
    // Digits are joined across other characters up to the end of the text: "I7-8700 @ 3.20GHZ"
    // read after "-" would give 8700320, so the clock speed has to be cut off beforehand.
    std::string digits;
    for (char c : text.substr(at + marker.size())) {
        if (c >= '0' && c <= '9')
            digits += c;
    }
    if (digits.empty())
        return false;
    // std::stoi throws std::out_of_range for a run that does not fit.
    number = std::stoi(digits);
    return true;
}

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

int SystemDiskStyle() {
    return GetPartitionFromDiskLetter(static_cast<wchar_t>(Utility::GetWindowsDriveLetterW()));
}

}  // namespace

// The next value is tried only when the one before is empty. A text that does not start with a
// number makes std::stoll throw, and the catch turns that, like a failed read, into 0. A
// BuildLabEx of "19041.1.amd64fre" yields 19041.
int64_t BuildNumberFromValues(const std::function<std::wstring(const std::wstring& name)>& read) {
    try {
        std::wstring text = read(L"CurrentBuild");
        if (text.empty())
            text = read(L"CurrentBuildNumber");
        if (text.empty()) {
            std::wstring lab = read(L"BuildLabEx");
            size_t dot = lab.find(L'.');
            if (dot != std::wstring::npos)
                text = lab.substr(0, dot);
        }
        if (text.empty())
            return 0;
        return std::stoll(text);
    } catch (...) {
        return 0;
    }
}

// 0 stands for a failed read and is not kept, so a later call tries the registry again.
int64_t GetCurrentBuildNumber() {
    return g_build.Get([] { return BuildNumberFromValues(&ReadCurrentVersionValue); },
                       [](int64_t build) { return build > 0; });
}

std::wstring GetDisplayVersion() {
    try {
        return ReadCurrentVersionValue(L"DisplayVersion");
    } catch (...) {
        return std::wstring();
    }
}

std::string GetOsArchitectureCode() {
    int bitness = Utility::GetOSBitness();
    if (bitness == 64)
        return "amdx64";
    if (bitness == 32)
        return "x86";
    return std::string();
}

std::wstring GetOsArchitecture() {
    return g_architecture.Get(
        [] { return FirstWmiText(L"SELECT OSArchitecture FROM Win32_OperatingSystem", L"OSArchitecture"); },
        &NotEmpty);
}

std::wstring GetBaseBoardManufacturer() {
    return g_baseBoard.Get(
        [] { return FirstWmiText(L"SELECT Manufacturer FROM Win32_BaseBoard", L"Manufacturer"); }, &NotEmpty);
}

std::wstring GetOsCaption() {
    return g_caption.Get(
        [] {
            return QueryWmiText(L"SELECT Caption FROM Win32_OperatingSystem",
                                [](const CWmiQuery::Iterator& it, std::wstring& result) {
                                    std::wstring caption;
                                    if (it.GetString(L"Caption", caption))
                                        result = ReplaceFirst(caption, L"Microsoft", L"");
                                    return false;  // the last caption wins
                                });
        },
        &NotEmpty);
}

// Each value is emptied under its own lock, not all at once, so a reader on another thread may
// refill one before the rest are cleared.
void ForgetKeptWindowsFacts() {
    g_build.Forget();
    g_caption.Forget();
    g_architecture.Forget();
    g_baseBoard.Forget();
}

std::wstring GetOsDescription() {
    return GetOsCaption() + L" " + GetDisplayVersion() + L" " + GetOsArchitecture();
}

bool IsSystemDriveBitLocker() {
    std::wstring root = Utility::GetSystemDriveRoot();
    if (root.empty())
        return false;
    // Only the drive letter of the root is used: "C:\" becomes "\\?\C:", without a trailing
    // backslash.
    std::wstring volume = L"\\\\?\\";
    volume += root[0];
    volume += L':';
    return disk::IsBitLockerVolume(volume.c_str()) == disk::kBitLockerEncrypted;
}

// Code 0 is MBR and 1 is GPT; every other answer of the partition query shows as RAW.
std::wstring GetSystemDiskStyleText() {
    switch (SystemDiskStyle()) {
        case 0:
            return L"MBR";
        case 1:
            return L"GPT";
        default:
            return L"RAW";
    }
}

bool IsSystemDiskGpt() {
    return SystemDiskStyle() == 1;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    // An empty pattern matches at every position, so the loop below would never end.
    if (from.empty())
        return;
    size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        // Going on behind the inserted text keeps a `to` that contains `from` from being replaced
        // without end. It also means one pass only halves a run: four spaces become two.
        at += to.size();
    }
}

std::string CleanProcessorBrand(std::string brand) {
    // Order matters where one entry ends another: "16-Core Processor" must go before "6-Core
    // Processor", which would otherwise leave a stray "1". Matching is case-sensitive, hence both
    // "(TM)" and "(tm)".
    static const char* const kNoise[] = {"(R)",
                                         "(TM)",
                                         "(tm)",
                                         "CPU",
                                         "Dual-Core Processor",
                                         "Triple-Core Processor",
                                         "Quad-Core Processor",
                                         "Six-Core Processor",
                                         "Eight-Core Processor",
                                         "64-Core Processor",
                                         "32-Core Processor",
                                         "24-Core Processor",
                                         "16-Core Processor",
                                         "12-Core Processor",
                                         "8-Core Processor",
                                         "6-Core Processor"};
    for (const char* noise : kNoise)
        ReplaceAll(brand, noise, "");
    // Each pass halves a run of spaces, rounding up (5, 3, 2, 1), so ten passes bring runs of up
    // to 1024 down to one.
    for (int i = 0; i < 10; ++i)
        ReplaceAll(brand, "  ", " ");
    // Cuts the clock speed: "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz" ends as "Intel Core i7-8700"
    // once trimmed.
    size_t at = brand.rfind('@');
    if (at != std::string::npos)
        brand.erase(at);
    return TrimA(brand);
}

std::string GetProcessorDisplayName() {
    std::string brand;
    if (!machine_facts::Facts().ProcessorBrand(brand))
        return "Unknown";
    return CleanProcessorBrand(brand);
}

bool IsProcessorWin7Capable(const std::string& displayName) {
    const std::string name = Upper(displayName);
    int32_t number = 0;
    const bool intelWord = Contains(name, "INTEL") || Contains(name, "PENTIUM") ||
                           Contains(name, "CELERON") || Contains(name, "XEON");
    if (!intelWord) {
        // A name with neither an Intel word nor "AMD" counts as capable, so the "Unknown" of
        // GetProcessorDisplayName passes.
        if (!Contains(name, "AMD"))
            return true;
        if (!Contains(name, "RYZEN")) {
            // One of these anywhere in the name is enough; an AMD name with none of them and no
            // "RYZEN" is refused.
            for (const char* family : {"FX", "A4", "A6", "A8", "A10", "A12", "ATHLON"}) {
                if (Contains(name, family))
                    return true;
            }
            return false;
        }
        size_t from = name.find("RYZEN") + 6;
        for (size_t i = from; i < name.size(); ++i) {
            if (name[i] >= '0' && name[i] <= '9')
                return name[i] == '1';
        }
        return false;
    }
    // The model number is looked for behind the hyphen. A name such as "INTEL CORE I7 920" has
    // none and drops through to the `return true` further down.
    if (Contains(name, "CORE I") && Contains(name, "-")) {
        if (!NumberAfter(name, "-", number))
            return true;
        // Fewer than three digits say nothing about the generation.
        size_t at = name.find('-');
        size_t digits = 0;
        for (char c : name.substr(at + 1)) {
            if (c >= '0' && c <= '9')
                ++digits;
        }
        if (digits < 3)
            return true;
        // The thousands serve as the generation: 6700 gives 6 and passes, while 8700 gives 8 and
        // 10400 gives 10, which do not.
        return number / 1000 <= 6;
    }
    if (!Contains(name, "XEON")) {
        const bool pentiumOrCeleron = Contains(name, "PENTIUM") || Contains(name, "CELERON");
        if (pentiumOrCeleron && Contains(name, "G")) {
            // The first "G" may be the one in "GOLD"; "PENTIUM GOLD G5400" still gives 5400, as
            // letters are skipped.
            if (!NumberAfter(name, "G", number))
                return true;
            // Refused although below the 4900 limit, both ends included: G4400 passes, G4560 and
            // G4900 do not.
            if (number >= 4560 && number <= 4620)
                return false;
            return number < 4900;
        }
        // Both family words contain an "N" themselves, so every Pentium or Celeron without a "G"
        // lands here, whatever its model letter: "INTEL CELERON J4105" gives 4105 and is refused.
        if (pentiumOrCeleron && Contains(name, "N")) {
            if (!NumberAfter(name, "N", number))
                return true;
            return number < 3000;
        }
        return true;
    }
    // Xeons are judged by this mark alone: "XEON E3-1230 V6" is refused, "XEON E3-1230 V5" passes.
    return !Contains(name, "V6");
}

}  // namespace BLLUtil

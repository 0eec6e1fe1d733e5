#pragma once
// What the bcdedit stand-in must receive for the one-time WinPE boot entry's
// command lines on a BIOS PC (the system store, Windows on C:, the files
// boot.sdi and QMWinPE.wim), written out rather than split from the lines the
// program builds, so that a wrongly quoted line shows.
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ToolRuns.h"

namespace onlinetest {

// The twelve runs, in order, for the ramdisk entry `ramdisk` and the loader `loader`.
inline std::vector<testsupport::ToolRun> BiosBootEntryRuns(const std::wstring& ramdisk,
                                                           const std::wstring& loader) {
    const std::wstring pe = L"ramdisk=[C:]\\$$QMVelmoraReNewPE$$\\QMWinPE.wim," + ramdisk;
    return {
        {L"bcdedit", L"/delete", ramdisk, L"/f"},
        {L"bcdedit", L"/create", ramdisk, L"/d", L"Qamor PE Online Install Mode", L"/device"},
        {L"bcdedit", L"/set", ramdisk, L"ramdisksdidevice", L"partition=C:"},
        {L"bcdedit", L"/set", ramdisk, L"ramdisksdipath", L"\\$$QMVelmoraReNewPE$$\\boot.sdi"},
        {L"bcdedit", L"/create", loader, L"/d", L"Qamor Windows PE", L"/application", L"osloader"},
        {L"bcdedit", L"/set", loader, L"device", pe},
        {L"bcdedit", L"/set", loader, L"osdevice", pe},
        {L"bcdedit", L"/set", loader, L"systemroot", L"\\windows"},
        {L"bcdedit", L"/set", loader, L"detecthal", L"Yes"},
        {L"bcdedit", L"/set", loader, L"winpe", L"Yes"},
        {L"bcdedit", L"/set", loader, L"ems", L"No"},
        {L"bcdedit", L"/bootsequence", loader},
    };
}

// The run that takes an entry of the system store out again.
inline testsupport::ToolRun DeleteEntryRun(const std::wstring& id) {
    return {L"bcdedit", L"/delete", id, L"/f"};
}

// The run that takes an entry of the system store out of the one-time boot sequence.
inline testsupport::ToolRun SequenceRemoveRun(const std::wstring& id) {
    return {L"bcdedit", L"/bootsequence", id, L"/remove"};
}

// The stand-in store's text as what the PC boots by: its entries and the
// values they hold, without comments and without a list that was emptied
// (the one-time boot sequence whose entry was deleted again).
inline std::string BootFacts(const std::string& storeText) {
    std::istringstream in(storeText);
    std::string facts, line;
    while (std::getline(in, line)) {
        if (line.empty() || line.front() == '#' || line.back() == '=')
            continue;
        facts += line + "\n";
    }
    return facts;
}

}  // namespace onlinetest

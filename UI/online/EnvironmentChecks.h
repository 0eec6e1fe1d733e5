#pragma once
// Two sets of named yes/no checks of the PC that an environment test can ask
// before a reinstall. They are twins: the same checks with the same log texts;
// SystemEnvironmentChecker has two more (recovery-environment tool present,
// recovery environment enabled). Each check is stateless, takes nothing and
// may run on any thread; checkNetworkAvailable blocks for up to its time-out.
// Checks that only log and answer false stand where this build has no test.
// Nothing in the program calls either set (the flows' checks are their own): kept as a named interface.
#include <string>

class EnvTestHelper {
public:
    static bool checkSysDriverIsBitLocker();
    static bool checkNetworkAvailable();
    static bool checkCompatMode();
    static bool checkRemovableDrivesExist();
    static bool checkDiskPartitionAvailable();
    static bool checkIsAdmin();
    static bool checkIsWin10OrLater();
};

class SystemEnvironmentChecker {
public:
    static bool checkSysDriverIsBitLocker();
    static bool checkNetworkAvailable();
    static bool checkCompatMode();
    static bool checkRemovableDrivesExist();
    static bool checkDiskPartitionAvailable();
    static bool checkReagentcExists();
    static bool checkWinreIsEnabled();
    static bool checkIsAdmin();
    static bool checkIsWin10OrLater();
};

#pragma once
// The making page of the USB boot-disk flow (work page 2).
#include <atomic>

#include "platform/soui/SEventMap.h"
#include "platform/soui/SMsgMap.h"

class IPartHost;

class UDiskRenewStartRenewHandler {
public:
    UDiskRenewStartRenewHandler() = default;
    virtual ~UDiskRenewStartRenewHandler() = default;
    UDiskRenewStartRenewHandler(const UDiskRenewStartRenewHandler&) = delete;
    UDiskRenewStartRenewHandler& operator=(const UDiskRenewStartRenewHandler&) = delete;

    void Init(IPartHost* host) { host_ = host; }
    // True once the making task has ended.
    bool IsTaskFinished() const { return taskFinished_.load(); }
    // Set by the making task when it ends (and cleared when a new one starts).
    void SetTaskFinished(bool finished) { taskFinished_.store(finished); }

    BEGIN_MSG_MAP_EX(UDiskRenewStartRenewHandler)
    END_MSG_MAP()

    EVENT_MAP_BEGIN_NO_OVERRIDE()
    EVENT_MAP_END()

private:
    IPartHost* host_ = nullptr;
    std::atomic<bool> taskFinished_{false};
};

#pragma once
// The making page of the USB boot-disk flow (work page 2).
#include <atomic>

#include "UI/udisk/UDiskPageEvents.h"
#include "platform/soui/SMsgMap.h"

class IPartHost;
class UDiskRenewHandler;

class UDiskRenewStartRenewHandler {
public:
    explicit UDiskRenewStartRenewHandler(UDiskRenewHandler* container) : container_(container) {}
    virtual ~UDiskRenewStartRenewHandler() = default;
    UDiskRenewStartRenewHandler(const UDiskRenewStartRenewHandler&) = delete;
    UDiskRenewStartRenewHandler& operator=(const UDiskRenewStartRenewHandler&) = delete;

    void InitPage(IPartHost* host) { host_ = host; }
    virtual BOOL HandleEvent(SOUI::EventArgs*) { return FALSE; }
    // True once the making task has ended.
    bool IsTaskFinished() const { return taskFinished_.load(); }
    // Set by the making task when it ends (and cleared when a new one starts).
    void SetTaskFinished(bool finished) { taskFinished_.store(finished); }

    BEGIN_MSG_MAP_EX(UDiskRenewStartRenewHandler)
    END_MSG_MAP()

private:
    UDiskRenewHandler* container_;
    IPartHost* host_ = nullptr;
    std::atomic<bool> taskFinished_{false};
};

#include "uikit/CopyDataRecord.h"

#include <cstring>

#include "Share/CopyData.h"
#include "log/QMLog.h"

bool ReadCopyDataRecord(const COPYDATASTRUCT* cds, CopyDataRecord& record, std::wstring& text) {
    text.clear();
    if (!cds || cds->cbData != static_cast<DWORD>(kHandOverRecordSize) || !cds->lpData)
        return false;
    std::memcpy(&record, cds->lpData, sizeof(record));
    if (record.value == 0)
        return true;
    // A message sent by this thread is handled inside the sender's own call
    // (no inter-thread send is in progress).
    bool fromThisThread = (::InSendMessageEx(nullptr) & ISMEX_SEND) == 0;
    if (!fromThisThread && !IsCopyDataTextInFlight(record.value)) {
        QMLOG_WARN(L"copy-data record {} dropped: its text address is not one of this process",
                   record.command);
        return false;
    }
    text = reinterpret_cast<const wchar_t*>(static_cast<uintptr_t>(record.value));
    return true;
}

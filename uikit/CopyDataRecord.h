#pragma once
// The 536-byte WM_COPYDATA payload between the program's windows (dwData 0,
// cbData 536): an id at offset 0 and, at offset 528, the address of a wide
// text that is valid only inside the sending process. It is the record one
// instance hands another (HandOverRecord); this is its one reader.
#include <string>

#include "Share/HandOverRecord.h"
#include "Share/WinApi.h"

using CopyDataRecord = HandOverRecord;

enum CopyDataId : int32_t {
    kCopyDataCaptionScript = 20000,  // script for the caption's open web-page dialog
    kCopyDataAdScript = 20002,       // script for the bottom bar's ad view
    kCopyDataDeskCoupon = 20004,     // a second instance asks for the desktop coupon
};

// Reads a record received as WM_COPYDATA (call it while handling the message).
// False for any other size. A record with a text address is taken only when
// the address is a text this process's own sender has in flight
// (SendCopyDataText) or when the record was sent from this very thread; any
// other such record is dropped with a log line. text gets the text (empty
// when the record has none).
bool ReadCopyDataRecord(const COPYDATASTRUCT* cds, CopyDataRecord& record, std::wstring& text);

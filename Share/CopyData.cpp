#include "Share/CopyData.h"

bool SendCopyDataBlock(const void* data, int32_t size, HWND target, WPARAM wParam) {
    if (!target)
        return false;
    COPYDATASTRUCT cds{};
    cds.dwData = 0;
    cds.cbData = static_cast<DWORD>(size);
    cds.lpData = const_cast<void*>(data);
    return ::SendMessageW(target, WM_COPYDATA, wParam, reinterpret_cast<LPARAM>(&cds)) != 0;
}

bool SendCopyData(const HandOverRecord* record, HWND target, WPARAM wParam) {
    return SendCopyDataBlock(record, kHandOverRecordSize, target, wParam);
}

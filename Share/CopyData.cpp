/*
 * Sends byte blocks by WM_COPYDATA and keeps a process-wide list of the text addresses being sent.
 * SendCopyDataText registers an address around its blocking send, and IsCopyDataTextInFlight looks
 * it up under the same lock.
 */
#include "Share/CopyData.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {
struct InFlight {
    std::mutex lock;
    std::vector<uint64_t> addresses;  // one entry per running send (nested sends repeat it)
};
InFlight& Texts() {
    static InFlight texts;
    return texts;
}
}  // namespace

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

bool SendCopyDataText(HandOverRecord* record, const wchar_t* text, HWND target, WPARAM wParam) {
    // A null text gives the value 0 and is not registered.
    const uint64_t address = reinterpret_cast<uintptr_t>(text);
    record->value = address;
    InFlight& t = Texts();
    if (address) {
        std::lock_guard<std::mutex> guard(t.lock);
        t.addresses.push_back(address);
    }
    // Sent without holding the lock: a receiver that checks the address or sends again would
    // otherwise deadlock.
    bool ok = SendCopyData(record, target, wParam);
    if (address) {
        std::lock_guard<std::mutex> guard(t.lock);
        // Removes one entry only. If a nested send added the same address, two entries exist and
        // the outer one stays registered after the inner send returns.
        auto it = std::find(t.addresses.begin(), t.addresses.end(), address);
        if (it != t.addresses.end())
            t.addresses.erase(it);
    }
    return ok;
}

bool IsCopyDataTextInFlight(uint64_t address) {
    if (!address)
        return false;
    InFlight& t = Texts();
    std::lock_guard<std::mutex> guard(t.lock);
    return std::find(t.addresses.begin(), t.addresses.end(), address) != t.addresses.end();
}

// The copy-data record's one reader: other sizes are ignored, records
// without text are taken, a text address is trusted only when this
// process's sender has it in flight or the record comes from this thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "Share/CopyData.h"
#include "tests/uikit/TestWindows.h"
#include "uikit/CopyDataRecord.h"

namespace {

static_assert(sizeof(CopyDataRecord) == 536);
static_assert(offsetof(CopyDataRecord, command) == 0);
static_assert(offsetof(CopyDataRecord, value) == 528);

struct Seen {
    bool ok = false;
    int32_t id = 0;
    std::wstring text;
};
std::vector<Seen> g_seen;

LRESULT CALLBACK ReceiverProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_COPYDATA) {
        Seen s;
        CopyDataRecord rec;
        s.ok = ReadCopyDataRecord(reinterpret_cast<const COPYDATASTRUCT*>(l), rec, s.text);
        s.id = s.ok ? rec.command : 0;
        g_seen.push_back(s);
        return 1;
    }
    return ::DefWindowProcW(h, m, w, l);
}

HWND Receiver() {
    static HWND h = uikittest::MakeMessageWindow(L"UiKitCopyDataReceiver", ReceiverProc);
    return h;
}

// Sends from a worker thread; the UI thread pumps until the send is handled.
template <class F>
void FromWorker(F send) {
    std::atomic<bool> done{false};
    std::thread t([&] {
        send();
        done = true;
        ::PostMessageW(Receiver(), WM_NULL, 0, 0);
    });
    MSG m;
    while (!done && ::GetMessageW(&m, nullptr, 0, 0))
        ::DispatchMessageW(&m);
    t.join();
}

TEST(CopyDataRecord, ReaderTable) {
    HWND recv = Receiver();
    ASSERT_NE(recv, nullptr);
    g_seen.clear();
    const wchar_t script[] = L"adStatus('shown')";
    std::wstring foreign = L"text of someone else";

    // A record of another size is ignored.
    char small[100] = {};
    FromWorker([&] { SendCopyDataBlock(small, sizeof(small), recv, 0); });
    // A record without text (a second instance asking for the coupon).
    CopyDataRecord coupon;
    coupon.command = kCopyDataDeskCoupon;
    FromWorker([&] { SendCopyData(&coupon, recv, 0); });
    // A text this process's sender has in flight.
    CopyDataRecord ad;
    ad.command = kCopyDataAdScript;
    FromWorker([&] { SendCopyDataText(&ad, script, recv, 0); });
    // An address this process's sender never registered, from another thread:
    // it may come from another process, so it is dropped.
    CopyDataRecord forged;
    forged.command = kCopyDataCaptionScript;
    forged.value = reinterpret_cast<uintptr_t>(foreign.c_str());
    FromWorker([&] { SendCopyData(&forged, recv, 12345); });
    // The same record sent from the receiving thread itself is trusted.
    SendCopyData(&forged, recv, 0);

    ASSERT_EQ(g_seen.size(), 5u);
    EXPECT_FALSE(g_seen[0].ok);
    EXPECT_TRUE(g_seen[1].ok);
    EXPECT_EQ(g_seen[1].id, 20004);
    EXPECT_TRUE(g_seen[1].text.empty());
    EXPECT_TRUE(g_seen[2].ok);
    EXPECT_EQ(g_seen[2].id, 20002);
    EXPECT_EQ(g_seen[2].text, script);
    EXPECT_FALSE(g_seen[3].ok);
    EXPECT_TRUE(g_seen[4].ok);
    EXPECT_EQ(g_seen[4].text, foreign);
    // Once the send returned, the address is no longer in flight.
    EXPECT_FALSE(IsCopyDataTextInFlight(reinterpret_cast<uintptr_t>(script)));
    EXPECT_EQ(ad.value, reinterpret_cast<uintptr_t>(script));
}

}  // namespace

/*
 * Exercises the WM_COPYDATA senders against a real window. The fixture registers a window class,
 * creates a window that is never shown and stores the address of its record in the window's user
 * data. ReceiverProc copies each WM_COPYDATA message into that record and replies with the answer
 * the test has chosen. A window's messages are handled on the thread that created it, so the
 * cross-thread test must pump messages while its sender waits.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "Share/CopyData.h"
#include "tests/support/TestSupport.h"

namespace {

struct Received {
    int count = 0;
    WPARAM wParam = 0;
    // Starts at 1 so that the 0 expected later shows that the handler really stored it.
    ULONG_PTR dwData = 1;
    std::vector<unsigned char> bytes;
    LRESULT answer = TRUE;
};

LRESULT CALLBACK ReceiverProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COPYDATA) {
        // SetUp stores this pointer only after the window exists, so messages that arrive during
        // creation must go to DefWindowProcW.
        auto* r = reinterpret_cast<Received*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
        ++r->count;
        r->wParam = wp;
        r->dwData = cds->dwData;
        const auto* p = static_cast<const unsigned char*>(cds->lpData);
        // The sender's block is only valid while the message is being handled, so the bytes are
        // copied.
        r->bytes.assign(p, p + cds->cbData);
        return r->answer;
    }
    return ::DefWindowProcW(hwnd, msg, wp, lp);
}

class CopyDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        className = testsupport::UniqueName(L"CopyDataRecv");
        WNDCLASSW wc{};
        wc.lpfnWndProc = ReceiverProc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = className.c_str();
        ASSERT_NE(::RegisterClassW(&wc), 0);
        hwnd = ::CreateWindowW(className.c_str(), L"recv", 0, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance,
                               nullptr);
        ASSERT_NE(hwnd, nullptr);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&received));
    }
    void TearDown() override {
        ::DestroyWindow(hwnd);
        ::UnregisterClassW(className.c_str(), ::GetModuleHandleW(nullptr));
    }
    std::wstring className;
    HWND hwnd = nullptr;
    Received received;
};

}  // namespace

TEST_F(CopyDataTest, RecordArrivesWholeFromAnotherThread) {
    HandOverRecord rec;
    rec.command = kHandOverScriptCall;
    std::wcscpy(rec.text, L"调用");
    rec.value = 0x1122334455667788ull;
    std::atomic<bool> done{false};
    bool ok = false;
    std::thread sender([&] {
        ok = SendCopyData(&rec, hwnd, 7);
        done = true;
    });
    MSG msg;
    // Joining without pumping would deadlock, because the sender waits for this thread to handle
    // its message. PeekMessageW also delivers sent messages. The 10 ms limit lets the loop notice
    // done, which is set without posting a message.
    while (!done) {
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            ::DispatchMessageW(&msg);
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    sender.join();
    EXPECT_TRUE(ok);
    ASSERT_EQ(received.count, 1);
    EXPECT_EQ(received.wParam, 7u);
    EXPECT_EQ(received.dwData, 0u);
    ASSERT_EQ(received.bytes.size(), 536u);
    EXPECT_EQ(std::memcmp(received.bytes.data(), &rec, 536), 0);
    // Little-endian layout: command, text at 4, value at 528.
    EXPECT_EQ(received.bytes[0] | received.bytes[1] << 8, 20002);
    // The code unit 0x8C03 is stored as 03 8C, so 0x03 | 0x8C << 8 restores it.
    EXPECT_EQ(received.bytes[4] | received.bytes[5] << 8, 0x8C03);  // 调
    EXPECT_EQ(received.bytes[528], 0x88);
    EXPECT_EQ(received.bytes[535], 0x11);
}

TEST_F(CopyDataTest, ResultIsTheReceiversAnswer) {
    const char block[3] = {'a', 'b', 'c'};
    EXPECT_TRUE(SendCopyDataBlock(block, 3, hwnd, 0));
    EXPECT_EQ(received.bytes, (std::vector<unsigned char>{'a', 'b', 'c'}));
    received.answer = FALSE;
    EXPECT_FALSE(SendCopyDataBlock(block, 3, hwnd, 0));
    EXPECT_EQ(received.count, 2);
}

TEST(CopyData, NullWindowSendsNothing) {
    HandOverRecord rec;
    EXPECT_FALSE(SendCopyData(&rec, nullptr, 0));
    EXPECT_FALSE(SendCopyDataBlock("x", 1, nullptr, 0));
}

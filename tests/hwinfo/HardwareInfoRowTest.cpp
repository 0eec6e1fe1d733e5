// The dialog's cards built from collected records.
#include <gtest/gtest.h>

#include <thread>

#include "hwinfo/HardwareInfoRow.h"
#include "tests/hwinfo/WmiFake.h"

namespace {

// A machine with every record filled and figures picked so that each card's rounding and joining
// can be checked by hand. The edge test starts from the same records and overwrites only the
// fields it needs.
HardwareInfoRecords FullMachine() {
    HardwareInfoRecords r;
    r.os = {L"Microsoft Windows 10 专业版", L"19045", L"64 位"};
    r.baseBoard = {L"ASUSTeK", L"PRIME B450M"};
    r.bios = {L"3203", L"2019-05-14 00:00:00"};
    r.computer = {L"LENOVO", L"20XW", L"笔记本"};
    r.processor = {L"AMD Ryzen 5 3600", 3600, 6};
    r.memory = {8ull << 30, 4ull << 30};
    // 4294967296 bytes are 4096 MB. The second adapter is there to show that only the first
    // graphics record becomes a card.
    r.gpus = {{L"Radeon RX 580", 4294967296ull}, {L"Second", 1}};
    // 2.5 billion bit/s must read as 2 Gbps, since the fraction is dropped and not rounded.
    r.adapters = {{L"以太网", L"00:11:22:33:44:55", 2500000000ull}};
    // 500107862016 / 2^30 gives 465.76. The first disk has no label, so its card falls back to
    // 本地磁盘, while the second shows its own label.
    r.disks = {{L"C:", L"", 500107862016ull, L"NTFS"}, {L"D:", L"Data", 1099511627776ull, L"NTFS"}};
    return r;
}

// The card table gives nine cards before the disks, so two disks make eleven.
TEST(HardwareInfoRows, ElevenCardsForTwoDisks) {
    std::vector<HardwareInfoRow> rows = BuildHardwareInfoRows(FullMachine());
    ASSERT_EQ(rows.size(), 11u);
    // The order is that of the dialog and not ascending: type 7 leads. Both disks share type 10
    // and are told apart by their index, which counts from 0 while the titles count from 1.
    const int32_t types[] = {7, 1, 2, 3, 4, 5, 6, 8, 9, 10, 10};
    for (size_t i = 0; i < 11; ++i)
        EXPECT_EQ(rows[i].type, types[i]) << i;
    EXPECT_EQ(rows[0].value, L"Microsoft Windows 10 专业版\nBuild 19045 64 位");
    EXPECT_EQ(rows[0].skin, L"skin_hardware_info_icon_system");
    EXPECT_EQ(rows[1].value, L"ASUSTeK PRIME B450M");
    EXPECT_EQ(rows[2].title, L"BIOS日期");
    EXPECT_EQ(rows[3].value, L"LENOVO 20XW 笔记本");
    EXPECT_EQ(rows[4].value, L"AMD Ryzen 5 3600 @ 3600 MHz [6核]");
    EXPECT_EQ(rows[5].value, L"3203");
    EXPECT_EQ(rows[6].value, L"12 GB");
    EXPECT_EQ(rows[7].value, L"Radeon RX 580\n(4096 MB)");
    EXPECT_EQ(rows[8].value, L"以太网\n[00:11:22:33:44:55]\n2 Gbps");
    EXPECT_EQ(rows[9].title, L"硬盘1");
    EXPECT_EQ(rows[9].value, L"C: [本地磁盘]\n465.76GB (NTFS)");
    EXPECT_EQ(rows[9].index, 0);
    EXPECT_EQ(rows[10].title, L"硬盘2");
    EXPECT_EQ(rows[10].value, L"D: [Data]\n1024.00GB (NTFS)");
    EXPECT_EQ(rows[10].index, 1);
}

TEST(HardwareInfoRows, EdgesOfTheFigures) {
    HardwareInfoRecords r = FullMachine();
    r.memory = {6ull << 30, 1ull << 29};  // 6.5 GiB
    r.gpus = {{L"Basic", 0}};
    r.adapters = {{L"WLAN", L"AA", 100000000ull}};  // 100 Mbit/s reads 0 Gbps
    r.disks.clear();
    std::vector<HardwareInfoRow> rows = BuildHardwareInfoRows(r);
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[6].value, L"6 GB");
    EXPECT_EQ(rows[7].value, L"Basic\n(0 MB)");
    EXPECT_EQ(rows[8].value, L"WLAN\n[AA]\n0 Gbps");

    // Nothing collected: seven cards with empty parts, no graphics or network card.
    rows = BuildHardwareInfoRows(HardwareInfoRecords{});
    // The nine fixed cards less graphics and network leave seven.
    ASSERT_EQ(rows.size(), 7u);
    // The space that joins maker and product stays even when both are empty.
    EXPECT_EQ(rows[1].value, L" ");
    EXPECT_EQ(rows[4].value, L" @ 0 MHz [0核]");
    EXPECT_EQ(rows[6].value, L"0 GB");
}

TEST(HardwareInfoRows, VersionLineAndDots) {
    EXPECT_EQ(SystemVersionText({L"Microsoft Windows 10 Pro", L"19045", L"64-bit"}),
              L"系统版本：Microsoft Windows 10 Pro Build 19045 64-bit");
    // The string is both the state and the result, so it must be carried from call to call. After
    // three dots the next call starts again at one, never at none.
    std::wstring dots;
    std::vector<std::wstring> seen;
    for (int i = 0; i < 7; ++i) {
        NextLoadingDots(dots);
        seen.push_back(dots);
        EXPECT_LE(dots.size(), 3u);
    }
    EXPECT_EQ(seen, (std::vector<std::wstring>{L".", L"..", L"...", L".", L"..", L"...", L"."}));
}

TEST(HardwareInfoRows, CollectionOverWineReadsTheProcessor) {
    // An ASSERT that fails inside the lambda leaves only the lambda. The join then still runs, so
    // the thread has ended before the test does.
    std::thread([] {
        HardwareInfoRecords r;
        ASSERT_TRUE(CollectHardwareRecords(r));
        EXPECT_FALSE(r.processor.Name.empty());
        EXPECT_FALSE(r.os.Caption.empty());
        EXPECT_GE(BuildHardwareInfoRows(r).size(), 7u);
    }).join();
}

}  // namespace

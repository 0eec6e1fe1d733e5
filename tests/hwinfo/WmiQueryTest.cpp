// The WMI query class against Wine's own WMI and against recorded rows.
#include <gtest/gtest.h>

#include <thread>

#include "hwinfo/CWmiQuery.h"
#include "tests/hwinfo/WmiFake.h"

namespace {

// COM initialisation belongs to a thread, so the body runs on a new thread where nothing has
// initialised COM before Connect. A failing ASSERT only returns from the lambda, and the join
// below still happens.
TEST(WmiQuerySmoke, ReadsProcessorAndOperatingSystemFromWine) {
    std::thread([] {
        CWmiQuery query;
        ASSERT_TRUE(query.Connect());
        EXPECT_TRUE(query.IsConnected());
        EXPECT_TRUE(query.Connect());  // already connected

        ASSERT_TRUE(query.ExecQuery(L"SELECT Name, MaxClockSpeed, NumberOfCores FROM Win32_Processor"));
        auto it = query.begin();
        ASSERT_NE(it, query.end());
        std::wstring name;
        uint32_t cores = 0;
        EXPECT_TRUE(it.GetString(L"Name", name));
        EXPECT_FALSE(name.empty());
        EXPECT_TRUE(it.GetUInt32(L"NumberOfCores", cores));
        EXPECT_GE(cores, 1u);

        ASSERT_TRUE(query.ExecQuery(L"SELECT Caption, BuildNumber FROM Win32_OperatingSystem"));
        // The iterator is taken again after the second ExecQuery, because the earlier one belongs
        // to the processor rows.
        it = query.begin();
        ASSERT_NE(it, query.end());
        std::wstring caption;
        EXPECT_TRUE(it.GetString(L"Caption", caption));
        EXPECT_NE(caption.find(L"Windows"), std::wstring::npos)
            << std::string(caption.begin(), caption.end());
        // The operating system class has one row, so a single step must reach the end.
        ++it;
        EXPECT_EQ(it, query.end());
    }).join();
}

TEST(WmiQuerySmoke, AThreadInASingleThreadedApartmentStillConnects) {
    std::thread([] {
        // S_OK, not S_FALSE, shows that this is the thread's first initialisation, so Connect
        // really meets a single-threaded apartment.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        {
            // The inner block destroys the query before CoUninitialize runs, since COM objects
            // must be released while their apartment still exists.
            CWmiQuery query;
            EXPECT_TRUE(query.Connect());
        }
        // The query left COM alone: this balances the thread's own initialisation.
        CoUninitialize();
    }).join();
}

TEST(WmiQuery, NotConnectedRefusesQueriesAndBeginsAtEnd) {
    CWmiQuery query;
    EXPECT_FALSE(query.IsConnected());
    EXPECT_FALSE(query.ExecQuery(L"select Name from Win32_BIOS"));
    // With no result set the two iterators compare equal, so a loop over an unconnected query runs
    // zero times.
    EXPECT_EQ(query.begin(), query.end());
}

class WmiFakeTest : public ::testing::Test {
protected:
    // The join comes before the return, so the body may capture the test's locals by reference,
    // and the test may read what the fake recorded without a lock.
    void RunOnWorker(const std::function<void()>& body) { std::thread(body).join(); }
    wmifake::Connector fake;
};

TEST_F(WmiFakeTest, BackslashesAreDoubledOnTheWay) {
    // In memory this key holds two backslashes, while the query text given to ExecQuery below
    // holds one. The fake finds the table only if the class has doubled it.
    fake.machine.tables[L"select A from T where P like 'PCI\\\\%'"] = {{{L"A", wmifake::Text(L"x")}}};
    fake.machine.tables[L"select A from T"] = {};
    RunOnWorker([&] {
        CWmiQuery query;
        ASSERT_TRUE(query.Connect());
        EXPECT_TRUE(query.ExecQuery(L"select A from T where P like 'PCI\\%'"));
        EXPECT_NE(query.begin(), query.end());
        EXPECT_TRUE(query.ExecQuery(L"select A from T"));
        EXPECT_EQ(query.begin(), query.end());  // no rows
        // A failing query keeps the earlier result set.
        EXPECT_FALSE(query.ExecQuery(L"select Missing from Nowhere"));
    });
    // Three, because the failing query reached the fake as well.
    ASSERT_EQ(fake.machine.queries.size(), 3u);
    EXPECT_EQ(fake.machine.queries[0], L"select A from T where P like 'PCI\\\\%'");
    EXPECT_EQ(fake.machine.queries[1], L"select A from T");
}

TEST_F(WmiFakeTest, GettersConvertByTheTable) {
    // One row with a column for each conversion case. The text "q" is just the table's key, not a
    // real query.
    fake.machine.tables[L"q"] = {{
        {L"u2", wmifake::UI2(65535)},
        {L"i4", wmifake::I4(-2)},
        {L"null", wmifake::Null()},
        {L"text", wmifake::Text(L"")},
        {L"u8", wmifake::UI8(5000000000ull)},
        {L"u8text", wmifake::Text(L"5000000000")},
        {L"r8", wmifake::R8(2.5)},
        {L"empty", wmifake::IntArray({})},
        {L"list", wmifake::IntArray({10, 3})},
        {L"shorts", wmifake::Array<int16_t>(VT_I2, {-1, 7})},
        {L"texts", wmifake::Array<BSTR>(VT_BSTR, {SysAllocString(L"a"), SysAllocString(L"b")})},
    }};
    RunOnWorker([&] {
        CWmiQuery query;
        ASSERT_TRUE(query.Connect());
        ASSERT_TRUE(query.ExecQuery(L"q"));
        auto it = query.begin();
        ASSERT_NE(it, query.end());

        uint32_t u32 = 7;
        int32_t i32 = 7;
        EXPECT_TRUE(it.GetUInt32(L"u2", u32));
        EXPECT_EQ(u32, 65535u);
        // The 16 bits 0xFFFF are taken as signed here and give -1, while the unsigned getter above
        // gives 65535 for the same column.
        EXPECT_TRUE(it.GetInt32(L"u2", i32));
        EXPECT_EQ(i32, -1);
        // A negative value is not refused: -2 keeps its 32 bits and comes out as 0xFFFFFFFE.
        EXPECT_TRUE(it.GetUInt32(L"i4", u32));
        EXPECT_EQ(u32, 0xFFFFFFFEu);

        // A null property fails every getter and leaves the output alone.
        std::wstring text = L"kept";
        u32 = 7;
        uint64_t u64 = 9;
        std::vector<int32_t> list = {1};
        EXPECT_FALSE(it.GetString(L"null", text));
        EXPECT_FALSE(it.GetUInt32(L"null", u32));
        EXPECT_FALSE(it.GetUInt64(L"null", u64));
        EXPECT_FALSE(it.GetIntList(L"null", list));
        // A column that the row does not have behaves like a null one.
        EXPECT_FALSE(it.GetString(L"absent", text));
        EXPECT_EQ(text, L"kept");
        EXPECT_EQ(u32, 7u);
        EXPECT_EQ(u64, 9u);
        EXPECT_EQ(list, std::vector<int32_t>{1});

        // Empty text is a value, unlike null: the getter succeeds and replaces "kept".
        EXPECT_TRUE(it.GetString(L"text", text));
        EXPECT_EQ(text, L"");
        EXPECT_TRUE(it.GetUInt64(L"u8", u64));
        // The number is above 4294967295, so a getter that went through 32 bits would show here.
        EXPECT_EQ(u64, 5000000000ull);
        EXPECT_FALSE(it.GetUInt64(L"u8text", u64));  // WMI's texts are the callers' business
        EXPECT_FALSE(it.GetUInt32(L"text", u32));    // a wrong type fails
        double d = 0;
        EXPECT_TRUE(it.GetDouble(L"r8", d));
        EXPECT_EQ(d, 2.5);

        // The list still holds the 1 from above, so success on an empty array has to clear it.
        EXPECT_TRUE(it.GetIntList(L"empty", list));
        EXPECT_TRUE(list.empty());
        EXPECT_TRUE(it.GetIntList(L"list", list));
        EXPECT_EQ(list, (std::vector<int32_t>{10, 3}));
        // The result replaces the earlier {10, 3} and is not appended to it, and the 16-bit -1
        // keeps its sign when widened.
        EXPECT_TRUE(it.GetIntList(L"shorts", list));
        EXPECT_EQ(list, (std::vector<int32_t>{-1, 7}));
        std::vector<std::wstring> texts;
        EXPECT_TRUE(it.GetStringList(L"texts", texts));
        EXPECT_EQ(texts, (std::vector<std::wstring>{L"a", L"b"}));

        // Postfix increment hands back a copy that stays on the row while the iterator itself
        // moves to the end.
        auto old = it++;
        EXPECT_NE(old, query.end());
        EXPECT_EQ(it, query.end());
    });
}

}  // namespace

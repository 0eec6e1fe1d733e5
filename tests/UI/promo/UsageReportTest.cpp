// The usage-report context and its sends through the account module's report
// channel: fields, the click and load-failure records member by member, the
// report switch, and prepared JSON texts.
#include <gtest/gtest.h>

#include "Share/CodePage.h"
#include "UI/promo/CBLLUsageReport.h"
#include "net/StatEventReport.h"
#include "tests/UI/promo/PromoTestSupport.h"
#include "tests/support/FakeAccountModule.h"

using promotest::Account;

namespace {

// The fake account module is shared by the whole process, so each test starts with an empty report
// list and the switch on, and leaves the list empty and the switch off. A report is stored as one
// text: the kind, a bar, then the JSON.
class UsageReport : public ::testing::Test {
protected:
    void SetUp() override {
        CBLLUsageReport::Install();
        Account().reports.clear();
        Account().reportSwitch = L"1";
    }
    void TearDown() override {
        Account().reportSwitch = L"0";
        Account().reports.clear();
    }
    // Dereferences the installed context without a check, which is why SetUp installs it first.
    IBLLUsageReport& Context() { return *GetUsageReport(); }
    std::vector<std::wstring>& Reports() { return Account().reports; }
};

TEST_F(UsageReport, InstalledContextIsTheSharedOneAndStartsWithItsTwoFields) {
    ASSERT_NE(GetUsageReport(), nullptr);
    EXPECT_EQ(static_cast<IEventReportParams*>(GetUsageReport()), GetEventReportParams());
    // A separate object, so fields that other tests set on the shared context cannot affect the
    // starting values.
    CBLLUsageReport fresh;
    EXPECT_EQ(fresh.GetField(L"function_module"), L"other");
    EXPECT_EQ(fresh.GetField(L"trigger_position"), L"title");
    // An unset name reads empty and exists afterwards.
    EXPECT_EQ(fresh.GetField(L"never_set"), L"");
    fresh.SetField(L"function_module", L"system_recovery");
    EXPECT_EQ(fresh.GetField(L"function_module"), L"system_recovery");
}

// The eventType argument is a fallback that counts only when the fields carry no event_type. With
// "ad" in the fields and "parameter" as the argument the record says "ad"; with no fields and
// "device" it says "device".
struct StatCase {
    const char* name;
    std::map<std::wstring, std::wstring> fields;
    const wchar_t* eventType;
    const wchar_t* record;
};

TEST_F(UsageReport, StatEventsGoOutAsKindOneRecordsInNameOrder) {
    const StatCase cases[] = {
        {"web advertisement click",
         {{L"event_type", L"parameter"}, {L"click_position", L"1"}},
         L"parameter",
         L"1|{\"button\":\"\",\"ext_data\":{\"click_position\":\"1\",\"event_type\":\"parameter\"},"
         L"\"type\":\"click\",\"window\":\"MainWnd\"}"},
        {"own event type kept",
         {{L"event_type", L"ad"}, {L"ad_app", L"驱动"}},
         L"parameter",
         L"1|{\"button\":\"\",\"ext_data\":{\"ad_app\":\"驱动\",\"event_type\":\"ad\"},"
         L"\"type\":\"click\",\"window\":\"MainWnd\"}"},
        {"event type from the argument",
         {},
         L"device",
         L"1|{\"button\":\"\",\"ext_data\":{\"event_type\":\"device\"},\"type\":\"click\",\"window\":"
         L"\"MainWnd\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reports().clear();
        ReportStatEvent(L"MainWnd", L"", L"click", c.fields, c.eventType);
        // Comparing the whole list also catches a second or stray record, which is why it is
        // emptied before each case.
        EXPECT_EQ(Reports(), (std::vector<std::wstring>{c.record}));
    }
}

struct SwitchCase {
    const wchar_t* value;
    bool sent;
};

// The values with a space before or after the digit are there because a conversion to a number
// would accept them as 1; only the exact text may switch reports on.
TEST_F(UsageReport, LoadFailureIsKindThreeOnlyWhenTheSwitchIsExactlyOne) {
    const SwitchCase cases[] = {{L"1", true}, {L"0", false}, {L"", false}, {L"1 ", false}, {L" 1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "switch '" << WideToUtf8(c.value) << "'");
        Reports().clear();
        // Changed while the same context stays installed, so a value remembered from the first
        // case would make the later ones fail.
        Account().reportSwitch = c.value;
        EXPECT_EQ(Context().IsWebFailReportEnabled(), c.sent);
        Context().ReportLoadWebPageFail(L"https://a.example/页?x=1");
        if (c.sent) {
            // "https://a.example/页?x=1" as UTF-8 in Base64.
            EXPECT_EQ(Reports(),
                      (std::vector<std::wstring>{
                          L"3|{\"button\":\"\",\"ext_data\":{\"describe\":\"load_web_page_fail\","
                          L"\"url\":\"aHR0cHM6Ly9hLmV4YW1wbGUv6aG1P3g9MQ==\"},\"type\":\"process\","
                          L"\"window\":\"\"}"}));
        } else {
            EXPECT_TRUE(Reports().empty());
        }
    }
}

// The text is an envelope: log_type becomes the kind before the bar and log_content becomes the
// JSON after it. An empty list of reports means that nothing may be sent.
struct JsonCase {
    const char* name;
    const wchar_t* text;
    bool fillWindow;
    std::vector<std::wstring> reports;
};

TEST_F(UsageReport, SendJsonHandsTheContentUnderItsKind) {
    // With fillWindow set, the window name is added when it is absent or empty, while "Dlg" is
    // kept. A missing log_type still sends the content with an empty kind, but text that does not
    // parse sends nothing. Names come out sorted, so "a" precedes "window" whatever the input
    // order.
    const JsonCase cases[] = {
        {"window filled",
         L"{\"log_type\": \"2\", \"log_content\": {\"z\": \"1\"}}",
         true,
         {L"2|{\"window\":\"MainWnd\",\"z\":\"1\"}"}},
        {"window left out",
         L"{\"log_type\": \"2\", \"log_content\": {\"z\": \"1\"}}",
         false,
         {L"2|{\"z\":\"1\"}"}},
        {"empty window filled",
         L"{\"log_type\":\"2\",\"log_content\":{\"window\":\"\"}}",
         true,
         {L"2|{\"window\":\"MainWnd\"}"}},
        {"own window kept",
         L"{\"log_type\":\"5\",\"log_content\":{\"window\":\"Dlg\",\"a\":\"中\"}}",
         true,
         {L"5|{\"a\":\"中\",\"window\":\"Dlg\"}"}},
        {"no kind", L"{\"log_content\":{\"b\":\"2\",\"a\":\"1\"}}", false, {L"|{\"a\":\"1\",\"b\":\"2\"}"}},
        {"not JSON", L"{\"log_type\": \"2\", ", true, {}},
        {"comments ignored",
         L"{\"log_type\":\"2\", /* c */ \"log_content\":{\"a\":\"1\"}}",
         false,
         {L"2|{\"a\":\"1\"}"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reports().clear();
        Context().SendJson(c.text, c.fillWindow);
        EXPECT_EQ(Reports(), c.reports);
    }
}

TEST_F(UsageReport, SendHandsTheRecordAsWideText) {
    // The characters outside ASCII matter here: a plain ASCII record would survive a wrong
    // narrow-to-wide conversion unnoticed.
    Context().Send(L"1", "{\"window\":\"中文\"}");
    EXPECT_EQ(Reports(), (std::vector<std::wstring>{L"1|{\"window\":\"中文\"}"}));
}

}  // namespace

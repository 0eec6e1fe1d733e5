/*
 * Tests crash reporting at two levels. The first tests call the form encoding, the exception line,
 * the upload and the helper library's loader inside the test process, with a BoxAnswerer closing
 * the boxes they show. The parameterised test starts a child program that crashes, watches it
 * until it ends, and then checks its exit code, its one box, the form it posted and its dump.
 * Posted forms are read back from the test server by a path made for each test, so one test's
 * count does not include another's reports.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Share/CodePage.h"
#include "Share/Handles.h"
#include "Share/UrlText.h"
#include "app/CBLLDumpCatchUpload.h"
#include "app/CDumpWardenDll.h"
#include "tests/app/BoxAnswerer.h"
#include "tests/net/NetTestServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/StartProcess.h"

namespace {

namespace fs = std::filesystem;

// A crash child that shows no sign of getting on for this long is hung: a
// working child's dump grows or its processor time moves every few seconds,
// also on a busy machine.
constexpr ULONGLONG kChildStillMs = 300000;

// The fields of a form body, decoded the way a form reader decodes them.
std::map<std::string, std::string> ParseForm(const std::string& body,
                                             std::vector<std::string>* order = nullptr) {
    // Splits at each raw '&' first and decodes afterwards, so an encoded "%26" inside a value does
    // not start a new field. An empty body gives one field with an empty name, and a repeated name
    // keeps its last value in the map while `order` lists it each time.
    std::map<std::string, std::string> out;
    size_t at = 0;
    while (at <= body.size()) {
        size_t end = body.find('&', at);
        std::string pair = body.substr(at, end == std::string::npos ? std::string::npos : end - at);
        size_t eq = pair.find('=');
        // Without a '=' the whole pair becomes the name and the value is empty.
        std::string name = pair.substr(0, eq), value = eq == std::string::npos ? "" : pair.substr(eq + 1);
        std::string decoded;
        for (size_t i = 0; i < value.size(); ++i) {
            // Needs two characters after the '%': "%2B" has size 3, so 0 + 2 < 3 holds and it
            // becomes '+', while a cut-off "%2" is kept as it stands. Non-hex digits make
            // std::stoi throw.
            if (value[i] == '%' && i + 2 < value.size()) {
                decoded += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                decoded += value[i] == '+' ? ' ' : value[i];
            }
        }
        out[name] = decoded;
        if (order)
            order->push_back(name);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return out;
}

TEST(CrashReportTest, BodyIsFormEncodedInFieldOrder) {
    // The values hold the characters that would break a form if sent raw: '&' and '=' would split
    // the field, '+' would come back as a space and '%' would start an escape. The expected order
    // is the map's own, sorted by name, not the order written here.
    std::map<std::string, std::string> fields{
        {"vform", "v 1"}, {"uid", ""}, {"mcode", "a&b=c"}, {"exception", "x+y%\n"}};
    std::string body = CBLLDumpCatchUpload::BuildBody(fields);
    EXPECT_EQ(body.find_first_of(" \n"), std::string::npos) << body;
    std::vector<std::string> order;
    auto parsed = ParseForm(body, &order);
    EXPECT_EQ(order, (std::vector<std::string>{"exception", "mcode", "uid", "vform"}));
    EXPECT_EQ(parsed, fields);
}

TEST(CrashReportTest, ExceptionLineCarriesTheRecordsFields) {
    EXCEPTION_RECORD record{};
    record.ExceptionCode = 0xC0000005;
    record.ExceptionFlags = 1;
    record.ExceptionAddress = reinterpret_cast<void*>(0x1234);
    record.NumberParameters = 2;
    std::string line = CBLLDumpCatchUpload::FormatException(record, "Microsoft Windows 10");
    // rfind with position 0 can match only at the start, so this checks the beginning of the line.
    EXPECT_EQ(
        line.rfind("ExceptionCode:0xc0000005,ExceptionFlags:0x00000001,SysName:Microsoft Windows 10,", 0), 0u)
        << line;
    // Looks only for the end of the address, so the check does not depend on how many leading
    // zeros the pointer is printed with.
    EXPECT_NE(line.find("1234,NumberParameters:0x00000002\n\n\n"), std::string::npos) << line;
}

TEST(CrashReportTest, OnlyTheFirstCrashIsReportedAndFixedIdsReplaceTheSession) {
    std::string path = nettest::UniquePath("crash") + std::to_string(GetTickCount64()) + "/DoLoadLog.php";
    CBLLDumpCatchUpload upload;
    upload.SetEndpoint(nettest::HttpsUrl(path));
    upload.SetCaFile(nettest::Server().caFile);
    int asked = 0;
    upload.SetIdSource([&asked] {
        ++asked;
        return CrashReportIds{L"session", L"session", L"session"};
    });
    upload.SetParams("ver 2", "", "m=1");
    // Has to exist before OnCrash is called, so that a box shown during the call finds someone to
    // answer it.
    apptest::BoxAnswerer boxes;
    EXPECT_EQ(upload.OnCrash(nullptr, "first & only"), 1);
    EXPECT_EQ(upload.OnCrash(nullptr, "second"), 1);
    EXPECT_EQ(asked, 0) << "after SetParams no session is asked";
    auto requests = nettest::AllRequests(path);
    // Both calls return 1, so the request count is what shows that the second crash was not
    // posted. The assertion also guards the index below.
    ASSERT_EQ(requests.size(), 1u);
    auto form = ParseForm(nettest::BodyOf(requests[0]));
    EXPECT_EQ(form["exception"], "first & only") << "no record: the crash text alone";
    EXPECT_EQ(form["vform"], "ver 2");
    EXPECT_EQ(form["uid"], "");
    EXPECT_EQ(form["mcode"], "m=1");
    EXPECT_NE(nettest::HeadOf(requests[0]).find("application/x-www-form-urlencoded"), std::string::npos);
    ASSERT_TRUE(boxes.WaitFor(1, 5000));
    EXPECT_EQ(boxes.Seen()[0].title, L"提示");
    EXPECT_NE(boxes.Seen()[0].text.find(L"success"), std::wstring::npos) << "the server's answer is shown";
}

TEST(CrashReportTest, AFailedPostShowsTheErrorBox) {
    CBLLDumpCatchUpload upload;
    // A peer whose certificate the given authority did not sign is refused.
    upload.SetEndpoint(nettest::HttpsUrl(nettest::UniquePath("crash") + "/DoLoadLog.php"));
    upload.SetCaFile(nettest::Server().otherCaFile);
    apptest::BoxAnswerer boxes;
    EXPECT_EQ(upload.OnCrash(nullptr, "x"), 1);
    ASSERT_TRUE(boxes.WaitFor(1, 5000));
    EXPECT_EQ(boxes.Seen()[0].title, L"错误");
    EXPECT_FALSE(boxes.Seen()[0].text.empty());
}

TEST(CrashReportTest, AMissingHelperLibraryIsReportedAndGivesNoInterface) {
    testsupport::TempDir dir(L"dw");
    apptest::BoxAnswerer boxes;
    CDumpWardenDll dll((dir / L"dumpwarden.dll").wstring());
    EXPECT_EQ(dll.GetInterface(), nullptr);
    ASSERT_TRUE(boxes.WaitFor(1, 5000));
    EXPECT_EQ(boxes.Seen()[0].title, L"提示");
    // The message names only the file, although the loader was given the full path in the
    // temporary folder.
    EXPECT_EQ(boxes.Seen()[0].text, L"无法加载DLL,dumpwarden.dll");
}

// The dump a crash child leaves in the logs folder, named by its process id.
std::vector<fs::path> DumpsOf(DWORD processId) {
    std::vector<fs::path> dumps;
    // The leading underscore keeps ids apart: for process 123 the suffix "_123.dmp" does not match
    // a name ending in "_4123.dmp".
    const std::wstring suffix = L"_" + std::to_wstring(processId) + L".dmp";
    // With the error code a missing logs folder gives an empty result instead of an exception,
    // which is the normal case until the child has begun its dump.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(testsupport::ExeDir() / L"logs", error)) {
        const std::wstring name = entry.path().filename().wstring();
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            dumps.push_back(entry.path());
    }
    return dumps;
}

// What shows a crash child getting on: its report at the stand-in, the box
// it showed, its dump's size, the processor time it used.
struct ChildSigns {
    size_t requests = 0;
    size_t boxes = 0;
    bool dumped = false;
    uintmax_t dumpBytes = 0;
    ULONGLONG cpu = 0;  // 100 ns units, user and kernel

    // The wait compares whole snapshots, so a new field here counts as a sign of progress without
    // further code.
    bool operator==(const ChildSigns&) const = default;
    std::string Text() const {
        return "reports " + std::to_string(requests) + ", boxes " + std::to_string(boxes) + ", dump " +
               (dumped ? std::to_string(dumpBytes) + " bytes" : std::string("none")) + ", processor time " +
               std::to_string(cpu / 10000) + " ms";
    }
};

ChildSigns SignsOf(HANDLE process, DWORD processId, const std::string& reportPath,
                   apptest::BoxAnswerer& boxes) {
    ChildSigns signs;
    signs.requests = nettest::AllRequests(reportPath).size();
    signs.boxes = boxes.Seen().size();
    for (const fs::path& dump : DumpsOf(processId)) {
        std::error_code error;
        signs.dumped = true;
        signs.dumpBytes += fs::file_size(dump, error);
    }
    FILETIME created{}, ended{}, kernel{}, user{};
    if (::GetProcessTimes(process, &created, &ended, &kernel, &user)) {
        // FILETIME holds the 64-bit count in two halves; joined, kernel and user time can be
        // added. A sum of 25,000,000 is printed as 2500 ms by Text.
        auto ticks = [](const FILETIME& t) { return (ULONGLONG{t.dwHighDateTime} << 32) | t.dwLowDateTime; };
        signs.cpu = ticks(kernel) + ticks(user);
    }
    return signs;
}

// Waits for a crash child to end for as long as it gets on: its report, its
// box and its dump appear, its dump grows, it uses processor time (Wine's
// dump writer alone takes tens of seconds on a quiet machine, several times
// that on a loaded one). Only a child that showed none of these for
// `stillMs` is taken for hung: it is ended and the wait fails with what it
// had done. The test's watchdog stays the last limit.
::testing::AssertionResult WaitWhileGettingOn(HANDLE process, DWORD processId, const std::string& reportPath,
                                              apptest::BoxAnswerer& boxes, ULONGLONG stillMs) {
    ChildSigns last = SignsOf(process, processId, reportPath, boxes);
    // The limit runs from the last change, not from the start, so the whole wait has no upper
    // bound of its own while the signs keep changing.
    ULONGLONG lastChange = ::GetTickCount64();
    for (;;) {
        // Paces the loop at about one snapshot a second and returns as soon as the process ends,
        // whatever its exit code; the caller checks that.
        if (::WaitForSingleObject(process, 1000) == WAIT_OBJECT_0)
            return ::testing::AssertionSuccess();
        const ChildSigns now = SignsOf(process, processId, reportPath, boxes);
        if (!(now == last)) {
            last = now;
            lastChange = ::GetTickCount64();
        } else if (::GetTickCount64() - lastChange > stillMs) {
            ::TerminateProcess(process, 1);
            return ::testing::AssertionFailure()
                   << "the crash child stood still for " << stillMs / 1000 << " s: " << now.Text();
        }
    }
}

// One way to crash: the mode goes on the child's command line, and the same exception code is
// expected as the exit code and, in lower-case hex, in the report.
struct CrashCase {
    const wchar_t* mode;
    DWORD exitCode;
    const char* codeText;
};

class CrashChildTest : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashChildTest, ACrashPostsOneReportAndLeavesADump) {
    const CrashCase& c = GetParam();
    std::string path = nettest::UniquePath("crash") + std::to_string(GetTickCount64()) + "/DoLoadLog.php";
    std::wstring cmd = L"\"" + (testsupport::ExeDir() / L"app_crash_child.exe").wstring() + L"\" " + c.mode +
                       L" " + Utf8ToWide(nettest::HttpsUrl(path)) + L" \"" +
                       Utf8ToWide(nettest::Server().caFile) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(testsupport::StartProcess(nullptr, cmd.data(), FALSE, 0, nullptr,
                                          testsupport::ExeDir().wstring().c_str(), &si, &pi));
    handles::UniqueHandle process(pi.hProcess), thread(pi.hThread);
    DWORD exitCode = 0;
    {
        // Watches the child's id instead of this process's. The block ends the answering thread
        // once the child is gone and its box has been checked.
        apptest::BoxAnswerer boxes(pi.dwProcessId);
        ASSERT_TRUE(WaitWhileGettingOn(pi.hProcess, pi.dwProcessId, path, boxes, kChildStillMs));
        GetExitCodeProcess(pi.hProcess, &exitCode);
        ASSERT_EQ(boxes.Seen().size(), 1u);
        EXPECT_EQ(boxes.Seen()[0].title, L"提示");
    }
    EXPECT_EQ(exitCode, c.exitCode);
    auto requests = nettest::AllRequests(path);
    ASSERT_EQ(requests.size(), 1u);
    auto form = ParseForm(nettest::BodyOf(requests[0]));
    EXPECT_NE(form["exception"].find(std::string("ExceptionCode:") + c.codeText), std::string::npos)
        << form["exception"];
    EXPECT_NE(form["exception"].find("程序崩溃"), std::string::npos) << "the helper's text, in UTF-8";
    // The '&' and '=' come through only if the child encoded them, as ParseForm would otherwise
    // cut the value at "u".
    EXPECT_EQ(form["uid"], "u&id=7");
    EXPECT_EQ(form["mcode"], "机器码");
    EXPECT_EQ(form["vform"], "vform 1.0");

    bool dumped = false;
    for (const fs::path& dump : DumpsOf(pi.dwProcessId)) {
        dumped = fs::file_size(dump) > 0;
        // Removed so that the logs folder does not fill up and a later child given the same
        // process id does not find this dump as its own.
        fs::remove(dump);
    }
    EXPECT_TRUE(dumped);
}

INSTANTIATE_TEST_SUITE_P(Crashes, CrashChildTest,
                         ::testing::Values(CrashCase{L"null", 0xC0000005, "0xc0000005"},
                                           CrashCase{L"overflow", 0xC00000FD, "0xc00000fd"}),
                         [](const auto& info) {
                             // Names the cases by exit code, as test names may not hold arbitrary
                             // text.
                             return info.param.exitCode == 0xC0000005 ? "NullWrite" : "StackOverflow";
                         });

}  // namespace

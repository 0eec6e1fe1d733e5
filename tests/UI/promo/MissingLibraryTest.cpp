// Each promotion library missing, incomplete or present, in a child program
// that runs from a folder holding just the libraries the case names: the box
// it shows (answered by the child), whether the process ends and with what
// code, or how it goes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Share/CodePage.h"
#include "tests/net/NetTestServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/StartProcess.h"

namespace fs = std::filesystem;

namespace {

// Runs promo_child.exe in a fresh temporary folder for each case and judges it by its exit code,
// the record it writes and the plug-in's log. RunChild assembles the folder, starts the child in
// the asked mode, waits and returns all three as a ChildRun. The table test covers the library
// modes, a second test follows a renamed plug-in through its log, and the last one sends usage
// reports through the account module and looks for them among the requests the test server
// recorded.
fs::path BinDir() {
    return testsupport::FromHostPath(PROMO_BIN_DIR);
}

// A file that was never written reads as an empty string, so a child that records nothing shows up
// as a mismatch in the caller's comparison.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct ChildRun {
    // Keeps this value when the child can't be started; no case expects it.
    DWORD exitCode = 0xDEAD;
    std::string output;  // the child's record: box lines, then how it went on
    std::string plugLog;
};

// Copies the child and the named files (source relative to the build's bin
// folder, name in the child's folder), runs the mode and waits.
ChildRun RunChild(const wchar_t* mode, const std::vector<std::pair<std::wstring, std::wstring>>& files,
                  const fs::path& serviceIni = {}) {
    // The folder lives only as long as this call, which is why the results are returned as text
    // and not as paths.
    testsupport::TempDir dir(L"promochild");
    fs::copy_file(BinDir() / L"promo-child" / L"promo_child.exe", dir / L"promo_child.exe");
    for (auto& [from, to] : files)
        fs::copy_file(BinDir() / from, dir / to);
    if (!serviceIni.empty())
        fs::copy_file(serviceIni, dir / L"service.ini");
    fs::path out = dir / L"out.txt";
    // The path reaches the child through the environment variable set in this process before the
    // start. Modes that load no plug-in leave the file absent and plugLog empty.
    fs::path plugLog = dir / L"plug.log";
    ::SetEnvironmentVariableW(L"VELMORA_TVHOTPLUG_LOG", plugLog.c_str());
    std::wstring cmd =
        L"\"" + (dir / L"promo_child.exe").wstring() + L"\" " + mode + L" \"" + out.wstring() + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    ChildRun run;
    // The child runs from another folder than the libraries' own: only the
    // program's folder may count.
    std::wstring cwd = testsupport::ExeDir().wstring();
    if (!testsupport::StartProcess(nullptr, cmd.data(), FALSE, 0, nullptr, cwd.c_str(), &si, &pi)) {
        ADD_FAILURE() << "cannot start the child: " << ::GetLastError();
        return run;
    }
    // A child stuck for 30 seconds, for instance on a box nobody answered, is ended so that the
    // remaining cases can still run.
    if (::WaitForSingleObject(pi.hProcess, 30000) != WAIT_OBJECT_0) {
        ::TerminateProcess(pi.hProcess, 99);
        ADD_FAILURE() << "the child did not end";
    }
    ::GetExitCodeProcess(pi.hProcess, &run.exitCode);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    ::SetEnvironmentVariableW(L"VELMORA_TVHOTPLUG_LOG", nullptr);
    // Read only after the wait, when the child has finished writing.
    run.output = ReadAll(out);
    run.plugLog = ReadAll(plugLog);
    return run;
}

struct Case {
    const char* name;
    const wchar_t* mode;
    // Pairs of source and target name. The target may differ from the source, which lets a case
    // offer a library under another name or put a different DLL in its place.
    std::vector<std::pair<std::wstring, std::wstring>> files;
    DWORD exitCode;
    std::string output;
};

TEST(MissingLibrary, EachLibraryTakesItsBoxAndPath) {
    // A box line holds the title, the text and two words on how the box was shown, parted by tabs.
    const std::string promodeckMissing =
        "box\t提示\terror:can't load promodeck,please reinstall\ttopmost\tunowned\n";
    const std::string promodeckExport =
        "box\t提示\terror:can't get promodeck function,,please reinstall\ttopmost\tunowned\n";
    // The exit code tells who ended the child. A missing promodeck ends it with 0 and a missing
    // tvko with 0xFFFFFFFF, while 3 means that the mode ran to its end. The hot-plug mode gives 5
    // in all its cases, because that library is optional: the child goes on with a "fake" in place
    // of the plug-in. A DLL that loads but lacks the export, played here by tvko.dll under the
    // plug-in's name, leads to the fake without a box.
    const Case cases[] = {
        {"promodeck missing", L"promodeck", {}, 0, promodeckMissing},
        {"promodeck without releaseBLLAdvertiseMgrDLL2",
         L"promodeck",
         {{L"promodeck-norelease2\\promodeck.dll", L"promodeck.dll"}},
         0,
         promodeckExport},
        {"promodeck complete",
         L"promodeck",
         {{L"promodeck-test\\promodeck.dll", L"promodeck.dll"}},
         3,
         "loaded\n"},
        {"tvko missing", L"tvko", {}, 0xFFFFFFFF, "box\tTip\tcan't load tvko\ttopmost\tunowned\n"},
        {"tvko present", L"tvko", {{L"tvko-test\\tvko.dll", L"tvko.dll"}}, 3, "interface\n"},
        {"hot-plug missing",
         L"hotplug",
         {},
         5,
         "box\tTip\tcan't load TvHotPlug\ttopmost\tunowned\nwent on\tempty\tfake\n"},
        {"hot-plug present",
         L"hotplug",
         {{L"tvhotplug-test\\TvHotPlug.dll", L"TvHotPlug.dll"}},
         5,
         "went on\tloaded\tplug\n"},
        {"hot-plug as TvHotPlug.node",
         L"hotplug",
         {{L"tvhotplug-test\\TvHotPlug.dll", L"TvHotPlug.node"}},
         5,
         "went on\tloaded\tplug\n"},
        {"hot-plug without its export",
         L"hotplug",
         {{L"tvko-test\\tvko.dll", L"TvHotPlug.dll"}},
         5,
         "went on\tloaded\tfake\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChildRun run = RunChild(c.mode, c.files);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.output, c.output);
    }
}

TEST(MissingLibrary, PlugLoadedFromTheNodeFileIsStartedToldAndReleased) {
    ChildRun run = RunChild(L"hotplug", {{L"tvhotplug-test\\TvHotPlug.dll", L"TvHotPlug.node"}});
    std::istringstream lines(run.plugLog);
    std::vector<std::string> log;
    for (std::string line; std::getline(lines, line);)
        log.push_back(line);
    // Counted before indexing, and one line per step: this mode sends a single event and no user
    // text.
    ASSERT_EQ(log.size(), 5u) << run.plugLog;
    EXPECT_EQ(log[0].substr(0, 4), "get ");
    // The 15 characters are the backslash and the 14 of "TvHotPlug.node", so the whole file name
    // is compared and not just its ending.
    EXPECT_EQ(log[0].substr(log[0].size() - 15), "\\TvHotPlug.node");
    EXPECT_EQ(log[1].substr(0, 6), "start ");
    EXPECT_EQ(log[2], "event 0\t");
    EXPECT_EQ(log[3], "release");
    EXPECT_EQ(log[4], "free");
}

}  // namespace

namespace {

// A form value of a request body, decoded.
std::string FormValue(const std::string& body, const std::string& name) {
    size_t at = 0;
    while (at < body.size()) {
        size_t amp = body.find('&', at);
        std::string pair = body.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
        // Comparing the name together with its "=" at the start of the pair keeps "data" from
        // matching "data2=" or "metadata=".
        if (pair.compare(0, name.size() + 1, name + "=") == 0) {
            std::string raw = pair.substr(name.size() + 1), out;
            // Undoes form encoding: "a%3Db" becomes "a=b". At the percent sign the two hex digits
            // give one byte and i moves on by 2, then the loop's own step reaches the "b". An
            // escape cut short at the end of the value is copied as it stands.
            for (size_t i = 0; i < raw.size(); ++i) {
                if (raw[i] == '+')
                    out += ' ';
                else if (raw[i] == '%' && i + 2 < raw.size())
                    out += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16)), i += 2;
                else
                    out += raw[i];
            }
            return out;
        }
        if (amp == std::string::npos)
            break;
        at = amp + 1;
    }
    // A missing name and an empty value look the same to the caller.
    return {};
}

TEST(UsageReportEndToEnd, EventsArriveAtTheStandInThroughTheAccountModule) {
    const char* serverDir = std::getenv("VELMORA_NET_SERVER_DIR");
    ASSERT_NE(serverDir, nullptr);
    // Requests recorded before the child starts are skipped by their count, so reports of earlier
    // runs don't mix in.
    const size_t before = nettest::AllRequests("/account/report").size();
    // service.ini from the server's folder goes beside the child, along with the real account
    // module.
    ChildRun run = RunChild(L"report", {{L"accountmod.dll", L"accountmod.dll"}},
                            testsupport::FromHostPath(serverDir) / L"service.ini");
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.output, "reported\n");
    // Other test programs report to the same stand-in meanwhile: only the
    // child's own two reports count, in the order it sent them.
    std::vector<std::string> mine;
    const auto all = nettest::AllRequests("/account/report");
    for (size_t i = before; i < all.size(); ++i) {
        const std::string body = nettest::BodyOf(all[i]);
        const std::string data = FormValue(body, "data");
        // The texts are looked for in the decoded data field, one typical of each report.
        if (data.find("click_position") != std::string::npos ||
            data.find("load_web_page_fail") != std::string::npos)
            mine.push_back(body);
    }
    // Stops the test here if a report is lost or doubled, since both entries are indexed next.
    ASSERT_EQ(mine.size(), 2u);
    std::string click = mine[0], failure = mine[1];
    EXPECT_EQ(FormValue(click, "kind"), "1");
    EXPECT_EQ(FormValue(click, "data"),
              "{\"button\":\"\",\"ext_data\":{\"click_position\":\"1\",\"event_type\":\"parameter\"},"
              "\"type\":\"click\",\"window\":\"MainWnd\"}");
    EXPECT_EQ(FormValue(failure, "kind"), "3");
    EXPECT_EQ(FormValue(failure, "data"),
              "{\"button\":\"\",\"ext_data\":{\"describe\":\"load_web_page_fail\",\"url\":\"" +
                  std::string("aHR0cHM6Ly9hLmV4YW1wbGUv6aG1") + "\"},\"type\":\"process\",\"window\":\"\"}");
    EXPECT_EQ(FormValue(click, "channel"), "661350000");
}

}  // namespace

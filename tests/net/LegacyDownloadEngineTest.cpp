// The legacy engine loader against its stand-in library (the tests' build of xllegacy.dll beside
// the test program), which logs every call to the file named by VELMORA_XLLEGACY_LOG.
#include "Share/CodePage.h"
#include "Share/WinApi.h"
#include "net/LegacyDownloadEngine.h"
#include "tests/net/NetTestUtil.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

class LegacyEngineTest : public ::testing::Test {
protected:
    testsupport::TempDir dir{L"legacy"};
    // Uses dir, so it must stay declared below it: members are initialised in order of
    // declaration.
    std::wstring log = (dir / L"calls.log").wstring();
    std::wstring lib = (testsupport::ExeDir() / L"xllegacy.dll").wstring();

    void SetUp() override { ::SetEnvironmentVariableW(L"VELMORA_XLLEGACY_LOG", log.c_str()); }
    void TearDown() override { ::SetEnvironmentVariableW(L"VELMORA_XLLEGACY_LOG", nullptr); }
    std::vector<std::string> Calls() {
        std::vector<std::string> lines;
        // The file is read anew on each call, so a test can look at the log while the engine is
        // still loaded.
        std::istringstream in(nettest::ReadFileBytes(log));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    size_t Count(const std::string& prefix) {
        // rfind with position 0 can match only at the start of a line, and each comparison adds 0
        // or 1.
        size_t n = 0;
        for (const auto& line : Calls())
            n += line.rfind(prefix, 0) == 0;
        return n;
    }
};

// GetModuleHandleW does not raise the module's reference count, so asking does not keep the DLL
// loaded.
bool ModuleLoaded(const wchar_t* name) {
    return ::GetModuleHandleW(name) != nullptr;
}

TEST_F(LegacyEngineTest, LoadFailuresRaiseAndLeaveNothingLoaded) {
    LegacyDownloadEngine engine;
    try {
        engine.Load((dir / L"none.dll").wstring());
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot LoadLibraryW with: " + WideToUtf8((dir / L"none.dll").wstring()));
    }
    EXPECT_FALSE(engine.IsLoaded());
    try {
        // Here the library loads but its init fails, so Load has to release it again before
        // throwing. The path is passed as UTF-8, which covers the narrow overload.
        engine.Load(WideToUtf8((testsupport::ExeDir() / L"xllegacy_noinit.dll").wstring()));
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot Init xldll.");
    }
    EXPECT_FALSE(engine.IsLoaded());
    EXPECT_FALSE(ModuleLoaded(L"xllegacy_noinit.dll"));
}

TEST_F(LegacyEngineTest, CreatesTasksWithTheBlockLayoutAndDrivesThem) {
    {
        LegacyDownloadEngine engine;
        engine.Load(lib);
        engine.SetUserAgent(std::string("agent/1"));
        engine.SetSpeedLimit(512);
        EXPECT_EQ(engine.GetFileSizeWithUrl(std::string("http://h/f")), 10000);
        EXPECT_EQ(engine.GetFileSizeWithUrl(L"ftp://x"), 0);  // nothing written

        LegacyDownloadTask* task =
            engine.CreateTask(std::string("http://h/镜像.iso"), L"C:\\save", L"镜像.iso");
        ASSERT_NE(task->GetHandle(), nullptr);
        // A new task is in state 4, Start moves it to 3 and Stop back to 4; state 4 counts as at
        // rest, state 3 does not.
        EXPECT_TRUE(task->IsState4());
        EXPECT_TRUE(task->IsAtRest());
        EXPECT_TRUE(task->Start());
        EXPECT_TRUE(task->IsState3());
        // The state already holds, so a time-out of 0 still succeeds.
        EXPECT_TRUE(task->WaitState3(0));
        EXPECT_FALSE(task->IsAtRest());
        EXPECT_TRUE(task->Stop());
        EXPECT_TRUE(task->WaitState4(100));

        // A forced stop comes to rest after a few queries; then the handle goes.
        EXPECT_TRUE(task->Start());
        EXPECT_TRUE(engine.RemoveTask(task));
        EXPECT_EQ(task->GetHandle(), nullptr);
        // Removal gives up the handle but keeps the task object in the engine, so the pointer
        // stays valid for the calls below.
        EXPECT_EQ(engine.TaskCount(), 1u);
        EXPECT_FALSE(task->Start());
        EXPECT_FALSE(task->IsInState(4));  // no handle: the query fails
    }
    std::vector<std::string> calls = Calls();
    // Guards the fixed indexes that follow.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0], "init");
    EXPECT_EQ(calls[1], "ua agent/1");
    EXPECT_EQ(calls[2], "speed 512");
    EXPECT_EQ(calls[3], "create http://h/镜像.iso|C:\\save|镜像.iso|5|1");
    EXPECT_EQ(Count("delete "), 1u);
    EXPECT_EQ(calls.back(), "uninit");
}

TEST_F(LegacyEngineTest, DestructionDeletesRemainingHandlesBeforeUnInit) {
    {
        LegacyDownloadEngine engine;
        engine.Load(lib);
        engine.CreateTask(L"http://a", L"", L"");
        // The library returns no handle here, yet CreateTask still hands back a task and counts
        // it.
        LegacyDownloadTask* none = engine.CreateTask(L"null:x", L"", L"");
        EXPECT_EQ(none->GetHandle(), nullptr);
        EXPECT_EQ(engine.TaskCount(), 2u);
        engine.CreateTask(L"http://b", L"", L"");
    }
    std::vector<std::string> calls = Calls();
    // Seven lines are init, three creates, two deletes and uninit; the task without a handle gets
    // no delete.
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(calls[4], "delete http://a");
    EXPECT_EQ(calls[5], "delete http://b");
    EXPECT_EQ(calls[6], "uninit");
    EXPECT_FALSE(ModuleLoaded(L"xllegacy.dll"));
}

TEST_F(LegacyEngineTest, LongTextsAreCutToTheirFields) {
    LegacyDownloadEngine engine;
    engine.Load(lib);
    engine.CreateTask(std::wstring(9000, L'u'), std::wstring(600, L's'), std::wstring(300, L't'));
    // Each text is cut on its own: 9000 to 8263, 600 to 519 and 300 to 263 characters. The values
    // after them arrive intact, so nothing spilled over.
    std::string expected = "create " + std::string(8263, 'u') + "|" + std::string(519, 's') + "|" +
                           std::string(263, 't') + "|5|1";
    EXPECT_EQ(Calls().at(1), expected);
}

TEST_F(LegacyEngineTest, WaitsEndAtTheirTimeOutOrTheLimit) {
    LegacyDownloadEngine engine;
    engine.Load(lib);
    LegacyDownloadTask* task = engine.CreateTask(L"stuck:x", L"", L"");
    EXPECT_FALSE(task->WaitState3(50));
    EXPECT_GE(Count("query "), 2u);  // tested at the start and again after the waits

    // A task that never comes to rest: the removal gives up after the limit,
    // and so does a wait given no time-out.
    engine.SetWaitLimit(60);
    EXPECT_FALSE(engine.RemoveTask(task));
    // A removal that gives up keeps the handle, so the task is still the engine's to delete.
    EXPECT_NE(task->GetHandle(), nullptr);
    // Zero and negative values mean no time-out of their own, which leaves the engine's limit to
    // end the wait.
    EXPECT_FALSE(task->WaitAtRest(0));
    EXPECT_FALSE(task->WaitAtRest(-5));
}

}  // namespace

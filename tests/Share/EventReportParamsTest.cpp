/*
 * Checks that the process-wide report context is created once, on first use, even when several
 * threads ask together. The order matters: without a factory the getter returns null, and
 * registering one creates nothing yet.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "Share/EventReportParams.h"

namespace {

// Counts constructions. It is atomic because any of the threads may be the one that creates the
// context.
std::atomic<int> g_made{0};

class FakeReportContext : public IEventReportParams {
public:
    FakeReportContext() : fields_{{L"function_module", L"other"}, {L"trigger_position", L"title"}} {
        ++g_made;
    }
    void SetField(const std::wstring& n, const std::wstring& v) override { fields_[n] = v; }
    std::wstring GetField(const std::wstring& n) override { return fields_[n]; }

private:
    std::map<std::wstring, std::wstring> fields_;
};

IEventReportParams* MakeFake() {
    return new FakeReportContext;
}

}  // namespace

TEST(EventReportParams, OneContextForTheProcessCreatedOnFirstUse) {
    EXPECT_EQ(GetEventReportParams(), nullptr);  // no factory yet
    SetEventReportParamsFactory(&MakeFake);
    EXPECT_EQ(g_made.load(), 0);

    std::vector<std::thread> threads;
    // Sized before the threads start, so each writes its own slot and the vector never reallocates
    // under them.
    std::vector<IEventReportParams*> seen(8);
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = GetEventReportParams(); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(g_made.load(), 1);
    for (auto* p : seen)
        EXPECT_EQ(p, seen[0]);

    IEventReportParams* ctx = GetEventReportParams();
    EXPECT_EQ(ctx->GetField(L"function_module"), L"other");
    ctx->SetField(L"function_module", L"system_recovery");
    EXPECT_EQ(GetEventReportParams()->GetField(L"function_module"), L"system_recovery");
    EXPECT_EQ(g_made.load(), 1);
}

#pragma once
// The boot-entry record of a test program, kept in a folder of the run's own
// rather than in the prefix's product folder, where a record an earlier run
// left would change what the flows ask; a test may point it elsewhere for
// its own life.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "UI/online/ArmedEntryRecord.h"
#include "tests/support/TestSupport.h"

namespace onlinetest {

class ScopedRecordFolder {
public:
    explicit ScopedRecordFolder(const std::wstring& folder) : before_(armed_entry::Folder()) {
        armed_entry::SetFolder(folder);
    }
    ~ScopedRecordFolder() { armed_entry::SetFolder(before_); }
    ScopedRecordFolder(const ScopedRecordFolder&) = delete;
    ScopedRecordFolder& operator=(const ScopedRecordFolder&) = delete;

private:
    std::wstring before_;
};

// Registered once by each test program that runs the flows: every test
// starts with a record folder of its own, empty, so that no record a test
// before it left (a page it showed, an entry it armed) changes what the flows
// ask in a later one.
class RecordFolderEnvironment : public ::testing::Environment, public ::testing::EmptyTestEventListener {
public:
    RecordFolderEnvironment() { ::testing::UnitTest::GetInstance()->listeners().Append(this); }
    ~RecordFolderEnvironment() override { ::testing::UnitTest::GetInstance()->listeners().Release(this); }
    void SetUp() override {
        dir_ = std::make_unique<testsupport::TempDir>(L"runstate");
        Fresh();
    }
    void TearDown() override {
        armed_entry::SetFolder(L"");
        dir_.reset();
    }
    void OnTestStart(const ::testing::TestInfo&) override {
        if (dir_)
            Fresh();
    }

private:
    void Fresh() { armed_entry::SetFolder((*dir_ / (L"runstate-" + std::to_wstring(++count_))).wstring()); }

    std::unique_ptr<testsupport::TempDir> dir_;
    unsigned count_ = 0;
};

}  // namespace onlinetest

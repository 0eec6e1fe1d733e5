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

// Registered once by each test program that runs the flows.
class RecordFolderEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        dir_ = std::make_unique<testsupport::TempDir>(L"runstate");
        armed_entry::SetFolder((*dir_ / L"runstate").wstring());
    }
    void TearDown() override {
        armed_entry::SetFolder(L"");
        dir_.reset();
    }

private:
    std::unique_ptr<testsupport::TempDir> dir_;
};

}  // namespace onlinetest

#pragma once
// Which download SDK task id belongs to which download (file name, save
// folder, URL), kept in "xldk.dat" under ProgramData\QMVelmoraReNew so that an
// unfinished task can be resumed after the program restarts.
#include "Share/SqliteDatabase.h"

#include <cstdint>
#include <optional>
#include <string>

struct XLTaskInfo {
    std::string file_name;  // UTF-8
    std::string save_path;  // UTF-8
    std::string file_url;   // UTF-8
    uint64_t task_id = 0;
};

class CDownloadTaskDB {
public:
    CDownloadTaskDB() = default;
    ~CDownloadTaskDB() = default;
    CDownloadTaskDB(const CDownloadTaskDB&) = delete;
    CDownloadTaskDB& operator=(const CDownloadTaskDB&) = delete;

    // The default file; true when the connection is open. Creates the table.
    bool Open();
    bool OpenAt(const std::wstring& path);
    bool OpenAt(const std::string& pathUtf8);
    // True when the table exists afterwards.
    bool CreateTable();

    // Exact, case-sensitive match of the three texts. Preparation failures
    // (also on a closed object) throw std::runtime_error.
    std::optional<XLTaskInfo> FindTask(const std::string& fileName, const std::string& savePath,
                                       const std::string& fileUrl);
    // True only when at least one row went.
    bool DeleteTask(uint64_t taskId);
    // Insert or replace the row of the triple; true when it was written.
    bool SaveTask(const XLTaskInfo& info);

    // ProgramData\QMVelmoraReNew\xldk.dat
    static std::wstring DefaultPath();

private:
    SqliteDatabase db_;
};

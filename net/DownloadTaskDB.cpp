#include "net/DownloadTaskDB.h"

#include "Share/CodePage.h"
#include "Share/WinApi.h"

#include <shlobj.h>

namespace {
std::wstring ProgramDataDir() {
    PWSTR raw = nullptr;
    std::wstring dir;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &raw)) && raw)
        dir = raw;
    if (raw)
        ::CoTaskMemFree(raw);
    if (!dir.empty() && dir.back() != L'\\' && dir.back() != L'/')
        dir += L'\\';
    return dir;
}
}  // namespace

std::wstring CDownloadTaskDB::DefaultPath() {
    return ProgramDataDir() + L"QMVelmoraReNew\\xldk.dat";
}

bool CDownloadTaskDB::Open() {
    return OpenAt(DefaultPath());
}

bool CDownloadTaskDB::OpenAt(const std::wstring& path) {
    bool opened = db_.Open(path, std::wstring());
    if (opened)
        CreateTable();
    return opened;
}

bool CDownloadTaskDB::OpenAt(const std::string& pathUtf8) {
    return OpenAt(Utf8ToWide(pathUtf8));
}

bool CDownloadTaskDB::CreateTable() {
    return db_.Execute(
               "CREATE TABLE IF NOT EXISTS tb_task_info(file_name TEXT NOT NULL, save_path TEXT NOT NULL, "
               "file_url TEXT NOT NULL, task_id INTEGER NOT NULL, UNIQUE(file_name, save_path, file_url))") ==
           0;
}

std::optional<XLTaskInfo> CDownloadTaskDB::FindTask(const std::string& fileName, const std::string& savePath,
                                                    const std::string& fileUrl) {
    SqliteQuery query = db_.MakeQuery(
        "SELECT file_name, save_path, file_url, task_id FROM tb_task_info WHERE file_name = ? and save_path "
        "= ? "
        "and file_url = ?");
    query.BindText(1, fileName);
    query.BindText(2, savePath);
    query.BindText(3, fileUrl);
    std::vector<SqliteRowValues> rows;
    db_.QueryRows(query, rows);
    if (rows.empty() || rows[0].size() < 4)
        return std::nullopt;
    XLTaskInfo info;
    auto text = [](const SqliteValue& v) {
        const std::string* s = std::get_if<std::string>(&v);
        return s ? *s : std::string();
    };
    info.file_name = text(rows[0][0]);
    info.save_path = text(rows[0][1]);
    info.file_url = text(rows[0][2]);
    if (const int64_t* id = std::get_if<int64_t>(&rows[0][3]))
        info.task_id = static_cast<uint64_t>(*id);
    return info;
}

bool CDownloadTaskDB::DeleteTask(uint64_t taskId) {
    SqliteCommand command = db_.MakeCommand("DELETE FROM `tb_task_info` WHERE task_id = ?");
    command.BindInt64(1, taskId);
    return command.Execute() == 0 && command.Changes() > 0;
}

bool CDownloadTaskDB::SaveTask(const XLTaskInfo& info) {
    SqliteCommand command = db_.MakeCommand(
        "INSERT OR REPLACE INTO `tb_task_info` (file_name, save_path, file_url, task_id) VALUES(?, ?, ?, ?)");
    command.BindText(1, info.file_name);
    command.BindText(2, info.save_path);
    command.BindText(3, info.file_url);
    command.BindInt64(4, info.task_id);
    return command.Execute() == 0 && command.Changes() > 0;
}

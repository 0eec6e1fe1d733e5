#include "log/QMLogInit.h"

#include <atomic>
#include <ctime>
#include <mutex>
#include <random>
#include <vector>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

// log/ stands below Share/ and its WinApi.h: the build defines the same API
// level and macro set for every unit, so <windows.h> gives the same API here.
#include <windows.h>

namespace QMLogInit {

namespace {

std::atomic<CLoggerRegistry*> g_registry{nullptr};

std::string WideToUtf8(const std::wstring& w) {
    if (w.empty())
        return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(n > 0 ? n : 0), '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}

bool FolderExists(const std::wstring& path) {
    const DWORD a = ::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

bool CreateLogFolder(const std::wstring& folder) {
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    for (std::size_t pos = folder.find(L'\\'); pos != std::wstring::npos; pos = folder.find(L'\\', pos + 1)) {
        const std::wstring prefix = folder.substr(0, pos);
        if (!prefix.empty() && !FolderExists(prefix))
            ::CreateDirectoryW(prefix.c_str(), nullptr);
    }
    if (!folder.empty() && !FolderExists(folder))
        ::CreateDirectoryW(folder.c_str(), nullptr);
    return FolderExists(folder);
}

std::string RandomLoggerSuffix() {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::mutex mutex;
    static std::mt19937_64 engine{std::random_device{}() ^ uint64_t(std::time(nullptr)) ^
                                  (uint64_t(::GetCurrentProcessId()) << 32)};
    static std::vector<std::string> issued;
    std::lock_guard<std::mutex> lock(mutex);
    for (;;) {
        std::string s(10, ' ');
        for (char& c : s)
            c = kAlphabet[engine() % 36];
        bool seen = false;
        for (const auto& i : issued)
            seen = seen || i == s;
        if (!seen) {
            issued.push_back(s);
            return s;
        }
    }
}

// ---------------------------------------------------------------- CQMLog

CQMLog::CQMLog(std::wstring folder) : folder_(std::move(folder)) {}

CQMLog::~CQMLog() {
    spdlog::drop_all();
    ready_ = false;
}

void CQMLog::BuildFileName() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &t);
    wchar_t name[64] = {};
    std::wcsftime(name, 64, L"%Y-%m-%d_%H-%M-%S.log", &local);
    CreateLogFolder(folder_);
    filePath_ = folder_ + name;
    fileNameTime_ = t;
}

void CQMLog::SetFileName(const std::wstring& name) {
    CreateLogFolder(folder_);
    filePath_ = folder_ + name;
}

void CQMLog::SetLevel(spdlog::level::level_enum level) {
    if (logger_)
        logger_->set_level(level);
}

void ConsoleLogger::Create(const std::string& pattern) {
    try {
        name_ = "console_" + RandomLoggerSuffix();
        logger_ = spdlog::stdout_color_mt(name_, spdlog::color_mode::automatic);
        logger_->set_pattern(pattern, spdlog::pattern_time_type::local);
        ready_ = logger_ != nullptr;
    } catch (const spdlog::spdlog_ex&) {
        logger_.reset();
        ready_ = false;
    }
}

void MultiLogger::Create(const std::string& pattern) {
    try {
        name_ = "multi_" + RandomLoggerSuffix();
        auto file = std::make_shared<spdlog::sinks::basic_file_sink_mt>(filePath_, true);
        file->set_level(spdlog::level::trace);
        file->set_pattern(pattern);
        auto console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic);
        console->set_level(spdlog::level::trace);
        console->set_pattern(pattern);
        logger_ = std::make_shared<spdlog::logger>(name_, spdlog::sinks_init_list{console, file});
        ready_ = true;
        spdlog::flush_on(spdlog::level::trace);
    } catch (const spdlog::spdlog_ex&) {
        logger_.reset();
        ready_ = false;
    }
}

void FileLogger::Create(const std::string& pattern) {
    try {
        name_ = "rotat_logger_" + RandomLoggerSuffix();
        logger_ = spdlog::rotating_logger_mt(name_, filePath_, maxFileSize_, kMaxFiles, false);
        logger_->set_pattern(pattern, spdlog::pattern_time_type::local);
        logger_->set_level(spdlog::level::trace);
        if (logger_) {
            ready_ = true;
            spdlog::flush_on(spdlog::level::trace);
        }
    } catch (const spdlog::spdlog_ex&) {
        logger_.reset();
        ready_ = false;
    }
}

// ------------------------------------------------------- CLoggerRegistry

CLoggerRegistry& CLoggerRegistry::Instance() {
    // Never destroyed while the program runs: statements may log until the end.
    static CLoggerRegistry* instance = [] {
        auto* r = new CLoggerRegistry();
        g_registry.store(r);
        return r;
    }();
    return *instance;
}

CLoggerRegistry::~CLoggerRegistry() {
    for (auto& [key, entry] : entries_) {
        if (entry.logger && entry.logger->GetSpdLogger())
            entry.logger->GetSpdLogger()->flush();
        entry.logger.reset();
    }
    entries_.clear();
}

bool CLoggerRegistry::HasLogger(uint32_t key) const {
    return entries_.count(key) != 0;
}

CQMLog* CLoggerRegistry::GetLogger(uint32_t key) const {
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : it->second.logger.get();
}

LoggerConfig& CLoggerRegistry::Entry(uint32_t key) {
    auto it = entries_.find(key);
    if (it == entries_.end())
        it = entries_.emplace(key, LoggerConfig{{}, kDefaultPattern, nullptr}).first;
    return it->second;
}

void CLoggerRegistry::SetLogDir(const std::wstring& folder, uint32_t key) {
    auto it = entries_.find(key);
    if (it == entries_.end())
        it = entries_.emplace(key, LoggerConfig{folder, kDefaultPattern, nullptr}).first;
    std::wstring& f = it->second.folder;
    if (!f.empty() && f.back() != L'\\')
        f += L'\\';
}

void CLoggerRegistry::SetPattern(const std::string& pattern, uint32_t key) {
    auto it = entries_.find(key);
    if (it == entries_.end())
        it = entries_.emplace(key, LoggerConfig{{}, pattern, nullptr}).first;
    it->second.pattern = pattern;
}

void CLoggerRegistry::SetPattern(const std::wstring& pattern, uint32_t key) {
    SetPattern(WideToUtf8(pattern), key);
}

bool CLoggerRegistry::Finish(LoggerConfig& entry, std::unique_ptr<CQMLog> logger) {
    // A logger that could not be made is not kept: the entry stays without one,
    // statements against it are no-ops, and the caller learns of the failure.
    if (!logger->IsReady())
        return false;
    entry.logger = std::move(logger);
    return true;
}

bool CLoggerRegistry::CreateLogger(int kind, const std::wstring& fileName, uint32_t key) {
    LoggerConfig& entry = Entry(key);
    if (entry.logger)
        return true;
    switch (kind) {
        case 0: {
            auto l = std::make_unique<ConsoleLogger>();
            l->Create(entry.pattern);
            l->SetLevel(spdlog::level::trace);
            return Finish(entry, std::move(l));
        }
        case 1: {
            auto l = std::make_unique<MultiLogger>(entry.folder);
            l->BuildFileName();
            l->Create(entry.pattern);
            l->SetLevel(spdlog::level::trace);
            return Finish(entry, std::move(l));
        }
        case 2: {
            auto l = std::make_unique<FileLogger>(entry.folder);
            l->SetFileName(fileName);
            l->Create(entry.pattern);
            return Finish(entry, std::move(l));
        }
        default:
            return false;
    }
}

bool CLoggerRegistry::CreateLoggerByMode(const std::string& mode, const std::wstring& fileName,
                                         uint32_t key) {
    if (mode != "console" && mode != "file" && mode != "both")
        return false;
    LoggerConfig& entry = Entry(key);
    if (entry.logger)
        return true;
    if (mode == "file")
        return CreateLogger(2, fileName, key);
    if (mode == "console") {
        auto l = std::make_unique<ConsoleLogger>();
        l->Create(entry.pattern);
        return Finish(entry, std::move(l));
    }
    auto l = std::make_unique<MultiLogger>(entry.folder);
    l->BuildFileName();
    l->Create(entry.pattern);
    return Finish(entry, std::move(l));
}

void CLoggerRegistry::Flush(uint32_t key) {
    CLoggerRegistry* r = g_registry.load();
    if (!r)
        return;
    for (auto& [k, entry] : r->entries_) {
        if (key != 0 && k != key)
            continue;
        if (entry.logger && entry.logger->IsReady() && entry.logger->GetSpdLogger())
            entry.logger->GetSpdLogger()->flush();
    }
}

void CLoggerRegistry::DestroyLogger(uint32_t key) {
    CLoggerRegistry* r = g_registry.load();
    if (!r)
        return;
    const auto it = r->entries_.find(key);
    if (it != r->entries_.end())
        it->second.logger.reset();
}

void CLoggerRegistry::DestroyAll() {
    CLoggerRegistry* r = g_registry.load();
    if (!r)
        return;
    for (auto& [k, entry] : r->entries_)
        entry.logger.reset();
}

}  // namespace QMLogInit

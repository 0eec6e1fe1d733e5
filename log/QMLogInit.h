#pragma once
// Logger registry: the process's loggers under four-character keys. The file
// log of the program lives under key 'qmtg' ("QMLog.log" in "logs" beside the
// program). See QMLog.h for the statement form every subsystem uses.
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <spdlog/spdlog.h>

namespace QMLogInit {

// 'q','m','t','g' with the first character in the most significant byte.
constexpr uint32_t MakeLoggerKey(char a, char b, char c, char d) {
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
           uint32_t(uint8_t(d));
}
constexpr uint32_t kKeyQmtg = MakeLoggerKey('q', 'm', 't', 'g');
static_assert(kKeyQmtg == 0x716D7467);

inline constexpr const char* kDefaultPattern = "[%Y-%m-%d %H:%M:%S.%e][%l][%s:%#] %v";

// Creates every missing folder along the path, under one process-wide mutex.
// Answers whether the folder exists afterwards.
bool CreateLogFolder(const std::wstring& folder);

// Ten characters from [A-Z0-9]. Unlike a time-seeded rand(), two calls never
// answer the same text within one process, and the C runtime's rand() is left alone.
std::string RandomLoggerSuffix();

class CQMLog {
public:
    explicit CQMLog(std::wstring folder = {});
    virtual ~CQMLog();
    CQMLog(const CQMLog&) = delete;
    CQMLog& operator=(const CQMLog&) = delete;

    // Names the file "%Y-%m-%d_%H-%M-%S.log" after the local time, in the folder.
    virtual void BuildFileName();
    // Makes the spdlog logger; ready tells whether it worked.
    virtual void Create(const std::string& pattern) = 0;

    void SetFileName(const std::wstring& name);
    void SetLevel(spdlog::level::level_enum level);

    bool IsReady() const { return ready_; }
    const std::shared_ptr<spdlog::logger>& GetSpdLogger() const { return logger_; }
    const std::string& GetName() const { return name_; }
    const std::wstring& GetFilePath() const { return filePath_; }
    const std::wstring& GetFolder() const { return folder_; }
    std::time_t GetFileNameTime() const { return fileNameTime_; }

protected:
    std::shared_ptr<spdlog::logger> logger_;
    std::time_t fileNameTime_ = 0;
    bool ready_ = false;
    std::string name_;
    std::wstring filePath_;
    std::wstring folder_;
};

class ConsoleLogger : public CQMLog {
public:
    ConsoleLogger() = default;
    ~ConsoleLogger() override = default;
    void BuildFileName() override {}
    void Create(const std::string& pattern) override;
};

class MultiLogger : public CQMLog {
public:
    explicit MultiLogger(std::wstring folder) : CQMLog(std::move(folder)) {}
    ~MultiLogger() override = default;
    void Create(const std::string& pattern) override;
};

class FileLogger : public CQMLog {
public:
    static constexpr std::size_t kMaxFileSize = 52428800;  // 50 MiB, rotation threshold
    static constexpr std::size_t kMaxFiles = 10;

    explicit FileLogger(std::wstring folder, std::size_t maxFileSize = kMaxFileSize)
        : CQMLog(std::move(folder)), maxFileSize_(maxFileSize) {}
    ~FileLogger() override = default;
    void Create(const std::string& pattern) override;

private:
    std::size_t maxFileSize_;
};

struct LoggerConfig {
    std::wstring folder;
    std::string pattern;
    std::unique_ptr<CQMLog> logger;
};

// No lock: start-up configures it on the UI thread before any other thread
// exists; afterwards threads only look loggers up.
class CLoggerRegistry {
public:
    static CLoggerRegistry& Instance();

    bool HasLogger(uint32_t key) const;
    CQMLog* GetLogger(uint32_t key) const;
    void SetLogDir(const std::wstring& folder, uint32_t key);
    void SetPattern(const std::string& pattern, uint32_t key);
    void SetPattern(const std::wstring& pattern, uint32_t key);
    // kind 0 console, 1 both, 2 rotating file. Answers false for an unknown kind
    // and when the logger could not be made (the entry then holds no logger).
    bool CreateLogger(int kind, const std::wstring& fileName, uint32_t key);
    // No caller in the program: kept as a named interface.
    bool CreateLoggerByMode(const std::string& mode, const std::wstring& fileName, uint32_t key);

    static void Flush(uint32_t key);
    // The next two have no caller in the program: kept as a named interface.
    static void DestroyLogger(uint32_t key);
    static void DestroyAll();

    ~CLoggerRegistry();

private:
    CLoggerRegistry() = default;
    LoggerConfig& Entry(uint32_t key);
    bool Finish(LoggerConfig& entry, std::unique_ptr<CQMLog> logger);

    std::map<uint32_t, LoggerConfig> entries_;
};

}  // namespace QMLogInit

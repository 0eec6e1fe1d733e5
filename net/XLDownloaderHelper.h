#pragma once
// The program's side of the download SDK (dk.dll): start-up and release of the
// SDK, and task ids for image downloads, obtained with a login token and a
// task token from the application service and reused from the task database
// while the task's partial-download marker ("<folder>\<name>.xltd") exists.
//
// The flows drive a task themselves: xl_dl_start_task, then poll
// xl_dl_get_task_state every 100 ms until the state is 8 (done) or 9 (failed).
#include "Share/Utf8Paths.h"
#include "Share/WinApi.h"

#include <cstdint>
#include <memory>
#include <string>

class XLDownloaderHelper {
public:
    // Initialises the SDK with the "app_id_xl" setting and the configuration
    // folder under the common application data; false when the SDK refused.
    static bool Init();
    // A task for the download (UTF-8 texts), with its task token set; 0 when the
    // login or the creation failed. Errors the HTTP client raises when it cannot
    // set up or send a request reach the caller.
    static uint64_t GetTaskID(const std::string& saveDir, const std::string& fileName,
                              const std::string& url);
    // The same without the login and the task token.
    // No caller in the program: kept as a named interface.
    static uint64_t GetTaskIDNoToken(const std::string& saveDir, const std::string& fileName,
                                     const std::string& url);
    // Stops every unfinished task, releases the SDK and ends the process with code 0:
    // despite its name it never returns, so a caller calls it last.
    [[noreturn]] static void UnInit();
    // The switches of a separate SDK host program (ANSI).
    // No caller in the program: kept as a named interface.
    static std::string BuildHostCommandLine(const std::string& saveDir, const std::string& fileName,
                                            const std::string& url);

    // The cached login token (tests); empty until a login-token request succeeded.
    static std::string GetCachedLoginToken();
    static void SetCachedLoginToken(const std::string& token);
    // "<common app data>\QMVelmoraReNew\xldl_conf"
    static std::wstring GetConfigFolder();
    // "<folder>\<name>.xltd"
    static std::string MarkerPath(const std::string& saveDir, const std::string& fileName);
};

// "/" and the "ThunderDownloadSpeed" setting when it names a known route
// (letter case ignored, returned as read), else "/tifob-ror-il1zyr".
std::wstring GetDownloadRoutePath();

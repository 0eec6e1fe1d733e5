#pragma once
// Drives the loading-animation helper ("ZiZedirUvuzira.exe" in the program's
// folder) while the main window builds its pages: starts it, waits briefly for
// its "hello", ties its life to this process through a kill-on-close job and
// feeds it "state:", "progress:" and "exit:" lines over a named pipe (UTF-8,
// one line each, "\n"-terminated). All calls come from the UI thread; once
// LaunchBeside has started the helper, the start, its greeting wait, the lines
// and the exit's wait run in that order on the client's own thread, so none of
// them holds the UI thread.
//
// The program runs elevated and the helper runs with its rights: the pipe and
// the job have names of this run's own (the pipe's goes to the helper on its
// command line), an access list that lets only Administrators and SYSTEM in,
// and neither is ever one that somebody else made first.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "Share/ChildProcess.h"
#include "Share/NamedPipeServer.h"
#include "Share/WinApi.h"

struct LoadingAnimOptions {
    // Empty: "\\.\pipe\QMVelmoraReNew-<process id>-<random>" and
    // "QMVelmoraReNewLoading-<process id>-<random>", made for the run.
    std::wstring pipeName;
    std::wstring jobName;
    std::wstring program = L"ZiZedirUvuzira.exe";
    DWORD greetingBudgetMs = 5000;
    // How long Exit waits for the helper to end before ending it.
    DWORD exitWaitMs = 3000;
};

class CLoadingAnimClient {
public:
    // The process-wide client with the product's pipe and job names.
    static CLoadingAnimClient& Instance();

    // Creates the pipe (first instance only, so never one that exists; local
    // clients only; Administrators and SYSTEM only).
    explicit CLoadingAnimClient(LoadingAnimOptions options = {});
    // Ends the client's thread first (a greeting or exit wait it is in ends
    // at once), then the helper.
    ~CLoadingAnimClient();
    CLoadingAnimClient(const CLoadingAnimClient&) = delete;
    CLoadingAnimClient& operator=(const CLoadingAnimClient&) = delete;

    // LaunchLoadingHelper on the client's own thread; returns at once. The
    // lines and the exit asked for from now on follow it there, in order, so
    // they reach the helper after its greeting; Exit then does not wait for
    // the helper either. Once per client.
    void LaunchBeside(const std::wstring& resourceDir);

    // "state:<text>\n"; the text is UTF-8.
    void SendState(const std::string& utf8Text);
    // "progress:<0..100>\n"; values outside are clamped.
    void SendProgress(int value);
    // "exit:\n", then waits a bounded time for the helper to end, then KillHelper.
    void Exit();
    // Closes the job and terminates the helper (exit code 1).
    void KillHelper();

    HANDLE Job() const { return job_; }
    CChildProcess& Helper() { return helper_; }
    HANDLE Pipe() const { return pipe_.Handle(); }
    const LoadingAnimOptions& Options() const { return options_; }

private:
    friend int LaunchLoadingHelper(CLoadingAnimClient& client, const std::wstring& resourceDir);

    bool WriteLine(const std::string& line);
    bool ReadGreeting();
    // Runs the step now, or on the client's thread behind the earlier ones
    // once LaunchBeside started it.
    void Run(std::function<void()> step);
    void ExitNow();
    // Waits for the helper's end (true) or the client's end (false).
    bool WaitForHelper(DWORD ms);
    void StepLoop();

    LoadingAnimOptions options_;
    HANDLE job_ = nullptr;
    CChildProcess helper_;
    CNamedPipeServer pipe_;
    bool spare_ = false;

    HANDLE cancel_ = nullptr;  // set when the client ends
    std::mutex stepsMutex_;
    std::condition_variable stepsReady_;
    std::deque<std::function<void()>> steps_;
    bool stopping_ = false;
    std::thread beside_;
};

// Starts the helper with "--pipename <pipe> --pid <this process> --resoure_dir
// <resourceDir>", waits up to the greeting budget for its "hello" (a helper
// that neither greets nor ends by then is terminated) and puts it in the job
// (a job of the name that already exists is not used: an unnamed one is).
// Answers the start code of CChildProcess::Launch (0, -23 not found, -22);
// -22 without a start when the client has no pipe of its own.
int LaunchLoadingHelper(CLoadingAnimClient& client, const std::wstring& resourceDir);

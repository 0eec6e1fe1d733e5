#pragma once
// One background load of an image window: fetches a picture from an HTTP or
// HTTPS address (libcurl first, WinINet when that fails), hands the bytes to
// the window's picture holder and, on success, posts UM_IMAGE_LOADED to the
// window's host. A file or share address (SUiUtil::IsFileOrShareAddress) is
// refused and logged, without a retry.
//
// Every wait is bounded by the load's time-outs and stops at a cancel, so
// the runner that owns the task can be destroyed on the UI thread without
// hanging it. Certificates are always verified. A picture is taken under the
// caps of GdiplusImage.h, from the network as from a file: an answer that
// grows over kMaxPictureBytes is ended and refused, without a retry.
#include <atomic>
#include <memory>
#include <string>

#include "Share/WinApi.h"
// After the Windows types.
#include <wininet.h>

#include "frame/ITask.h"
#include "uikit/CASyncBitmap.h"

// Posted to the host window after a successful load: wParam 0, lParam the
// image control's address (for the host to hand the message on, never to
// dereference).
inline constexpr UINT UM_IMAGE_LOADED = 11025;

// The record of one asynchronous WinINet request: the request handle, the
// events the status callback sets, the bytes received and the read buffer.
struct AsyncRequestContext {
    static constexpr DWORD kBufferSize = 4096;
    AsyncRequestContext();
    ~AsyncRequestContext();
    AsyncRequestContext(const AsyncRequestContext&) = delete;
    AsyncRequestContext& operator=(const AsyncRequestContext&) = delete;
    // The INTERNET_BUFFERSW header at the start of the block, its data area after it.
    INTERNET_BUFFERSW* Buffers() { return reinterpret_cast<INTERNET_BUFFERSW*>(block); }
    void ResetBuffers();

    std::atomic<HINTERNET> request{nullptr};
    HANDLE handleCreated = nullptr;
    HANDLE requestComplete = nullptr;
    HANDLE handleClosing = nullptr;
    std::string received;
    DWORD bufferSize = kBufferSize;
    BYTE* block = nullptr;
};

class CLoadFile : public ITask {
public:
    CLoadFile();
    ~CLoadFile() override;

    int32_t Run() override;
    bool Cancel() override;
    // One attempt; true when the picture (or a finished load without one) arrived.
    virtual bool LoadOnce();

    bool IsCancelled() const { return cancelled_.load(); }

    HWND hostWindow = nullptr;
    std::wstring url;
    std::shared_ptr<CASyncBitmap> picture;
    void* control = nullptr;
    int connectTimeoutMs = 3000;
    int sendTimeoutMs = 3000;
    int receiveTimeoutMs = 3000;
    int attempts = 3;
    // Replaces the system's trusted roots for the libcurl path (tests hand
    // in the authority of their own server, or one that signed nothing).
    std::string caFile;

protected:
    bool LoadByCurl();
    bool LoadByInternet();

private:
    // Waits for the event in 100-ms slices until it is set, the bound has
    // passed or the task was cancelled; true when it was set.
    bool WaitSliced(HANDLE event, DWORD boundMs, bool stopOnCancel);
    // The steps of LoadByInternet: waits for the request handle (when it
    // comes through the callback) and the answer; reads the body into the
    // record (empty when it fails or is over the cap); closes the request,
    // keeping the record alive when WinINet may still call back with it.
    bool WaitForRequest(AsyncRequestContext& record, HINTERNET* request, DWORD bound);
    void ReadBody(HINTERNET request, AsyncRequestContext& record, DWORD bound);
    void CloseRequest(HINTERNET request, const std::shared_ptr<AsyncRequestContext>& record, DWORD bound);
    DWORD LoadBoundMs() const;

    std::atomic<bool> cancelled_{false};
    bool refused_ = false;
};

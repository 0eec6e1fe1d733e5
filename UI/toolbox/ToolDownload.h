#pragma once
// The download of a tool's file: a length probe, then the shared verified
// download by that length (the tool list carries no digest): the missing
// tail resumed, progress at most every 100 ms. Bytes arrive in
// "<name>.part"; only a file of exactly the announced, non-zero length is
// renamed to its final name, so the final file is always complete. A rename
// that another program's handle still holds up after a few seconds keeps
// the complete part, which the next download takes without fetching it.
#include <cstdint>
#include <functional>
#include <string>

#include "Share/Handles.h"

// Percent done; answers whether the transfer may go on.
using ToolDownloadProgress = std::function<bool(int32_t percent)>;
// Answers whether the transfer must end (polled also while no data comes).
using ToolDownloadCancelled = std::function<bool()>;

struct ToolDownloadResult {
    std::wstring path;             // folder joined with name
    uint64_t announcedLength = 0;  // 0 when the server announced none
    bool complete = false;         // the file at `path` has exactly that length (> 0)
    // When complete: the file, open for reading with writing and deleting
    // refused to everyone, so that what runs is what was checked.
    handles::UniqueHandle file;
};

// Only https addresses are fetched; any other address leaves the files as they
// are and reports an incomplete result. Never throws.
ToolDownloadResult DownloadToolFile(const std::wstring& folder, const std::wstring& name,
                                    const std::string& address, const ToolDownloadProgress& progress,
                                    const ToolDownloadCancelled& cancelled = {});

// True for an address that starts with "https://" (case ignored).
bool IsHttpsAddress(const std::string& address);
// True for an address that starts with "http://" or "https://" (case ignored).
bool IsWebAddress(const std::string& address);

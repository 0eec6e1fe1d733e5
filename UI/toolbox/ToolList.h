#pragma once
// The toolbox's data side: the tool list of the makers' service
// ("/Index/Driver/toolList"), the records that hold it and the local file a
// downloaded tool is kept in. Texts of the reply stay UTF-8 as they arrive.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One category of the list; the page makes one group of tiles per category.
struct ToolType {
    int32_t id = 0;
    std::string name;
    int32_t module = 0;  // carried, not read
    int32_t order = 0;   // carried; nothing sorts by it
};

// One tool of the list.
struct ToolInfo {
    int32_t id = 0;
    std::string tool_name;
    int32_t tool_type = 0;  // id of the ToolType whose group holds the tool
    std::string logo_url;
    // 1 web link, 2 installer, 3 portable program; other values download only.
    int32_t click_type = 0;
    std::string click_url;
    int32_t is_recommend = 0;  // 1: recommended (the first three get a banner)
    std::string description;
    int32_t order = 0;
    std::string config;  // the tool's sub-key under the Uninstall keys
};

// The outcome of one GetToolList.
struct ToolListResult {
    int32_t status = -1;  // HTTP status; -1 when no reply arrived
    int32_t code = 0;     // the reply's "code", when present
    std::string msg;      // the reply's "msg", when present
    std::vector<ToolType> types;
    std::vector<ToolInfo> tools;
};

// One synchronous request on the calling thread. Failures show only in the
// fields of the result; without a signing secret nothing is sent (status -1). The transfer ends when the
// server stalls for longer than the low-speed window, or soon after `cancelled` answers true.
ToolListResult GetToolList(const std::function<bool()>& cancelled = {});

// Reads a reply body into the result (status already set). Used for status
// 200 only; every field is read only when present, and an element that
// cannot be read is left out.
void ParseToolListReply(const std::string& body, ToolListResult& result);

// Click types the page and the actions tell apart.
inline constexpr int32_t kToolClickWebLink = 1;
inline constexpr int32_t kToolClickInstaller = 2;
inline constexpr int32_t kToolClickPortable = 3;

// "<program data>\QMVelmoraReNewToolbox": where downloaded tools are kept (a
// folder only administrators and SYSTEM may change, made by
// toolbox_files::PrepareToolFolder); empty when the system names no program
// data folder.
std::wstring GetToolFolder();
// "<32 upper-case hex digits of the MD5 of click_url>.exe".
std::wstring GetToolFileName(const std::string& clickUrl);
// GetToolFolder() + "\" + GetToolFileName(tool.click_url); empty without a folder.
std::wstring GetToolLocalPath(const ToolInfo& tool);

// The browser User-Agent text that list and download requests send, followed
// by the "downloadUA" setting, and the "downloadToken" of X-Tessivo-Token.
// Both settings go only to the makers' own hosts (service_hosts::
// IsServiceAddress); other hosts get the browser text alone.
std::string ToolBrowserAgent();
std::string ToolRequestUserAgent();
std::string ToolRequestToken();

#pragma once
// The exports of the download SDK dk.dll, imported by name. Every function
// answers 0 for success unless noted.
#include <cstdint>

#ifndef XLDL_API
#define XLDL_API __declspec(dllimport)
#endif

#pragma pack(push, 8)
struct XLDLInitParam {
    const char* app_id;       // ANSI
    const char* sdk_version;  // "1.2.3"
    const char* conf_path;    // ANSI folder for the SDK's own files
    uint8_t flag;             // always 1
};

struct XLDLTaskParam {
    const char* save_path;  // UTF-8 folder
    const char* file_name;  // UTF-8
    const char* url;        // UTF-8
};

// 40 bytes; the program reads the total and done byte counts and the state.
struct XLDLTaskState {
    uint64_t reserved0;
    uint64_t total_size;
    uint64_t done_size;
    uint8_t state;  // 8 done, 9 failed (both final); 5 is stopped by the flows
    uint8_t reserved1[15];
};
#pragma pack(pop)
static_assert(sizeof(XLDLTaskState) == 40, "task state block is 40 bytes");

// Final states of a task.
constexpr uint8_t kXLDLStateDone = 8;
constexpr uint8_t kXLDLStateFailed = 9;
// The size of the id array given to xl_dl_get_unfinished_tasks.
constexpr uint32_t kXLDLMaxUnfinished = 24;

extern "C" {
XLDL_API int xl_dl_init(const XLDLInitParam* param);
XLDL_API int xl_dl_set_upload_switch(int on);
// session: 4096 bytes, receives the NUL-terminated session text.
XLDL_API int xl_dl_login(const char* loginToken, char* session);
XLDL_API int xl_dl_create_p2sp_task(const XLDLTaskParam* param, uint64_t* taskId);
XLDL_API int xl_dl_set_task_token(uint64_t taskId, const char* taskToken);
XLDL_API int xl_dl_start_task(uint64_t taskId);
XLDL_API int xl_dl_get_task_state(uint64_t taskId, XLDLTaskState* state);
XLDL_API int xl_dl_stop_task(uint64_t taskId);
// ids: room for 24; count receives how many were written.
XLDL_API int xl_dl_get_unfinished_tasks(uint64_t* ids, uint32_t* count);
XLDL_API int xl_dl_uninit();
}

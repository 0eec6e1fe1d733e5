#pragma once
// The interface of the account module "accountmod.dll", as the program
// loads it: its notifications, its interfaces and its one export.
//
// The module hands out seven interfaces. Each is a table of virtual operations
// in a fixed order (the module is built apart from the program, so the order
// is the contract): runs of operations the program never calls keep their
// places as do-nothing placeholders named UnusedN, N being the slot. The
// interfaces have no virtual destructor (it would take two slots); the module
// owns its objects and the program never deletes one. Texts go in and out as
// zero-terminated UTF-16; a returned text belongs to the module, is never
// null (absent is ""), and callers copy it at once.
#include <windows.h>

// Notifications the module posts to its owner window.
// The sign-in state changed: wParam 1 after a successful sign-in, else 0 (the
// caption part also sends it with 0 after a logout).
constexpr UINT UM_ACCOUNT_LOGIN_RESULT = 31024;
// The sign-in page asked for customer service (no parameters).
constexpr UINT UM_ACCOUNT_LOGIN_PAGE = 31025;
// A sign-in failed: lParam is the non-zero failure code.
constexpr UINT UM_ACCOUNT_LOGIN_ERROR = 31028;

// The module's small persistent key/value store, kept across runs.
class IAccountConfigStore {
public:
    virtual const wchar_t* GetText(const wchar_t* key) = 0;  // "" when absent
    virtual int GetInt(const wchar_t* key) = 0;              // 0 when absent
    virtual void SetText(const wchar_t* key, const wchar_t* text) = 0;
    virtual void SetInt(const wchar_t* key, unsigned value) = 0;
    virtual void Unused5() {}
    virtual void Unused6() {}
    virtual void Unused7() {}
    virtual void Unused8() {}
    // The login token of the last signed-in user; "" when none is stored.
    virtual const wchar_t* GetLoginToken() = 0;
    // Replaces the stored token; "" clears it.
    virtual void SetLoginToken(const wchar_t* token) = 0;
};

// Addresses of the makers' web pages and the customer-service entry points.
class IAccountUrlBuilder {
public:
    virtual const wchar_t* GetStartText(int n) = 0;  // handed to IAccountSettings::Start
    virtual const wchar_t* GetAuxText1(int n) = 0;
    virtual const wchar_t* GetAuxText2(int n) = 0;
    virtual void Unused4() {}
    virtual const wchar_t* GetAuxText3(int n) = 0;
    virtual const wchar_t* GetAuxText4(int n) = 0;
    virtual void Unused7() {}
    virtual void Unused8() {}
    // The complete, signed address of a page: JSON parameters, a relative path
    // ending in "?", a base address ending in "/". Loaded unchanged.
    virtual const wchar_t* BuildUrl(const wchar_t* json, const wchar_t* path, const wchar_t* base) = 0;
    // Opens the customer-service page for a product and an entry code
    // ("pc_button", "pc_login", "pc_menu"); the result is not used.
    virtual int OpenCustomerService(const wchar_t* product, const wchar_t* entry, int flag,
                                    const wchar_t* base) = 0;
    virtual void Unused11() {}
    virtual void Unused12() {}
    virtual void Unused13() {}
    virtual void Unused14() {}
    virtual void Unused15() {}
    virtual void Unused16() {}
    virtual void Unused17() {}
    virtual void Unused18() {}
    virtual void Unused19() {}
    virtual void Unused20() {}
    virtual void Unused21() {}
    // The module's description of the system, for the page that asks.
    virtual const wchar_t* GetSystemInfo() = 0;
};

// Values the makers' service gives the module (server-side settings).
class IAccountSettings {
public:
    // Newest version in the program's form ("350"); compared as text.
    virtual const wchar_t* GetOnlineVersion() = 0;
    // Slot 2 of a run the start-up never calls: false hides the caption's sign
    // button and head picture.
    virtual bool IsAccountEnabled() = 0;
    virtual void Unused3() {}
    virtual void Unused4() {}
    virtual void Unused5() {}
    virtual void Unused6() {}
    virtual void Unused7() {}
    virtual void Unused8() {}
    virtual void Unused9() {}
    virtual void Unused10() {}
    virtual void Unused11() {}
    // "" means: open the product page instead.
    virtual const wchar_t* GetOfficialSiteUrl() = 0;
    virtual void SetOfficialSiteUrl(const wchar_t* url) = 0;
    virtual void Unused14() {}
    virtual void Unused15() {}
    virtual void Unused16() {}
    virtual void Unused17() {}
    virtual void Unused18() {}
    virtual void Unused19() {}
    virtual void Unused20() {}
    virtual void Unused21() {}
    virtual bool IsBottomAdEnabled() = 0;
    virtual void Unused23() {}
    virtual void Unused24() {}
    virtual void Unused25() {}
    virtual void Unused26() {}
    // "1" switches the usage-report channel on.
    virtual const wchar_t* GetReportSwitch() = 0;
    virtual void Unused28() {}
    // The server-side setting of that name; "" when absent.
    virtual const wchar_t* GetValue(const wchar_t* key) = 0;
    // Starts the module with the URL builder's start text; true when started.
    virtual bool Start(const wchar_t* startText) = 0;
    virtual void SetStartOption(bool option) = 0;
    // A JSON object text; its member "res" feeds the hot-plug start record.
    virtual const wchar_t* GetPlugConfig() = 0;
};

// How the module identifies this client to the makers' services.
class IAccountClientIdentity {
public:
    virtual const wchar_t* GetCurrentVersion() = 0;
    virtual void Unused2() {}
    virtual void Unused3() {}
    virtual void Unused4() {}
    virtual void Unused5() {}
    virtual void Unused6() {}
    virtual const wchar_t* GetClientKey() = 0;
    virtual void Unused8() {}
    virtual void Unused9() {}
    virtual void Unused10() {}
    // "version_information" of signed requests.
    virtual const wchar_t* GetVersionInformation() = 0;
    // "m_id" of signed requests.
    virtual const wchar_t* GetMachineId() = 0;
};

// The signed-in user.
class IAccountUser {
public:
    virtual const wchar_t* GetUserId() = 0;  // "" when nobody is signed in
    // Slot 2 of a run the start-up never calls: the address of the user's head
    // picture, shown by the caption part.
    virtual const wchar_t* GetHeadImageUrl() = 0;
    virtual void Unused3() {}
    virtual void Unused4() {}
    virtual void Unused5() {}
    virtual void Unused6() {}
    virtual void Unused7() {}
    virtual void Unused8() {}
    virtual void Unused9() {}
    virtual void Unused10() {}
    virtual void Unused11() {}
    virtual void Unused12() {}
    virtual void Unused13() {}
    virtual void Unused14() {}
    // How the user signed in; "8" is the device login.
    virtual const wchar_t* GetLoginType() = 0;
    virtual void Unused16() {}
    virtual void Unused17() {}
    virtual void Unused18() {}
    virtual void Unused19() {}
    virtual void Unused20() {}
    virtual void Unused21() {}
    virtual void Unused22() {}
    // Where the next sign-in comes from: "0" the sign-in page, "1" a refresh.
    virtual void SetLoginTrigger(const wchar_t* trigger) = 0;
    virtual void Unused24() {}
    virtual void Unused25() {}
    virtual bool IsLoggedIn() = 0;
    virtual void Unused27() {}
    virtual void Unused28() {}
    virtual void Unused29() {}
    virtual void Unused30() {}
    virtual void Unused31() {}
    virtual void Unused32() {}
    virtual void Unused33() {}
    virtual void LoginWithStoredToken(bool silent) = 0;
    virtual void LoginWithToken(const wchar_t* token, bool flag) = 0;
    virtual void Relogin(bool flag) = 0;
    virtual void Unused37() {}
    virtual void Logout() = 0;
    virtual void Unused39() {}
    virtual void Unused40() {}
    virtual void Unused41() {}
    virtual void Unused42() {}
    virtual void Unused43() {}
    virtual void Unused44() {}
    virtual const wchar_t* GetUserInfoJson() = 0;
    // The device login's token, used when no login token is stored.
    virtual const wchar_t* GetFallbackToken() = 0;
    // The number shown after "ID：" in sign-in failure tips.
    virtual const wchar_t* GetDisplayId() = 0;
    // True when the current sign-in is no longer valid; *code is its failure code.
    virtual bool IsLoginInvalid(int* code) = 0;
    virtual void Unused49() {}
    virtual void Unused50() {}
    virtual const wchar_t* GetSummaryJson() = 0;
};

// The usage-report channel.
class IAccountReporter {
public:
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual int Report(const wchar_t* kind, const wchar_t* json) = 0;  // result not used
    virtual void Unused4() {}
    virtual void Unused5() {}
    virtual void SetAppKey(const wchar_t* key) = 0;
    virtual void Unused7() {}
    virtual void SetChannel(const wchar_t* channel) = 0;
    virtual void SetFlag(int flag) = 0;
    virtual void SetServerUrl(const wchar_t* url) = 0;
};

// The module object that "GetAccountExport" returns (the same every call).
class IAccountModule {
public:
    // Once, just before the library is freed.
    virtual void Release() = 0;
    // The window that receives UM_ACCOUNT_* notifications.
    virtual void SetOwnerWindow(HWND owner) = 0;
    virtual void SetConfigPath(const wchar_t* path) = 0;
    virtual void Unused4() {}
    virtual IAccountConfigStore* GetConfigStore() = 0;
    virtual IAccountUrlBuilder* GetUrlBuilder() = 0;
    virtual IAccountSettings* GetSettings() = 0;
    virtual IAccountClientIdentity* GetClientIdentity() = 0;
    virtual IAccountUser* GetUser() = 0;
    virtual IAccountReporter* GetReporter() = 0;
    virtual void Unused11() {}
    virtual void Unused12() {}
    virtual void Unused13() {}
    virtual void SetServiceUrl(const wchar_t* url, int flag) = 0;
    virtual void Unused15() {}
    virtual void Unused16() {}
    virtual void Unused17() {}
    virtual void Unused18() {}
    virtual void Unused19() {}
    virtual void Initialize(const wchar_t* version, const wchar_t* source, const wchar_t* product,
                            const wchar_t* appKey, const wchar_t* apiBase, bool flag,
                            const wchar_t* extra) = 0;
};

// The library's one export.
using GetAccountExportFn = IAccountModule* (*)();

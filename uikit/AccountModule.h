#pragma once
// The account module "accountmod.dll" and the account session, the program's
// one door to it.
#include "Share/WinApi.h"

#include <memory>
#include <string>
#include <thread>

#include "shipped/accountmod/AccountModuleSdk.h"

// Keys of the module's persistent store read by the program.
inline constexpr wchar_t kStoreRunListKeyIndex[] = L"RunListKeyIndex";
inline constexpr wchar_t kStoreDevToolPath[] = L"DevToolPath";
inline constexpr wchar_t kStorePackageName[] = L"package_name";
inline constexpr wchar_t kStoreTipTimeStamp[] = L"LastShowUserInfoCompletionTipTimeStamp";
inline constexpr wchar_t kStoreTipDoNotShow[] = L"DoNotShowUserInfoCompletionTipRecently";

// Loads "accountmod.dll" from the program's folder and hands out its module.
class CBLLAccountDllLoader {
public:
    // A library that cannot be loaded ends the process (a box, exit code -1):
    // nothing of the program works without it.
    CBLLAccountDllLoader();
    ~CBLLAccountDllLoader();
    CBLLAccountDllLoader(const CBLLAccountDllLoader&) = delete;
    CBLLAccountDllLoader& operator=(const CBLLAccountDllLoader&) = delete;

    // The module object; null when the library has no "GetAccountExport".
    IAccountModule* GetInterface();

    // Test programs that do not ship the library give a factory that stands
    // in for its export; set before the session is first made.
    static void SetExportForTesting(GetAccountExportFn factory);

private:
    HMODULE module_ = nullptr;
    GetAccountExportFn factory_ = nullptr;
};

// The fifteen identity texts that start-up, the caption part and the
// reinstall-result dialog hand the session, in their order.
struct AccountIdentityTexts {
    std::wstring productCode;   // product folder name "QMVelmoraReNew"
    std::wstring configPath;    // the program's config.ini
    std::wstring version;       // "350"
    std::wstring source;        // "001"
    std::wstring product;       // "661"
    std::wstring appKey;        // 32 letters and digits
    std::wstring apiBase;       // API host, ends in "/"
    std::wstring serviceBase;   // the module's service host, ends in "/"
    std::wstring productPage;   // the product's page on the makers' site
    std::wstring combined;      // "661350000"
    std::wstring reportAppKey;  // the application key again, for the report channel
    std::wstring empty1, empty2, empty3;
    std::wstring fifteenth;  // empty from every caller
};

// The identity texts from the program's constants and "service.ini".
AccountIdentityTexts GetAccountIdentityTexts();

// The process-wide account session.
class CBLLUserSession {
public:
    // The session, made (and the library loaded) on the first call.
    static CBLLUserSession* Instance();
    // Deletes the session; nothing when none was made.
    static void Release();

    // Once per process: stores the texts and starts the module; later calls
    // return false and change nothing.
    bool InitOnce(const AccountIdentityTexts& texts);
    // InitOnce (with an empty fifteenth text), then tells the module its
    // service address and starts it; sets up the report channel when the
    // module's report switch is "1". The module's start result.
    bool Init(HWND window, const AccountIdentityTexts& texts, bool startOption, bool keepWindow);
    // InitOnce here, then Init and RefreshLogin(true) on a thread of the
    // session's own, as the module's start and sign-in ask its service and
    // wait for the answer; posts `answered` to `notify` when both are done,
    // wParam 1 when the module started. A second call waits for the first
    // one's thread; the session waits for it when it goes.
    void StartBeside(HWND notify, UINT answered, const AccountIdentityTexts& texts, bool startOption,
                     bool keepWindow);
    void AttachWindow(HWND window);
    bool IsReady() const { return true; }

    // Null when the session has no loader.
    IAccountConfigStore* GetConfigStore();
    IAccountUrlBuilder* GetUrlBuilder();
    IAccountSettings* GetSettings();
    IAccountClientIdentity* GetClientIdentity();
    IAccountUser* GetUser();
    IAccountReporter* GetReporter();
    CBLLAccountDllLoader* GetLoader() { return loader_.get(); }

    // Signs in with the stored token; a token that signs nobody in is cleared.
    void RefreshLogin(bool silent);
    // 1 when a login token is stored; otherwise starts the device login and 0.
    int EnsureLoginToken();
    void Logout();
    void Relogin(const std::wstring& trigger, bool flag);

    std::wstring BuildServiceNotificationUrl();
    std::wstring BuildAboutUrl();
    std::wstring BuildUserCenterUrl();
    // kind 1 to 4 adds "loginFlag" ("wechat", "phone", "email", "qq").
    std::wstring BuildLoginUrl(int kind);
    // The feedback page on the makers' feedback host.
    std::wstring BuildFeedbackUrl();

    std::wstring GetAuxText1();
    std::wstring GetAuxText2();
    std::wstring GetAuxText3();
    std::wstring GetAuxText4();

    // The identity texts by index (0 to 12 can be set; 14 is always empty).
    std::wstring GetIdentityText(int index) const;
    void SetIdentityText(int index, const std::wstring& text);
    std::wstring GetProductCode() const { return GetIdentityText(0); }
    std::wstring GetWebBaseUrl() const { return GetIdentityText(5); }
    std::wstring GetProductPageUrl() const { return GetIdentityText(10); }
    std::wstring GetConfigPath() const { return configPath_; }

    CBLLUserSession(const CBLLUserSession&) = delete;
    CBLLUserSession& operator=(const CBLLUserSession&) = delete;

private:
    CBLLUserSession();
    ~CBLLUserSession();
    IAccountModule* Module();
    std::wstring PageUrl(const std::wstring& json, const wchar_t* path, const std::wstring& base);

    std::unique_ptr<CBLLAccountDllLoader> loader_;
    std::thread starter_;
    std::wstring texts_[15];
    std::wstring configPath_;
};

/*
 * Reaches the account module's parts through the process-wide session, which is created on first
 * use, and stores nothing of its own: a missing part comes back as null and its texts as empty, so
 * only the pointers need a test before use.
 */
#include "uikit/AccountAccess.h"

namespace account_access {

CBLLUserSession* Session() {
    return CBLLUserSession::Instance();
}

IAccountUser* User() {
    CBLLUserSession* s = Session();
    return s ? s->GetUser() : nullptr;
}

IAccountSettings* Settings() {
    CBLLUserSession* s = Session();
    return s ? s->GetSettings() : nullptr;
}

IAccountUrlBuilder* UrlBuilder() {
    CBLLUserSession* s = Session();
    return s ? s->GetUrlBuilder() : nullptr;
}

std::wstring Text(const wchar_t* text) {
    return text ? text : L"";
}

std::wstring UserId() {
    IAccountUser* u = User();
    return u ? Text(u->GetUserId()) : std::wstring();
}

std::wstring LoginType() {
    IAccountUser* u = User();
    return u ? Text(u->GetLoginType()) : std::wstring();
}

}  // namespace account_access

#pragma once
// The signed-in account as the window parts reach it: the session's user,
// settings and address builder (null while the account module is not there),
// and the user's id and login type as texts.
#include <string>

#include "uikit/AccountModule.h"

namespace account_access {

CBLLUserSession* Session();
IAccountUser* User();
IAccountSettings* Settings();
IAccountUrlBuilder* UrlBuilder();
// The module's text, or the empty text for null.
std::wstring Text(const wchar_t* text);
// Empty when nobody is there.
std::wstring UserId();
std::wstring LoginType();

}  // namespace account_access

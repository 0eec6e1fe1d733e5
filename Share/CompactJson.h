#pragma once
// Compact JSON objects of text members, as the web pages and the account
// module's addresses take them: no spaces, non-ASCII characters as UTF-8
// (no \u escapes), control characters escaped.
#include <initializer_list>
#include <string>
#include <utility>

using JsonTextMembers = std::initializer_list<std::pair<const char*, std::wstring>>;

// The members in the order given (pages that read them in a fixed order).
std::wstring CompactJsonInOrder(JsonTextMembers members);
// The members in ascending byte order of their names.
std::wstring CompactJsonSorted(JsonTextMembers members);

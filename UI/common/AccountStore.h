#pragma once
// The account module's persistent key/value store, as the small dialogs use
// it: a missing session or value reads as an empty text; a write without a
// session is dropped.
#include <string>

namespace accountstore {

std::wstring GetText(const std::wstring& key);
void SetText(const std::wstring& key, const std::wstring& value);

}  // namespace accountstore

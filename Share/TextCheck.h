#pragma once
// Small tests and splits of texts.
#include <string>

// True when the text holds a line feed, carriage return, space or tab.
// No caller in the program: kept as a named interface.
bool ContainsWhitespace(const std::wstring& text);
// True when the bytes hold at least one byte of 0x80 or above and every lead byte
// is followed by its full count of continuation bytes (lead bytes up to 0xFD, as
// the old UTF-8 definition allowed). Pure ASCII and the empty text give false.
bool IsUtf8Text(const std::string& bytes);
// The part after the last separator ("/" wins over "\"), after dropping one
// trailing separator; false (and an empty name) when there is none.
// No caller in the program: kept as a named interface.
bool GetFileNamePart(const std::wstring& path, std::wstring& name);
// The part up to and including that separator; false when there is none.
// No caller in the program: kept as a named interface.
bool GetFolderPart(const std::wstring& path, std::wstring& folder);

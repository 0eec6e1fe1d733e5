#pragma once
// Reads and builds command lines made of switches "/name=value" (a value may be
// a double-quoted text holding blanks). Switch names match without regard to
// letter case. Failures are reported as the error text of CUniteBase; nothing
// throws.
#include <map>
#include <string>

#include "Share/CRegEx.h"
#include "Share/CUniteBase.h"
// <windows.h> renames GetCommandLine; every unit must see the same name.
#include "Share/WinApi.h"

class CCmdLineParse : public CUniteBase {
public:
    CCmdLineParse() = default;
    // Joins the arguments after the program path with one blank, unquoted; does not parse.
    CCmdLineParse(int argc, const wchar_t* const* argv);
    ~CCmdLineParse() override = default;

    // Fills the switches from the text: every "/name=value" in it, names lower-cased,
    // values kept as written (quotes included), a later switch replacing an earlier one.
    // False with "Err:无法解析命令行参数\r\n<text>" when the text holds no switch.
    bool Parse(const std::wstring& text);
    // Parse of the text given at construction.
    // No caller in the program: kept as a named interface.
    bool ParseStored();

    // The value without its surrounding double quotes; false for an empty or absent name.
    bool GetValue(const std::wstring& name, std::wstring& value) const;
    // GetValue's value, or the empty text when absent.
    // No caller in the program: kept as a named interface.
    std::wstring GetValueText(const std::wstring& name) const;
    // Stores the value under the name as given (not lower-cased).
    void SetValue(const std::wstring& name, const std::wstring& value);

    // Every switch as name="value", in name order, separated by one blank.
    // A value (without its surrounding quotes) that holds a double quote or a
    // line break cannot be written so that it is read back whole: false, the
    // text empty, the refusal logged.
    bool BuildCommandLine(std::wstring& out) const;
    // BuildCommandLine's text; empty when it refuses.
    std::wstring GetCommandLine() const;

    const std::wstring& StoredText() const { return stored_; }
    const std::map<std::wstring, std::wstring>& Switches() const { return switches_; }

private:
    std::wstring stored_;
    CRegEx<std::wstring> matcher_;
    std::map<std::wstring, std::wstring> switches_;
};

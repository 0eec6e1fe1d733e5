#include "frame/CCmdLineParse.h"

#include <cwctype>
#include <vector>

#include "log/QMLog.h"

namespace {

// Name: a slash and non-blank characters; value: a quoted text (the shortest run up to
// the next quote, possibly empty: the builder writes an empty value as "") or the
// non-blank run right after the equals sign, possibly empty.
const wchar_t kSwitchPattern[] = L"(/\\S+)\\s*=(\".*?\"|\\S*)";

std::wstring Lower(std::wstring text) {
    for (auto& c : text)
        c = static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c)));
    return text;
}

// Removes every double quote at the start and at the end.
std::wstring Unquote(const std::wstring& value) {
    const size_t first = value.find_first_not_of(L'"');
    if (first == std::wstring::npos)
        return std::wstring();
    const size_t last = value.find_last_not_of(L'"');
    return value.substr(first, last - first + 1);
}

}  // namespace

CCmdLineParse::CCmdLineParse(int argc, const wchar_t* const* argv) {
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            stored_ += L' ';
        if (argv[i])
            stored_ += argv[i];
    }
}

bool CCmdLineParse::Parse(const std::wstring& text) {
    switches_.clear();
    std::vector<std::vector<std::wstring>> matches;
    if (!matcher_.fetchAll(matches, kSwitchPattern, text)) {
        FormatErrText(L"Err:无法解析命令行参数\r\n%s", text.c_str());
        return false;
    }
    for (const auto& m : matches) {
        if (m.size() != 3) {
            FormatErrText(L"Err:参数有异常\r\n%s", m.empty() ? L"" : m[0].c_str());
            return false;
        }
        switches_[Lower(m[1])] = m[2];
    }
    return true;
}

bool CCmdLineParse::ParseStored() {
    return Parse(stored_);
}

bool CCmdLineParse::GetValue(const std::wstring& name, std::wstring& value) const {
    if (name.empty())
        return false;
    auto it = switches_.find(Lower(name));
    if (it == switches_.end())
        return false;
    value = Unquote(it->second);
    return true;
}

std::wstring CCmdLineParse::GetValueText(const std::wstring& name) const {
    std::wstring value;
    return GetValue(name, value) ? value : std::wstring();
}

void CCmdLineParse::SetValue(const std::wstring& name, const std::wstring& value) {
    switches_[name] = value;
}

bool CCmdLineParse::BuildCommandLine(std::wstring& out) const {
    out.clear();
    std::wstring line;
    for (const auto& [name, value] : switches_) {
        const std::wstring text = Unquote(value);
        // The reader's pattern knows no escapes: a quote would end the value
        // early and let the rest be read as switches of its own.
        if (text.find_first_of(L"\"\r\n") != std::wstring::npos) {
            QMLOG_ERROR(L"command line refused: the value of {} holds a quote or a line break: {}", name,
                        text);
            return false;
        }
        if (!line.empty())
            line += L' ';
        line += name + L"=\"" + text + L'"';
    }
    out = std::move(line);
    return true;
}

std::wstring CCmdLineParse::GetCommandLine() const {
    std::wstring out;
    BuildCommandLine(out);
    return out;
}

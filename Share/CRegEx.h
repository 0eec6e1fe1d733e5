#pragma once
// Regular-expression matcher over Boost.Regex (Perl syntax), for std::wstring and
// std::string. Failures of the regex library are caught and left as the error text.
//
// Character classes come from the Windows traits where the Boost build has them.
// Boost builds with GCC for Windows leave them out (boost/regex/config.hpp defines
// BOOST_REGEX_NO_W32 for every GCC Windows build); there the C++-locale traits,
// which classify through the same runtime library, take their place.
#include <boost/exception/exception.hpp>
#include <boost/regex.hpp>
#include <boost/smart_ptr/bad_weak_ptr.hpp>

#include <string>
#include <vector>

#include "Share/CUniteBase.h"
#include "Share/CodePage.h"

namespace regex_detail {
template <typename S>
struct Names;
template <>
struct Names<std::wstring> {
    static constexpr const wchar_t* kFetchAll = L"CRegEx<std::wstring>::fetchAll";
    static constexpr const wchar_t* kFetch = L"CRegEx<std::wstring>::fetch";
};
template <>
struct Names<std::string> {
    static constexpr const wchar_t* kFetchAll = L"CRegEx<std::string>::fetchAll";
    static constexpr const wchar_t* kFetch = L"CRegEx<std::string>::fetch";
};
}  // namespace regex_detail

template <typename S>
class CRegEx : public CUniteBase {
public:
    using Char = typename S::value_type;
#if defined(BOOST_REGEX_NO_W32) || defined(BOOST_REGEX_NO_WIN32_LOCALE)
    using Traits = boost::cpp_regex_traits<Char>;
#else
    using Traits = boost::w32_regex_traits<Char>;
#endif
    using Regex = boost::basic_regex<Char, Traits>;
    using Iter = typename S::const_iterator;

    CRegEx() = default;
    ~CRegEx() override = default;

    // Every match of the pattern, left to right: one row per match with the whole
    // match first, then each group ("" for a group that did not take part).
    // True when at least one match was found.
    bool fetchAll(std::vector<std::vector<S>>& rows, S pattern, S text) {
        if (!Resolve(pattern, text))
            return false;
        rows.clear();
        try {
            const Regex re(pattern);
            Iter start = text.cbegin();
            const Iter end = text.cend();
            boost::match_results<Iter> m;
            // Each search treats its start as the start of the text.
            while (start <= end && boost::regex_search(start, end, m, re)) {
                rows.push_back(Row(m));
                Iter next = m[0].second;
                if (next == m[0].first) {
                    // An empty match: step over one character so the scan always ends.
                    if (next == end)
                        break;
                    ++next;
                }
                start = next;
            }
        } catch (const boost::regex_error& e) {
            FormatErrText(L"fetch boost::bad_expression %s", Acsi2WideByte(e.what()).c_str());
            return false;
        } catch (const boost::bad_weak_ptr& e) {
            FormatErrText(L"fetch boost::bad_weak_ptr %s", Acsi2WideByte(e.what()).c_str());
            return false;
        } catch (const boost::exception&) {
            FormatErrText(L"boost::exception %s", regex_detail::Names<S>::kFetchAll);
            return false;
        }
        return !rows.empty();
    }

    // The whole match and then every group of the first match.
    bool fetch(std::vector<S>& groups, S pattern, S text) {
        if (!Resolve(pattern, text))
            return false;
        groups.clear();
        try {
            const Regex re(pattern);
            boost::match_results<Iter> m;
            if (!boost::regex_search(text.cbegin(), text.cend(), m, re))
                return false;
            groups = Row(m);
            return true;
        } catch (const boost::regex_error& e) {
            FormatErrText(L"fetch boost::bad_expression %s", Acsi2WideByte(e.what()).c_str());
        } catch (const boost::bad_weak_ptr& e) {
            FormatErrText(L"fetch boost::bad_weak_ptr %s", Acsi2WideByte(e.what()).c_str());
        } catch (const boost::exception&) {
            FormatErrText(L"boost::exception %s", regex_detail::Names<S>::kFetch);
        }
        return false;
    }

    // Entry `index` of fetch's result (0 the whole match, 1 the first group); -1
    // joins all entries with the separator; "" for no match or another index.
    S Match(S pattern, S text, int index, S separator) {
        S result;
        if (!Resolve(pattern, text))
            return result;
        std::vector<S> groups;
        if (!fetch(groups, pattern, text))
            return result;
        if (index == -1) {
            for (size_t i = 0; i < groups.size(); ++i) {
                if (i)
                    result += separator;
                result += groups[i];
            }
        } else if (index >= 0 && static_cast<size_t>(index) < groups.size()) {
            result = groups[static_cast<size_t>(index)];
        }
        return result;
    }

private:
    // Empty arguments fall back to the stored pattern and text; false when one is still empty.
    bool Resolve(S& pattern, S& text) const {
        if ((pattern.empty() && pattern_.empty()) || (text.empty() && text_.empty()))
            return false;
        if (pattern.empty())
            pattern = pattern_;
        if (text.empty())
            text = text_;
        return true;
    }

    static std::vector<S> Row(const boost::match_results<Iter>& m) {
        std::vector<S> row;
        row.reserve(m.size());
        for (size_t i = 0; i < m.size(); ++i)
            row.push_back(m[i].matched ? S(m[i].first, m[i].second) : S());
        return row;
    }

    S text_;
    S pattern_;
};

// Status texts of the advertising library become part of a page script: they
// must stay one JavaScript string whatever they hold.
#include <gtest/gtest.h>

#include "UI/promo/ScriptDispatch.h"

namespace {

struct EscapeCase {
    const wchar_t* text;
    const wchar_t* script;
};

TEST(AdStatusScript, KeepsEveryTextInsideOneString) {
    const EscapeCase cases[] = {
        {L"downloading", L"adStatus('downloading')"},
        {L"3;打开成功", L"adStatus('3;打开成功')"},
        {L"", L"adStatus('')"},
        {L"it's", L"adStatus('it\\'s')"},
        {L"');alert(1);('", L"adStatus('\\');alert(1);(\\'')"},
        {L"a\\b", L"adStatus('a\\\\b')"},
        {L"\\'", L"adStatus('\\\\\\'')"},
        {L"say \"hi\"", L"adStatus('say \\\"hi\\\"')"},
        {L"line1\nline2\r", L"adStatus('line1\\nline2\\r')"},
        {L"a\u2028b\u2029c", L"adStatus('a\\u2028b\\u2029c')"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(promo::AdStatusScript(c.text), c.script) << c.text;
}

}  // namespace

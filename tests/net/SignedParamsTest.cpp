// Signatures recomputed by hand from the shipped secret and key.
#include "net/ServiceConfig.h"
#include "net/SignedParams.h"
#include "tests/net/NetTestUtil.h"
#include "tests/support/TestSupport.h"

#include "Share/WinApi.h"

#include <gtest/gtest.h>

#include <regex>

using nettest::Md5Upper;

namespace {

// Rebuilds by hand the text each signing function should hash and compares its upper-case MD5 with
// what the function returned. The JSON forms put sign_secret straight after the closing brace,
// while MakeKeySign and MakeLogSign end their text with app_key instead. The identity values come
// from a ScopedIdentity that has to be alive during the call, and the settings come from a
// configured path shared by the tests, which the last test redirects and then resets.
bool IsSignature(const std::string& s) {
    return std::regex_match(s, std::regex("[0-9A-F]{32}"));
}

TEST(SignedParams, ShippedSettingsHaveTheirLengths) {
    EXPECT_EQ(28u, nettest::ServiceSetting("sign_secret").size());
    EXPECT_EQ(32u, nettest::ServiceSetting("app_key").size());
}

TEST(SignedParams, BuildOfEmptySetSignsThreeMembersInOrder) {
    nettest::ScopedIdentity id;
    id.identity.machineCode = L"机器码";
    SignParams out = BuildSignedParams({});
    // The three signed members plus sign itself. Asserted before the lookups, because operator[]
    // on a missing key would quietly insert an empty value.
    ASSERT_EQ(4u, out.size());
    EXPECT_EQ("CH-1", out["version_information"]);
    EXPECT_TRUE(std::regex_match(out["nonce_str"], std::regex("[A-Za-z0-9]{32}")));
    // The secret follows the closing brace; the bytes hashed are the OEM (936) form.
    std::wstring text = L"{\"m_id\":\"机器码\",\"nonce_str\":\"" +
                        std::wstring(out["nonce_str"].begin(), out["nonce_str"].end()) +
                        L"\",\"version_information\":\"CH-1\"}";
    std::string secret = nettest::ServiceSetting("sign_secret");
    // Copies each char into one wchar_t, which is right for ASCII text only; the Chinese machine
    // code above is therefore written as a wide literal.
    text += std::wstring(secret.begin(), secret.end());
    EXPECT_EQ(Md5Upper(nettest::ToOem(text)), out["sign"]);
    EXPECT_TRUE(IsSignature(out["sign"]));
}

TEST(SignedParams, CallerValuesReplacedAndCallerSignIsSigned) {
    nettest::ScopedIdentity id;
    // The sign passed in is hashed like any other member and only then replaced by the new
    // signature, so it appears in the expected text below.
    const SignParams in{{"m_id", "mine"}, {"nonce_str", "n"}, {"sign", "S"}, {"a", "x\"y"}};
    SignParams out = BuildSignedParams(in);
    EXPECT_EQ("mine", in.at("m_id"));  // the caller's set is untouched
    EXPECT_EQ("MC-1", out["m_id"]);
    EXPECT_NE("n", out["nonce_str"]);
    const std::string expected = "{\"a\":\"x\\\"y\",\"m_id\":\"MC-1\",\"nonce_str\":\"" + out["nonce_str"] +
                                 "\",\"sign\":\"S\",\"version_information\":\"CH-1\"}" +
                                 nettest::ServiceSetting("sign_secret");
    EXPECT_EQ(Md5Upper(expected), out["sign"]);
    // The same input signs differently each time, because a fresh nonce is part of the hashed
    // text.
    SignParams again = BuildSignedParams(in);
    EXPECT_NE(out["nonce_str"], again["nonce_str"]);
    EXPECT_NE(out["sign"], again["sign"]);
}

TEST(SignedParams, AddUsesTheAccountIdentityInPlace) {
    nettest::ScopedIdentity id;
    SignParams params{{"type", "1"}};
    AddSignedParams(params);
    // BuildSignedParams takes MC-1 and CH-1 from the same identity object; this form takes the
    // other pair of values.
    EXPECT_EQ("MID-2", params["m_id"]);
    EXPECT_EQ("V-2", params["version_information"]);
    SignParams unsignedCopy = params;
    // A signature cannot cover itself, so it is removed before the text is rebuilt.
    unsignedCopy.erase("sign");
    EXPECT_EQ(Md5Upper(SignParamsToJson(unsignedCopy) + nettest::ServiceSetting("sign_secret")),
              params["sign"]);
}

TEST(SignedParams, JoinIsSortedAndUnencoded) {
    EXPECT_EQ("a=1&b=2", JoinQueryParams({{"b", "2"}, {"a", "1"}}));
    // With nothing escaped, this a value reads exactly like two parameters, a=x and y=z.
    EXPECT_EQ("a=x&y=z&b= ", JoinQueryParams({{"a", "x&y=z"}, {"b", " "}}));
    EXPECT_EQ("", JoinQueryParams({}));
}

TEST(SignedParams, KeyDriverAndLogForms) {
    const std::string key = nettest::ServiceSetting("app_key");
    const std::string secret = nettest::ServiceSetting("sign_secret");
    EXPECT_EQ(Md5Upper("url=x&key=" + key), MakeKeySign({{"url", "x"}}));
    // The joiner stays even when no parameters come before it.
    EXPECT_EQ(Md5Upper("&key=" + key), MakeKeySign({}));
    EXPECT_EQ(Md5Upper("a=1&b=2&key=" + key), MakeKeySign({{"b", "2"}, {"a", "1"}}));
    // The driver form hashes UTF-8, not the OEM code page.
    const std::string json = "{\"m_id\":\"\xE6\x9C\xBA\",\"system\":\"x\"}";
    EXPECT_EQ(Md5Upper(json + secret), MakeDriverSign(json));
    EXPECT_EQ(Md5Upper(json + key), MakeLogSign(json));
}

// Without service.ini, or with an empty secret or key, nothing is signed: a
// signature over an empty secret would be plain MD5 of the data.
TEST(SignedParams, NothingIsSignedWithoutTheSecretAndKey) {
    testsupport::TempDir dir(L"svcini");
    struct Case {
        const wchar_t* name;
        std::string secret, key;
        // MakeLogSign takes JSON but counts as a key form, because its text ends in app_key.
        bool jsonForms, keyForms;  // which forms can still sign
    } cases[] = {
        {L"missing.ini", "", "", false, false},
        {L"nosecret.ini", "", "k", false, true},
        {L"nokey.ini", "s", "", true, false},
    };
    nettest::ScopedIdentity id;
    for (const auto& c : cases) {
        const std::wstring ini = (dir / c.name).wstring();
        // The first case has neither value, so no file is written and the path names one that does
        // not exist.
        if (!c.secret.empty() || !c.key.empty()) {
            ::WritePrivateProfileStringW(L"service", L"sign_secret",
                                         std::wstring(c.secret.begin(), c.secret.end()).c_str(), ini.c_str());
            ::WritePrivateProfileStringW(L"service", L"app_key",
                                         std::wstring(c.key.begin(), c.key.end()).c_str(), ini.c_str());
        }
        service_config::SetConfigPath(ini);
        SignParams added{{"type", "1"}};
        EXPECT_EQ(c.jsonForms, AddSignedParams(added)) << c.name;
        EXPECT_EQ(c.jsonForms, added.count("sign") == 1) << c.name;
        // Without a secret the result is an empty set, not the parameters left unsigned.
        EXPECT_EQ(c.jsonForms, !BuildSignedParams({{"a", "1"}}).empty()) << c.name;
        EXPECT_EQ(c.jsonForms, !MakeJsonSign({}).empty()) << c.name;
        EXPECT_EQ(c.jsonForms, !MakeDriverSign("{}").empty()) << c.name;
        EXPECT_EQ(c.keyForms, !MakeKeySign({{"url", "x"}}).empty()) << c.name;
        EXPECT_EQ(c.keyForms, !MakeLogSign("{}").empty()) << c.name;
    }
    // The path outlives this test, so it is reset for whichever test runs next.
    service_config::SetConfigPath(L"");
}

}  // namespace

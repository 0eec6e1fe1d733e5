/*
 * Checks how JSON replies are read and refused. CJsonCppReader owns the jsoncpp parser,
 * JsonToTextMap flattens an object into text pairs through the same rules that JsonValueToText
 * applies to one value, and JsonCheckMember tests that a parsed value is an object holding a key.
 * The failure styles differ: the two text functions answer false, while JsonCheckMember throws a
 * std::exception with a readable message.
 */
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Share/CJsonCppReader.h"

using TextMap = std::map<std::string, std::string>;

TEST(CJsonCppReader, ReaderParsesAReply) {
    CJsonCppReader reader;
    // Fatal on null because the following lines call through this pointer.
    ASSERT_NE(reader.GetReader(), nullptr);
    const std::string body = R"({"code":0,"data":{"url":"http://x/券"}})";
    Json::Value root;
    Json::String errors;
    ASSERT_TRUE(reader.GetReader()->parse(body.data(), body.data() + body.size(), &root, &errors));
    EXPECT_EQ(root["data"]["url"].asString(), "http://x/券");
    // The first five bytes are {"cod, which ends inside the key, so the parse must fail and
    // explain itself in errors.
    EXPECT_FALSE(reader.GetReader()->parse(body.data(), body.data() + 5, &root, &errors));
    EXPECT_FALSE(errors.empty());
    EXPECT_TRUE(reader.Prepare());
    EXPECT_TRUE(reader.Release());
    // After Release there is no parser to call, so GetReader has to be checked or used before that
    // point.
    EXPECT_EQ(reader.GetReader(), nullptr);
}

TEST(JsonToTextMap, FlattensEveryScalarKind) {
    TextMap m;
    ASSERT_TRUE(
        JsonToTextMap(R"({"i":1,"s":"x","b":true,"f":false,"n":null,"r":1.5,"u":4294967295,"z":"中"})", m));
    // Booleans become 1 and 0, null becomes the word null, and reals get six decimals, so 1.5
    // reads 1.500000. The value of u is 2^32 - 1, the largest integer accepted; one more is
    // refused in the next test.
    const TextMap expected = {{"i", "1"},    {"s", "x"},        {"b", "1"},          {"f", "0"},
                              {"n", "null"}, {"r", "1.500000"}, {"u", "4294967295"}, {"z", "中"}};
    EXPECT_EQ(m, expected);
    TextMap none;
    // A root of null counts as a reply without pairs and succeeds, unlike a root that is a number,
    // text, boolean or array.
    EXPECT_TRUE(JsonToTextMap("null", none));
    EXPECT_TRUE(none.empty());
}

// Broken or unexpected replies: each answers false and never throws.
TEST(JsonToTextMap, BrokenRepliesAnswerFalse) {
    // Far deeper nesting than jsoncpp allows by default. The library reports this by throwing,
    // which JsonToTextMap has to turn into false.
    const std::string deep = "{\"a\":" + std::string(5000, '[') + std::string(5000, ']') + "}";
    struct Case {
        const char* name;
        std::string body;
        TextMap kept;  // pairs stored before the failure
    };
    // Members are visited in key order and the first bad one ends the work. In "negative", a is
    // stored, b fails and c is never reached; in "object member", m fails before z. Pairs stored
    // earlier stay in the map, so a caller must look at the result before using them.
    const std::vector<Case> cases = {
        {"empty", "", {}},
        {"truncated", R"({"a":"1")", {}},
        {"missing value", R"({"a":})", {}},
        {"bare word", "coupon", {}},
        {"html error page", "<html>502 Bad Gateway</html>", {}},
        {"root array", R"([{"a":1}])", {}},
        {"root number", "5", {}},
        {"root string", R"("text")", {}},
        {"root bool", "true", {}},
        {"too deep", deep, {}},
        {"negative", R"({"a":"ok","b":-1,"c":"later"})", {{"a", "ok"}}},
        {"above 32 bits", R"({"a":4294967296})", {}},
        {"array member", R"({"a":"ok","m":[1]})", {{"a", "ok"}}},
        {"object member", R"({"m":{"x":1},"z":"after"})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextMap m;
        // Starts as true, so the false expected below can only come from the call.
        bool ok = true;
        EXPECT_NO_THROW(ok = JsonToTextMap(c.body, m));
        EXPECT_FALSE(ok);
        EXPECT_EQ(m, c.kept);
    }
}

TEST(JsonValueToText, MarkersForValuesWithoutText) {
    struct Case {
        Json::Value value;
        const char* text;
        bool ok;
    };
    // On failure the text is replaced by a marker rather than left alone, so it means something
    // only together with the returned bool. A negative integer has no text form here, but a
    // negative real such as -0.25 does.
    const std::vector<Case> cases = {
        {Json::Value(Json::objectValue), "jcr_value_object", false},
        {Json::Value(Json::arrayValue), "jcr_value_array", false},
        {Json::Value(-1), "jcr_value_exception", false},
        {Json::Value(Json::UInt64(4294967296ull)), "jcr_value_exception", false},
        {Json::Value(Json::UInt(7)), "7", true},
        {Json::Value(-0.25), "-0.250000", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = "old";
        EXPECT_EQ(JsonValueToText(c.value, text), c.ok);
        EXPECT_EQ(text, c.text);
    }
}

TEST(JsonCheckMember, ThrowsReadableMessages) {
    // Turns both outcomes into a string, so that a normal return can be compared in the same way
    // as an exception's message.
    auto messageOf = [](const Json::Value& v, const std::string& key) -> std::string {
        try {
            JsonCheckMember(v, key);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "<returned>";
    };
    Json::Value obj(Json::objectValue);
    obj["有"] = 1;
    // A member holding null still counts as present: the check is about the key, not its value.
    obj["n"] = Json::Value();
    EXPECT_EQ(messageOf(obj, "有"), "<returned>");
    EXPECT_EQ(messageOf(obj, "n"), "<returned>");
    EXPECT_EQ(messageOf(obj, "缺少"), "Error:json对象key不存在\r\n缺少");
    EXPECT_EQ(messageOf(Json::Value(Json::arrayValue), "a"), "Error:json 不是对象");
    EXPECT_EQ(messageOf(Json::Value(), "a"), "Error:json 不是对象");
    EXPECT_EQ(messageOf(Json::Value("s"), "a"), "Error:json 不是对象");
}

// The way a reply is read: parse with the reader, then check the members needed.
// Every broken or unexpected reply ends in false or in a std::exception.
TEST(JsonCheckMember, BrokenRepliesFailTheCheck) {
    // Each of these bodies is valid JSON, so the refusal comes from the check and not from the
    // parser. The last one shows that keys are compared with case: Code does not satisfy code.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[1,2]", "Error:json 不是对象"},
        {"7", "Error:json 不是对象"},
        {"\"code\"", "Error:json 不是对象"},
        {"null", "Error:json 不是对象"},
        {R"({"msg":"ok"})", "Error:json对象key不存在\r\ncode"},
        {R"({"Code":0})", "Error:json对象key不存在\r\ncode"},
    };
    for (const auto& [body, message] : cases) {
        SCOPED_TRACE(body);
        CJsonCppReader reader;
        Json::Value root;
        Json::String errors;
        ASSERT_TRUE(reader.GetReader()->parse(body.data(), body.data() + body.size(), &root, &errors));
        try {
            JsonCheckMember(root, "code");
            ADD_FAILURE() << "no exception";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
    // These bodies already fail in the parser, so a caller has to stop there and never gets as far
    // as checking members.
    for (const std::string body : {"", "{", "{\"code\":}", "<html>"}) {
        SCOPED_TRACE(body);
        CJsonCppReader reader;
        Json::Value root;
        Json::String errors;
        EXPECT_FALSE(reader.GetReader()->parse(body.data(), body.data() + body.size(), &root, &errors));
        EXPECT_FALSE(errors.empty());
    }
}

/*
 * Exercises CJsonNode, a node around nlohmann::json that is either an object or an array, together
 * with MapToJsonText and the keyed list QkVector. A node's kind comes from its constructor flag
 * until a successful parse replaces it, and operations meant for the other kind throw. Narrow
 * strings carry UTF-8 and wide ones are converted, so both spellings of a key reach the same
 * member. QkVector keeps its values in insertion order, and removals shift the later indexes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Share/CJsonNode.h"
#include "Share/QkVector.h"

using nlohmann::json;

TEST(CJsonNode, WrongKindOperationsThrowReadableStdExceptions) {
    struct Case {
        const char* name;
        // The kind the node is built with, chosen to be the wrong one for op: true for operations
        // on members, false for those on elements.
        bool arrayNode;
        std::function<void(CJsonNode&)> op;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"SetString", true, [](CJsonNode& n) { n.SetString("k", "v"); }, "No Is ObjJson"},
        {"SetWString", true, [](CJsonNode& n) { n.SetWString(L"k", L"v"); }, "No Is ObjJson"},
        {"Set", true, [](CJsonNode& n) { n.Set("k", 1); }, "No Is ObjJson"},
        {"HasKey", true, [](CJsonNode& n) { n.HasKey("k"); }, "No Is ObjJson"},
        {"Get", true, [](CJsonNode& n) { n.Get(L"k"); }, "No Is ObjJson"},
        {"GetInt", true, [](CJsonNode& n) { n.GetInt("k", 0); }, "No Is ObjJson"},
        {"GetWString", true, [](CJsonNode& n) { n.GetWString("k"); }, "No Is ObjJson"},
        {"PushBack", false, [](CJsonNode& n) { n.PushBack(1); }, "No Is ArrayJson"},
        {"PushBackWString", false, [](CJsonNode& n) { n.PushBackWString(L"x"); }, "No Is ArrayJson"},
        {"At", false, [](CJsonNode& n) { n.At(0); }, "No Is ArrayJson"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CJsonNode node(c.arrayNode);
        // Taken before the operation and compared afterwards: a refused call must leave the node
        // as it was, with no half-made member.
        const std::wstring before = node.ToString();
        try {
            c.op(node);
            // Reached only when op did not throw. It records a failure without leaving the test,
            // so the remaining cases still run.
            ADD_FAILURE() << "no exception";
        } catch (const std::exception& e) {  // the boundary every task body has
            EXPECT_STREQ(e.what(), c.text);
        }
        EXPECT_EQ(node.ToString(), before);
    }
}

TEST(CJsonNode, ParseSetsKindAndKeepsOldValueOnFailure) {
    CJsonNode node(false);
    node.SetString("keep", "me");
    // Cut-off text and empty text both fail, and the node keeps its old kind and its old members.
    EXPECT_FALSE(node.Parse(std::string_view("{\"a\":")));
    EXPECT_FALSE(node.Parse(std::string_view("")));
    EXPECT_FALSE(node.IsArray());
    EXPECT_EQ(node.ToString(), L"{\"keep\":\"me\"}");

    // Comments inside the text are accepted and do not survive into the output. The parse also
    // turns this node from an object into an array.
    EXPECT_TRUE(node.Parse(std::wstring(L"[1, /* note */ \"二\"]")));
    EXPECT_TRUE(node.IsArray());
    EXPECT_EQ(node.ToString(), L"[1,\"二\"]");
    EXPECT_TRUE(node.Parse(std::string_view("{\"x\":[]}")));
    EXPECT_FALSE(node.IsArray());

    // Text that cannot be parsed leaves an empty value of the kind asked for, here []. Text that
    // can be parsed decides the kind itself: the next node asks for an array and becomes an
    // object.
    CJsonNode broken(true, "{oops");
    EXPECT_TRUE(broken.IsArray());
    EXPECT_EQ(broken.ToString(), L"[]");
    CJsonNode parsed(true, "{\"a\":1}");
    EXPECT_FALSE(parsed.IsArray());
}

TEST(CJsonNode, MembersAndElementsCarryTheirOwnKind) {
    CJsonNode node(false, R"({"list":[{"n":1},[2]],"obj":{"t":"v"},"num":5})");
    CJsonNode list = node.Get("list");
    EXPECT_TRUE(list.IsArray());
    EXPECT_FALSE(list.At(0).IsArray());
    EXPECT_EQ(list.At(0).GetInt("n", 0), 1);
    EXPECT_TRUE(list.At(1).IsArray());
    CJsonNode past = list.At(2);  // index equal to the size
    EXPECT_FALSE(past.IsArray());
    // Reading one past the last element gives an empty object instead of throwing.
    EXPECT_EQ(past.ToString(), L"{}");
    EXPECT_EQ(node.Get(L"obj").GetWString(L"t"), L"v");
    // A number counts as not an array, so member operations are allowed on it: they find no key
    // and fall back to the default.
    CJsonNode scalar = node.Get("num");
    EXPECT_FALSE(scalar.IsArray());
    EXPECT_FALSE(scalar.HasKey("x"));
    EXPECT_EQ(scalar.GetInt("x", 7), 7);
    // A missing member reads as {} just like an empty object, so only HasKey tells the two apart.
    EXPECT_EQ(node.Get("missing").ToString(), L"{}");
    EXPECT_TRUE(node.HasKey(L"obj"));
    EXPECT_FALSE(node.HasKey("nope"));
}

TEST(CJsonNode, TypedGettersUseDefaultsAndLibraryTypeErrors) {
    // The value of big is 2^64 - 1, which does not fit a signed 64-bit integer and has to come
    // back whole through GetUInt64.
    CJsonNode node(false, "{\"i\":-3,\"big\":18446744073709551615,\"s\":\"text\",\"e\":\"\"}");
    EXPECT_EQ(node.GetInt("i", 0), -3);
    EXPECT_EQ(node.GetInt("none", 42), 42);
    EXPECT_EQ(node.GetUInt64("big", 0), 18446744073709551615ull);
    EXPECT_EQ(node.GetUInt64("none", 9), 9u);
    EXPECT_EQ(node.GetString("s", "d"), "text");
    EXPECT_EQ(node.GetString("none", "d"), "d");
    // GetWString uses the default for a member that is present but empty, as well as for a missing
    // one.
    EXPECT_EQ(node.GetWString("e", L"dflt"), L"dflt");
    EXPECT_EQ(node.GetWString("none", L"dflt"), L"dflt");
    // The default stands in for a missing key, not for a wrong type: a text read as a number
    // throws the library's own error.
    EXPECT_THROW(node.GetInt("s", 0), json::type_error);
    EXPECT_THROW(node.GetString("i", ""), json::type_error);
}

TEST(CJsonNode, IntegerMembersByNarrowAndWideKeys) {
    CJsonNode node(false);
    node.SetInt("n", -7);
    // The bytes E9 95 9C encode U+955C, so the wide lookup below must find the member stored here
    // under the narrow key.
    node.SetInt("\xE9\x95\x9C", 5);  // a non-ASCII key, UTF-8
    EXPECT_EQ(node.ToString(), L"{\"n\":-7,\"\u955C\":5}");
    EXPECT_EQ(node.GetInt(L"n", 0), -7);
    EXPECT_EQ(node.GetInt(L"\u955C", 0), 5);
    EXPECT_EQ(node.GetInt(L"none", 11), 11);
    CJsonNode array(true);
    EXPECT_THROW(array.SetInt("n", 1), std::exception);
    EXPECT_THROW(array.GetInt(L"n", 0), std::exception);
}

TEST(CJsonNode, WideTextsRoundTripAndByteOrderMarkIsDropped) {
    CJsonNode node(false);
    node.SetWString("name", L"重装 ü");
    node.SetWString(L"键", L"值");
    node.SetString("bom", "\xEF\xBB\xBFhello");
    node.SetText("t", "plain");
    EXPECT_EQ(node.GetWString("name"), L"重装 ü");
    EXPECT_EQ(node.GetWString(L"键"), L"值");
    EXPECT_EQ(node.GetWString("bom"), L"hello");
    EXPECT_EQ(node.ToString(),
              L"{\"bom\":\"\uFEFFhello\",\"name\":\"重装 ü\",\"t\":\"plain\",\"键\":\"值\"}");
    EXPECT_EQ(
        node.ToString(2),
        L"{\n  \"bom\": \"\uFEFFhello\",\n  \"name\": \"重装 ü\",\n  \"t\": \"plain\",\n  \"键\": \"值\"\n}");

    CJsonNode arr(true);
    arr.PushBackWString(L"一");
    arr.PushBack(json::object());
    EXPECT_EQ(arr.ToString(), L"[\"一\",{}]");
}

TEST(CJsonNode, MapToJsonTextOrdersByUtf8Bytes) {
    // UTF-16 order puts the emoji (a surrogate pair) before U+FF01; UTF-8 byte order after it.
    const std::map<std::wstring, std::wstring> m = {{L"b", L"2"},          {L"a", L"1"},
                                                    {L"B", L"3"},          {L"\uFF01", L"x"},
                                                    {L"\U0001F600", L"y"}, {L"q", L"\"\\\n"}};
    // In UTF-8 U+FF01 starts with EF and the emoji with F0. In UTF-16 the emoji's first unit,
    // D83D, is below FF01, so writing the map in its own order would swap the last two members.
    EXPECT_EQ(
        MapToJsonText(m),
        L"{\"B\":\"3\",\"a\":\"1\",\"b\":\"2\",\"q\":\"\\\"\\\\\\n\",\"\uFF01\":\"x\",\"\U0001F600\":\"y\"}");
    EXPECT_EQ(MapToJsonText({}), L"{}");
}

TEST(QkVector, KeyedValuesFollowRemovals) {
    QkVector<std::wstring, int> v;
    v.Set(L"a", 1);
    v.Set(L"b", 2);
    v.Set(L"c", 3);
    // Setting an existing key keeps its place, so the size stays 3 and index 0 now holds 10.
    v.Set(L"a", 10);  // replaced in place
    EXPECT_EQ(v.Size(), 3u);
    EXPECT_EQ(v.At(0), 10);
    // Removing index 1 moves c from 2 to 1. Its key and value must move together, or Get would
    // return another key's value.
    v.Remove(L"b");
    EXPECT_EQ(v.Size(), 2u);
    EXPECT_EQ(v.IndexOf(L"c"), 1u);
    EXPECT_EQ(v.Get(L"c"), 3);
    // The largest 32-bit unsigned number stands for an absent key; compare against it before using
    // the result as an index.
    EXPECT_EQ(v.IndexOf(L"b"), 4294967295u);
    EXPECT_EQ(v.Keys(), (std::vector<std::wstring>{L"a", L"c"}));
    v.Remove(L"b");  // absent: nothing
    v.RemoveAt(2);   // past the end: nothing
    EXPECT_EQ(v.Size(), 2u);
    v.RemoveAt(0);
    EXPECT_EQ(v.IndexOf(L"c"), 0u);
    EXPECT_EQ(v.Get(L"c"), 3);
    v.Clear();
    EXPECT_EQ(v.Size(), 0u);
    EXPECT_TRUE(v.Keys().empty());
}

TEST(QkVector, AbsentKeyThrowsReadableException) {
    QkVector<std::string, int> v;
    v.Set("x", 1);
    try {
        // Get throws for an unknown key instead of adding a default value; IndexOf is the way to
        // ask without an exception.
        v.Get("b");
        FAIL() << "no exception";
    } catch (const QkVectorKeyError& e) {
        EXPECT_STREQ(e.Text(), L"call QkVector<KEY, VALUE>::Get(KEY key):\n在数组中找不到对应的key");
        EXPECT_STREQ(e.what(), "call QkVector<KEY, VALUE>::Get(KEY key):\n在数组中找不到对应的key");
    }
    EXPECT_THROW(v.Get("b"), std::exception);
}

/*
 * Pins the exact text that CCodeData, CqJsonCpp and CJsonCppData produce, comparing whole strings
 * so that a change in key order, escaping or the treatment of empty members shows up. CCodeData is
 * used through its base CqJsonCpp as well. Setters only collect members; a combination that JSON
 * cannot hold comes to light when the document is turned into text or a value. The two builders
 * differ at the edges: with nothing set, CqJsonCpp writes null and CJsonCppData writes an empty
 * text.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Share/CCodeData.h"
#include "Share/CJsonCppData.h"
#include "Share/CqJsonCpp.h"

TEST(CCodeData, WritesTheEventRecordCompactInKeyOrder) {
    CCodeData rec;
    rec.SetWindow(L"MainWnd");
    // A text set to empty is still written, as "button":"". A text never set leaves no member at
    // all, as the next test shows for button and type.
    rec.SetButton(L"");
    rec.SetType(L"process");
    // function_module goes in first but comes out second: members are sorted by key, not kept in
    // the order of the calls.
    rec.SetExtData(L"function_module", L"other");
    rec.SetExtData(L"event_type", L"invitation");
    EXPECT_EQ(
        rec.ToJsonString(),
        R"({"button":"","ext_data":{"event_type":"invitation","function_module":"other"},"type":"process","window":"MainWnd"})");
    // Through the base class and the virtual slot, as the usage reports call it.
    CqJsonCpp& base = rec;
    EXPECT_EQ(
        base.ToWString(),
        LR"({"button":"","ext_data":{"event_type":"invitation","function_module":"other"},"type":"process","window":"MainWnd"})");
}

TEST(CCodeData, ExtDataIsAlwaysPresent) {
    CCodeData rec;
    rec.SetWindow(L"w");
    // With no extra data the ext_data member is written as null rather than left out, so a reader
    // of the record can count on the key.
    EXPECT_EQ(rec.ToJsonString(), R"({"ext_data":null,"window":"w"})");
    CCodeData rich;
    CqJsonCpp inner;
    inner.SetString(L"k", L"v");
    // Texts, objects and lists of either kind share the single ext_data object and are sorted
    // together there: ids, list, o.
    rich.SetExtStringArray(L"ids", {L"1", L"2"});
    rich.SetExtObject(L"o", inner);
    rich.SetExtObjectArray(L"list", {inner, inner});
    EXPECT_EQ(rich.ToJsonString(),
              R"({"ext_data":{"ids":["1","2"],"list":[{"k":"v"},{"k":"v"}],"o":{"k":"v"}}})");
}

TEST(CqJsonCpp, ByteExactOutput) {
    struct Case {
        const char* name;
        // Held by value, so each case keeps its own copy of a document whose builder variable ends
        // with its block.
        CqJsonCpp doc;
        std::string json;
    };
    std::vector<Case> cases;
    // A document without members is null, not {}.
    cases.push_back({"empty", CqJsonCpp(), "null"});
    {
        CqJsonCpp d;
        // Order goes by character code: B (0x42) comes before a (0x61), and a comes before the
        // longer ab, which still precedes b.
        d.SetString(L"b", L"2");
        d.SetString(L"a", L"1");
        d.SetString(L"B", L"3");
        d.SetString(L"ab", L"4");
        cases.push_back({"key order", d, R"({"B":"3","a":"1","ab":"4","b":"2"})"});
    }
    {
        CqJsonCpp d;
        d.SetString(L"名称", L"一键重装");
        cases.push_back(
            {"raw utf8", d,
             "{\"\xE5\x90\x8D\xE7\xA7\xB0\":\"\xE4\xB8\x80\xE9\x94\xAE\xE9\x87\x8D\xE8\xA3\x85\"}"});
    }
    {
        CqJsonCpp d;
        d.SetString(L"t", L"q\"b\\n\nt\t/\x01");
        cases.push_back({"escapes", d, R"({"t":"q\"b\\n\nt\t/\u0001"})"});
    }
    {
        CqJsonCpp d;
        // The explicit lengths keep the zero inside each wstring; without them the literals would
        // already end there. Key and value are both cut at that zero, giving ab and x.
        d.SetString(std::wstring(L"ab\0cd", 5), std::wstring(L"x\0y", 3));
        cases.push_back({"text ends at zero", d, R"({"ab":"x"})"});
    }
    {
        CqJsonCpp d;
        // The first append creates the list. Setting an empty array of either kind writes no
        // member, so neither "empty" nor "none" appears in the result.
        d.AppendString(L"l", L"1");
        d.AppendString(L"l", L"2");
        d.SetStringArray(L"empty", {});
        d.SetObjectArray(L"none", {});
        cases.push_back({"lists", d, R"({"l":["1","2"]})"});
    }
    {
        CqJsonCpp d;
        // Asking for a missing object creates it, so even a call whose result is dropped changes
        // the document. The new member is an empty document and is therefore written as null.
        d.GetObject(L"nested");
        cases.push_back({"missing object", d, R"({"nested":null})"});
    }
    {
        CqJsonCpp a, b, d;
        a.SetString(L"a", L"1");
        b.SetString(L"b", L"2");
        // The two objects become the root array itself, in the order given, with no key around
        // them.
        d.SetObjectArray(L"", {a, b});
        cases.push_back({"root array", d, R"([{"a":"1"},{"b":"2"}])"});
    }
    {
        CqJsonCpp d;
        // SetStrings merges instead of replacing the whole set: the second call changes y from 2
        // to 3 and leaves x alone. GetString and GetStringArray hand out references to members
        // they create, so writing through them alters the document.
        d.SetStrings({{L"x", L"1"}, {L"y", L"2"}});
        d.SetStrings({{L"y", L"3"}});
        d.GetString(L"z") = L"4";
        d.GetStringArray(L"w").push_back(L"5");
        cases.push_back({"set and get", d, R"({"w":["5"],"x":"1","y":"3","z":"4"})"});
    }
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.doc.ToJsonString(), c.json);
    }
}

// Documents jsoncpp cannot represent are refused without throwing.
TEST(CqJsonCpp, ConflictingMembersWriteNothing) {
    // The setters accept a text and a list under the same key without complaint; the conflict
    // counts only when the document is converted.
    CqJsonCpp textAndList;
    textAndList.SetString(L"k", L"text");
    textAndList.AppendString(L"k", L"item");

    CqJsonCpp rootArrayBesideMembers;
    CqJsonCpp element;
    element.SetString(L"a", L"1");
    // A JSON root is either an object or an array, so a named member and root elements cannot be
    // written together.
    rootArrayBesideMembers.SetString(L"named", L"x");
    rootArrayBesideMembers.SetObjectArray(L"", {element});

    CqJsonCpp textAndObjectList;
    textAndObjectList.SetString(L"k", L"text");
    textAndObjectList.SetObjectArray(L"k", {element});

    CqJsonCpp nestedConflict;
    // The valid member "ok" is there to show that a conflict in a nested object refuses the whole
    // document, not just the inner part.
    nestedConflict.SetString(L"ok", L"1");
    nestedConflict.SetObject(L"inner", textAndList);

    for (CqJsonCpp* d : {&textAndList, &rootArrayBesideMembers, &textAndObjectList, &nestedConflict}) {
        // Starts with a marker, so an empty json below proves that the call returned and assigned.
        // The empty text also differs from the "null" of a document that merely has no members.
        std::string json = "unset";
        EXPECT_NO_THROW(json = d->ToJsonString());
        EXPECT_EQ(json, "");
        EXPECT_TRUE(d->ToJsonValue().isNull());
        EXPECT_EQ(d->ToWString(), L"");
    }
}

TEST(CqJsonCpp, CopiesAreDeep) {
    CqJsonCpp inner;
    inner.SetString(L"v", L"1");
    CqJsonCpp outer;
    outer.SetObject(L"in", inner);
    CqJsonCpp copy = outer;
    // Writes through the reference into the copy's nested object. If the copy shared it with
    // outer, outer would show 2 as well.
    copy.GetObject(L"in").SetString(L"v", L"2");
    EXPECT_EQ(outer.ToJsonString(), R"({"in":{"v":"1"}})");
    EXPECT_EQ(copy.ToJsonString(), R"({"in":{"v":"2"}})");
    inner.SetString(L"v", L"3");  // SetObject stored a copy
    EXPECT_EQ(outer.ToJsonString(), R"({"in":{"v":"1"}})");
}

TEST(CqJsonCpp, QueryStringHoldsOnlyTextsInKeyOrder) {
    CqJsonCpp d;
    d.SetString(L"b", L"2");
    // Values are not percent-encoded: the space and the ampersand appear in the query string
    // unchanged. A caller that needs encoding has to apply it to each value before joining.
    d.SetString(L"a", L"1 &x");
    d.SetString(L"B", L"3");
    d.AppendString(L"list", L"ignored");
    EXPECT_EQ(d.ToQueryString(), L"B=3&a=1 &x&b=2");
    EXPECT_EQ(CqJsonCpp().ToQueryString(), L"");
}

TEST(CJsonCppData, SigningTextIsByteExact) {
    struct Case {
        const char* name;
        std::function<void(CJsonCppData&)> fill;
        std::wstring json;
    };
    // Two cases differ only slightly: nothing set gives an empty text, but a document whose only
    // call was SetObject with an empty object gives null, although that member is skipped.
    const std::vector<Case> cases = {
        {"empty", [](CJsonCppData&) {}, L""},
        {"key order",
         [](CJsonCppData& d) {
             d.SetString(L"b", L"2");
             d.SetString(L"a", L"1");
             d.SetString(L"B", L"3");
         },
         LR"({"B":"3","a":"1","b":"2"})"},
        {"request parameters",
         [](CJsonCppData& d) {
             // Set as time, nonce, version, name and written as name, nonce, time, version. Since
             // this is the text to be signed, the order must not depend on the calls.
             d.SetString(L"time", L"1700000000");
             d.SetString(L"nonce", L"a1b2");
             d.SetString(L"version", L"1.0.0.1");
             d.SetString(L"name", L"一键重装 \"x\"");
         },
         L"{\"name\":\"一键重装 "
         L"\\\"x\\\"\",\"nonce\":\"a1b2\",\"time\":\"1700000000\",\"version\":\"1.0.0.1\"}"},
        {"lists",
         [](CJsonCppData& d) {
             d.AppendString(L"ids", L"1");
             d.AppendString(L"ids", L"2");
             d.AppendObject(L"objs", {{L"k", L"v"}});
             // Empty objects are never added as elements, yet the call still creates the list:
             // objs keeps its one real object, while none is written as [].
             d.AppendObject(L"objs", {});
             d.AppendObject(L"none", {});
         },
         LR"({"ids":["1","2"],"none":[],"objs":[{"k":"v"}]})"},
        {"objects",
         [](CJsonCppData& d) {
             d.SetObject(L"o", {{L"z", L"1"}, {L"a", L"2"}});
             // Here an empty object leaves no member behind, unlike AppendObject above, which
             // leaves an empty list.
             d.SetObject(L"skipped", {});
             d.SetString(L"s", L"t");
         },
         LR"({"o":{"a":"2","z":"1"},"s":"t"})"},
        {"only an empty object", [](CJsonCppData& d) { d.SetObject(L"skipped", {}); }, L"null"},
        {"root array",
         [](CJsonCppData& d) {
             d.AddRootObject({{L"a", L"1"}});
             // The empty object is dropped from the root array too, so three calls yield two
             // elements.
             d.AddRootObject({});
             d.AddRootObject({{L"b", L"2"}});
         },
         LR"([{"a":"1"},{"b":"2"}])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CJsonCppData d;
        c.fill(d);
        EXPECT_EQ(d.ToJsonString(), c.json);
    }
}

TEST(CJsonCppData, ConflictingMembersWriteTheEmptyText) {
    const std::vector<std::function<void(CJsonCppData&)>> fills = {
        [](CJsonCppData& d) {
            d.SetString(L"k", L"text");
            d.AppendString(L"k", L"item");
        },
        [](CJsonCppData& d) {
            d.SetString(L"k", L"text");
            d.AppendObject(L"k", {{L"a", L"1"}});
        },
        [](CJsonCppData& d) {
            d.SetString(L"named", L"x");
            d.AddRootObject({{L"a", L"1"}});
        },
        [](CJsonCppData& d) {
            // The same clash as in the case before with the calls reversed and an object as the
            // named member: which side comes first makes no difference.
            d.AddRootObject({{L"a", L"1"}});
            d.SetObject(L"o", {{L"b", L"2"}});
        },
    };
    for (size_t i = 0; i < fills.size(); ++i) {
        SCOPED_TRACE(i);
        CJsonCppData d;
        fills[i](d);
        std::wstring json = L"unset";
        EXPECT_NO_THROW(json = d.ToJsonString());
        EXPECT_EQ(json, L"");
    }
    // A text and a list of only empty objects under one key do not conflict: the text stays.
    CJsonCppData ok;
    ok.SetString(L"k", L"text");
    // Without the text this call would write the key as [], like "none" in the lists case above.
    ok.AppendObject(L"k", {});
    EXPECT_EQ(ok.ToJsonString(), LR"({"k":"text"})");
}

TEST(CJsonCppData, ValueToWStringLayouts) {
    Json::Value v;
    v["a"] = "中";
    v["l"].append(1);
    EXPECT_EQ(CJsonCppData::ValueToWString(v, false), LR"({"a":"中","l":[1]})");
    // The indented layout uses tabs, puts spaces on both sides of the colon, opens a nested list
    // on a line of its own and ends without a line break.
    EXPECT_EQ(CJsonCppData::ValueToWString(v, true), L"{\n\t\"a\" : \"中\",\n\t\"l\" : \n\t[\n\t\t1\n\t]\n}");
}

/*
 * Turns parsed jsoncpp values into plain texts. JsonToTextMap parses through a short-lived
 * CJsonCppReader, then hands the root's members one by one to JsonValueToText and stops at the
 * first refusal. JsonValueToText reports a refusal through its result and leaves a marker in the
 * text, while JsonCheckMember throws instead.
 */
#include "Share/CJsonCppReader.h"

#include <cstdio>
#include <exception>
#include <stdexcept>

#include "Share/CodePage.h"

CJsonCppReader::CJsonCppReader() : reader_(builder_.newCharReader()) {
    // Runs this class's own OnCreated even when a derived class overrides it, because the derived
    // part does not exist yet during this constructor.
    OnCreated();
}

CJsonCppReader::~CJsonCppReader() {
    CJsonCppReader::Release();
}

bool CJsonCppReader::Release() {
    reader_.reset();
    return true;
}

bool JsonToTextMap(const std::string& utf8, std::map<std::string, std::string>& map) {
    Json::Value root;
    try {
        CJsonCppReader reader;
        Json::String errors;
        if (!reader.GetReader()->parse(utf8.data(), utf8.data() + utf8.size(), &root, &errors))
            return false;
    } catch (const std::exception&) {  // nesting deeper than the reader's stack limit
        return false;
    }
    // Only an object has members to flatten; an array or a scalar reply is not one.
    if (!root.isObject() && !root.isNull())
        return false;
    for (const std::string& name : root.getMemberNames()) {
        std::string text;
        if (!JsonValueToText(root[name], text))
            return false;
        // Entries already in the map stay; one with the same name is overwritten.
        map[name] = text;
    }
    return true;
}

bool JsonValueToText(const Json::Value& value, std::string& text) {
    try {
        switch (value.type()) {
            case Json::nullValue:
                text = "null";
                return true;
            case Json::intValue:
            case Json::uintValue:
                // asUInt throws for a negative number or one above 4294967295, and the handler
                // below turns that into false: -1 ends as the exception marker.
                text = std::to_string(value.asUInt());
                return true;
            case Json::realValue: {
                // Holds the longest %f output of a finite double: sign, 309 digits, point and 6
                // decimals, 317 characters. 1.5 becomes 1.500000.
                char buf[512];
                std::snprintf(buf, sizeof buf, "%f", value.asDouble());
                text = buf;
                return true;
            }
            case Json::booleanValue:
                text = value.asBool() ? "1" : "0";
                return true;
            case Json::stringValue:
                text = value.asString();
                return true;
            case Json::objectValue:
                text = "jcr_value_object";
                return false;
            case Json::arrayValue:
                text = "jcr_value_array";
                return false;
            default:
                text = "jcr_value_unknown";
                return false;
        }
    } catch (const std::exception&) {
        text = "jcr_value_exception";
        return false;
    }
}

void JsonCheckMember(const Json::Value& value, const std::string& key) {
    // Tested first because isMember raises jsoncpp's own error on a text or an array.
    if (!value.isObject())
        throw std::runtime_error("Error:json 不是对象");
    if (!value.isMember(key))
        throw std::runtime_error(
            Unicode2Utf8(FormatString(L"Error:json对象key不存在\r\n%s", Utf82Unicode(key).c_str())));
}

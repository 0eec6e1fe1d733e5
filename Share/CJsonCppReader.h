#pragma once
// A ready jsoncpp parser for reading one reply, and three small routines over
// jsoncpp values: an object flattened into texts, the text form of one value,
// and a member check that throws.
#include <map>
#include <memory>
#include <string>

#include <json/json.h>

class CJsonCppReader {
public:
    // Builder with jsoncpp's default settings; the character reader is made at once.
    CJsonCppReader();
    CJsonCppReader(const CJsonCppReader&) = delete;
    CJsonCppReader& operator=(const CJsonCppReader&) = delete;
    virtual ~CJsonCppReader();

    virtual bool Prepare() { return true; }
    // Deletes the character reader; always true.
    virtual bool Release();
    virtual void OnCreated() {}

    // The owned character reader: parse(first, one past last, root, errors).
    Json::CharReader* GetReader() const { return reader_.get(); }

private:
    Json::CharReaderBuilder builder_;
    std::unique_ptr<Json::CharReader> reader_;
};

// Parses the UTF-8 text and stores the text form of every member of the root object
// (in the member order of jsoncpp: byte order of the names). False when the text does
// not parse, when the root is neither an object nor null, or at the first member without
// a text form (the pairs stored before it stay). The text "null" gives true and nothing.
// No caller in the program: kept as a named interface.
bool JsonToTextMap(const std::string& utf8, std::map<std::string, std::string>& map);

// The text form of a value: "null", decimal digits of an integer in 0..4294967295,
// "%f" of a real, "1"/"0" for a boolean, the string itself. Objects, arrays and
// integers out of range answer false with a marker text.
bool JsonValueToText(const Json::Value& value, std::string& text);

// Returns when the value is an object holding the key; otherwise throws
// std::runtime_error with "Error:json 不是对象" or "Error:json对象key不存在\r\n<key>" (UTF-8).
// No caller in the program: kept as a named interface.
void JsonCheckMember(const Json::Value& value, const std::string& key);

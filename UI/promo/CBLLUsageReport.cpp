/*
 * Builds usage-report records as compact JSON and hands them with their kind to the account
 * module's report channel. ReportLoadWebPageFail and SendJson prepare their records differently
 * but both end in the two-argument Send. The records of ReportStatEvent take the same way once
 * Install has made the shared context their channel.
 */
#include "UI/promo/CBLLUsageReport.h"

#include <json/json.h>

#include "Share/CBase64Ex.h"
#include "Share/CodePage.h"
#include "UI/promo/PromoAccount.h"

namespace {

std::string Compact(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    // An empty indentation keeps the record on one line, and emitUTF8 leaves non-ASCII text as
    // UTF-8 instead of escaping it.
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

IEventReportParams* MakeContext() {
    static CBLLUsageReport* report = new CBLLUsageReport();  // never destroyed: reports run until exit
    return report;
}

}  // namespace

CBLLUsageReport::CBLLUsageReport() {
    fields_[L"function_module"] = L"other";
    fields_[L"trigger_position"] = L"title";
}

void CBLLUsageReport::SetField(const std::wstring& name, const std::wstring& value) {
    fields_[name] = value;
}

std::wstring CBLLUsageReport::GetField(const std::wstring& name) {
    return fields_[name];
}

void CBLLUsageReport::Send(const std::wstring& kind, const std::string& recordJson) {
    promo::ReportToChannel(kind, Utf8ToWide(recordJson));
}

void CBLLUsageReport::Send(IEventReportParams*, const std::wstring& kind, const std::string& recordJson) {
    Send(kind, recordJson);
}

bool CBLLUsageReport::IsWebFailReportEnabled() {
    return promo::ReportSwitch() == L"1";
}

void CBLLUsageReport::ReportLoadWebPageFail(const std::wstring& url) {
    if (!IsWebFailReportEnabled())
        return;
    Json::Value record(Json::objectValue);
    record["window"] = "";
    record["button"] = "";
    record["type"] = "process";
    Json::Value ext(Json::objectValue);
    ext["describe"] = "load_web_page_fail";
    std::string bytes = WideToUtf8(url);
    CBase64Ex base64;
    ext["url"] = base64.Encode(bytes.data(), bytes.size());
    record["ext_data"] = ext;
    Send(L"3", Compact(record));
}

void CBLLUsageReport::SendJson(const std::wstring& text, bool fillWindow) {
    std::string utf8 = WideToUtf8(text);
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    Json::Value root;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // Text that does not parse, or whose root is not an object, is dropped without a report.
    if (!reader->parse(utf8.data(), utf8.data() + utf8.size(), &root, &errors) || !root.isObject())
        return;
    // A number is accepted as well: log_type 3 becomes "3". An absent log_type, an array or an
    // object gives an empty kind, and the record is still sent.
    std::string kind = root.isMember("log_type") && root["log_type"].isConvertibleTo(Json::stringValue)
                           ? root["log_type"].asString()
                           : std::string();
    Json::Value content = root.isMember("log_content") ? root["log_content"] : Json::Value(Json::objectValue);
    // Only an absent or empty window is filled. With fillWindow a missing log_content is sent as
    // {"window":"MainWnd"}, while a window that already has text is kept.
    if (fillWindow && content.isObject() &&
        (!content.isMember("window") ||
         (content["window"].isString() && content["window"].asString().empty())))
        content["window"] = "MainWnd";
    Send(Utf8ToWide(kind), Compact(content));
}

void CBLLUsageReport::Install() {
    // The factory has to be set first, because the GetEventReportParams call below makes the
    // context through it.
    SetEventReportParamsFactory(&MakeContext);
    if (auto* report = dynamic_cast<CBLLUsageReport*>(GetEventReportParams()))
        usage_report::SetChannel(report);
}

/*
 * Fetches the service's list of system images and picks the one that fits the running Windows
 * best. RequestCatalogue sends the signed request, ReadCatalogueReply turns the JSON into families
 * of images, and PickImage scores each image against a HostSystemProfile. Host and image texts are
 * both put through NormalizeMatchText, so spelling, blanks and punctuation do not stand in the way
 * of a match; a change there affects both sides. The file name checks at the end stand apart from
 * this path.
 */
#include "BLL/ImageCatalogue.h"

#include <algorithm>
#include <cstdlib>

#include "BLL/JsonMembers.h"
#include "BLL/WindowsIdentity.h"
#include "Share/CodePage.h"
#include "Share/StringUtil.h"
#include "Utility/Processes.h"
#include "frame/ThreadPool.h"
#include "frame/UiTheme.h"
#include "log/QMLog.h"
#include "net/DownloadServiceHosts.h"
#include "net/HttpClient.h"
#include "net/SignedParams.h"
#include "net/TransferCancelWatch.h"

#include <rapidjson/document.h>

namespace BLLUtil {

namespace {

using json_members::ReadText;
using rapidjson::Value;

// A family that cannot be read, which is left out.
struct UnreadableFamily {};

// The exception ends the reading of the whole family, not only of this image.
SystemImageMirror ReadMirror(const Value& object) {
    if (!object.IsObject())
        throw UnreadableFamily{};
    SystemImageMirror m;
    json_members::ReadMirrorMembers(object, m);
    return m;
}

// Compares plain bytes, so the bytes of UTF-8 Chinese text never count as blanks, whatever the
// locale.
bool IsAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// An empty `part` is found in every text, so callers rule it out first.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

bool ContainsAnyKeyword(const std::string& text, const std::vector<std::string>& keywords) {
    for (const std::string& k : keywords) {
        if (!k.empty() && Contains(text, k))
            return true;
    }
    return false;
}

// Each search starts at the front again, so a word that forms through a removal goes too:
// "wiwin7n7" without "win7" is empty. `word` must not be empty, or the loop would not end.
void RemoveAll(std::string& text, const std::string& word) {
    size_t at;
    while ((at = text.find(word)) != std::string::npos)
        text.erase(at, word.size());
}

}  // namespace

// Appends to `groups` without clearing it. Nothing has been added when the answer is other than
// kRead.
CatalogueRead ReadCatalogueReply(const std::string& body, bool dropX86,
                                 std::vector<SystemImageGroup>& groups) {
    rapidjson::Document doc;
    doc.Parse(body.c_str(), body.size());
    if (doc.HasParseError() || !doc.IsObject())
        return CatalogueRead::kNotCatalogue;
    auto code = doc.FindMember("code");
    // The code must be a JSON integer; the text "200" is refused.
    if (code == doc.MemberEnd() || !code->value.IsInt64() || code->value.GetInt64() != 200)
        return CatalogueRead::kNotCatalogue;
    auto result = doc.FindMember("result");
    if (result == doc.MemberEnd())
        return CatalogueRead::kNotCatalogue;
    if (!result->value.IsArray())
        return CatalogueRead::kResultNotArray;
    for (const Value& family : result->value.GetArray()) {
        // One try for each family, so an unreadable one is skipped and the others are still read.
        try {
            if (!family.IsObject())
                throw UnreadableFamily{};
            SystemImageGroup group;
            ReadText(family, "system_val", group.system_val);
            ReadText(family, "system_name", group.system_name);
            ReadText(family, "logo_url", group.logo_url);
            auto data = family.FindMember("data");
            if (data == family.MemberEnd() || !data->value.IsArray())
                throw UnreadableFamily{};
            for (const Value& image : data->value.GetArray()) {
                SystemImageMirror m = ReadMirror(image);
                // The architecture is compared as sent, before any normalising.
                if (!dropX86 || m.arch != "x86")
                    group.data.push_back(std::move(m));
            }
            // Reached only when all images of the family could be read. A family whose images were
            // all dropped is still added, with no data.
            groups.push_back(std::move(group));
        } catch (const UnreadableFamily&) {
        }
    }
    return CatalogueRead::kRead;
}

// Drops x86 images. A reply that is no catalogue and a catalogue without families both give an
// empty list.
std::vector<SystemImageGroup> ParseMirrorList(const std::string& body) {
    std::vector<SystemImageGroup> groups;
    if (ReadCatalogueReply(body, true, groups) != CatalogueRead::kRead)
        groups.clear();
    return groups;
}

// Every failure gives no value: a missing signature, a broken transfer, a status other than 200 or
// an exception, one from `makeHeaders` included.
std::optional<std::string> RequestCatalogue(const CatalogueHeaderMaker& makeHeaders,
                                            const std::function<bool()>& cancelled) {
    try {
        SignParams params{{"dev", "soui"}, {"theme", WideToUtf8(GetUiTheme())}};
        const SignParams signedParams = BuildSignedParams(params);
        // Nothing unsigned goes to the service.
        if (signedParams.empty()) {
            QMLOG_ERROR(L"系统列表请求未签名，不发送");
            return std::nullopt;
        }
        const std::string url =
            service_hosts::GetApiHost() + "/Index/Winre/getMirrorList?" + JoinQueryParams(signedParams);
        async_http_client::HttpClient client(url);
        client.SetConnectTimeoutMs(kCatalogueConnectTimeoutMs);
        // A server that accepts and then stalls would keep the page (or the
        // chooser) waiting without a word.
        client.SetTimeoutMs(kCatalogueTimeoutMs);
        // Declared after the client it refers to, so it is destroyed first.
        async_http_client::TransferCancelWatch watch(client, cancelled);
        // The headers are made from the final URL, signature parameters included.
        auto result = client.Get(makeHeaders ? makeHeaders(url) : async_http_client::HeaderMap{});
        // The status alone is not enough: a transfer that breaks off in the body can already have
        // a 200.
        if (!result.HasResponse() || result.GetCurlCode() != CURLE_OK || result.GetResponse().status != 200)
            return std::nullopt;
        return result.GetResponse().body;
    } catch (...) {
        return std::nullopt;
    }
}

std::vector<SystemImageGroup> GetMirrorList(const std::shared_ptr<task_scheduler::Context>& task) {
    std::function<bool()> cancelled;
    // The lambda holds its own reference to the task, so the context lives as long as the request
    // may ask it. Without a task the function stays empty.
    if (task)
        cancelled = [task] { return task_scheduler::IsCancelled(task); };
    const std::optional<std::string> body = RequestCatalogue(nullptr, cancelled);
    return body ? ParseMirrorList(*body) : std::vector<SystemImageGroup>{};
}

std::optional<DefaultSystemImage> FindImageForCurrentSystem(
    const std::shared_ptr<task_scheduler::Context>& task) {
    std::vector<SystemImageGroup> groups = GetMirrorList(task);
    // A failed request and an empty catalogue are the same to the caller: no image.
    if (groups.empty())
        return std::nullopt;
    return ChooseDefaultImage(groups);
}

std::optional<DefaultSystemImage> ChooseDefaultImage(const std::vector<SystemImageGroup>& groups) {
    return PickImage(groups, GetHostSystemProfile());
}

// Depends only on its parameters, while GetHostSystemProfile supplies the values of this PC. The
// normalised caption has to be set before the family and the keywords, which are derived from it.
HostSystemProfile MakeHostSystemProfile(const std::wstring& caption, const std::wstring& displayVersion,
                                        int osBitness, int64_t build) {
    const std::string rawCaption = WideToUtf8(TrimW(caption));
    const std::string rawDisplay = WideToUtf8(TrimW(displayVersion));
    const std::string archText = osBitness < 64 ? "x86" : "x64";
    HostSystemProfile p;
    p.arch = NormalizeArch(archText);
    p.caption = NormalizeMatchText(rawCaption);
    p.display_version = NormalizeMatchText(rawDisplay);
    // Takes the raw texts, as JoinMatchText normalises the joined whole: "Microsoft Windows 11
    // Pro", "23H2" and "x64" give "microsoftwin11pro23h2x64".
    p.match_text = JoinMatchText(rawCaption, rawDisplay, p.arch);
    p.build = build;
    p.family = GetFamilyFromBuild(build, p.caption);
    p.keywords = GetCaptionKeywords(p.caption);
    AddEditionKeywords(p.caption, p.keywords);
    return p;
}

HostSystemProfile GetHostSystemProfile() {
    return MakeHostSystemProfile(GetOsCaption(), GetDisplayVersion(), Utility::GetOSBitness(),
                                 GetCurrentBuildNumber());
}

// Adds up points for each image and keeps the highest. There is no minimum score, so a list with
// at least one image always gives an answer. An x64 image on an x64 host, 8 builds away and with a
// matching edition word, gets at least 40 + 40 + 100 = 180.
std::optional<DefaultSystemImage> PickImage(const std::vector<SystemImageGroup>& groups,
                                            const HostSystemProfile& profile) {
    const SystemImageGroup* bestGroup = nullptr;
    const SystemImageMirror* best = nullptr;
    int64_t bestScore = 0;
    const std::string hostArch = NormalizeArch(profile.arch);
    for (const SystemImageGroup& group : groups) {
        for (const SystemImageMirror& m : group.data) {
            int64_t score = 0;
            if (m.is_recommend)
                score += 5;
            const std::string arch = NormalizeArch(m.arch);
            if (!arch.empty() && arch == hostArch)
                score += 40;
            // A build of 0 or less means unknown on either side and earns nothing. Host 22631 and
            // image 22621 differ by 10 and earn 40; image 22000 differs by 631 and earns nothing.
            if (profile.build > 0 && m.mirror_version > 0) {
                const int64_t d = std::llabs(profile.build - m.mirror_version);
                if (d == 0)
                    score += 60;
                else if (d <= 10)
                    score += 40;
                else if (d <= 50)
                    score += 25;
                else if (d <= 200)
                    score += 10;
            }
            const std::string a = GetImageMatchText(group, m);
            const std::string& host = profile.match_text;
            // Tested in both directions, because either text may carry more words than the other.
            if (!a.empty() && !host.empty() && (a == host || Contains(a, host) || Contains(host, a)))
                score += 30;
            if (!profile.display_version.empty() && Contains(a, profile.display_version))
                score += 20;
            // Given once, however many keywords match.
            if (ContainsAnyKeyword(a, profile.keywords))
                score += 100;

            // At equal scores the higher mirror_version wins, then the recommended image; if these
            // are equal too, the earlier one stays.
            const bool better = !best || score > bestScore ||
                                (score == bestScore && m.mirror_version > best->mirror_version) ||
                                (score == bestScore && m.mirror_version == best->mirror_version &&
                                 m.is_recommend && !best->is_recommend);
            if (better) {
                // Points into `groups`, which does not change during the search; the result below
                // is a copy.
                best = &m;
                bestGroup = &group;
                bestScore = score;
            }
        }
    }
    if (!best)
        return std::nullopt;
    DefaultSystemImage d;
    d.system_val = bestGroup->system_val;
    d.system_name = bestGroup->system_name;
    d.logo_url = bestGroup->logo_url;
    d.mirror = *best;
    d.match_key = GetImageMatchText(*bestGroup, *best);
    return d;
}

namespace {

// Builds the text for both overloads of GetImageMatchText, so a catalogue image and the same image
// once selected give the same key. The version text goes before the number, which is used only
// when the text is empty. "Windows 10", "专业版", "22H2" and "AMD64" give "win10专业版22h2x64".
std::string MatchTextOf(const std::string& systemName, const SystemImageMirror& m) {
    std::string first = systemName;
    if (!m.mirror_name.empty()) {
        if (!first.empty())
            first += ' ';
        first += m.mirror_name;
    }
    std::string second;
    if (!m.version.empty())
        second = m.version;
    else if (m.mirror_version > 0)
        second = std::to_string(m.mirror_version);
    return JoinMatchText(first, second, NormalizeArch(m.arch));
}

}  // namespace

std::string GetImageMatchText(const SystemImageGroup& group, const SystemImageMirror& mirror) {
    return MatchTextOf(group.system_name, mirror);
}

std::string GetImageMatchText(const SelectedSystemImageInfo& selected) {
    return MatchTextOf(selected.system_name, selected.mirror);
}

std::wstring ImageFileName(const SelectedSystemImageInfo& image) {
    // "abc" and "esd" give "abc.esd". An empty suffix leaves a dot at the end, a name that
    // IsSafeServerFileName refuses.
    return Utf8ToWide(image.mirror.mirror_md5 + "." + image.mirror.mirror_suffix);
}

// Changes ASCII characters only, so UTF-8 Chinese text comes through whole: "Windows 10 (专业版)"
// gives "win10专业版".
std::string NormalizeMatchText(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    std::string shortened;
    // "windows" is shortened before blanks and punctuation are dropped, so only a word written in
    // one piece counts.
    for (size_t i = 0; i < lower.size();) {
        if (lower.compare(i, 7, "windows") == 0) {
            shortened += "win";
            i += 7;
        } else {
            shortened += lower[i++];
        }
    }
    static const std::string kDropped = "()+,-./[\\]_{}";
    std::string out;
    for (char c : shortened) {
        if (!IsAsciiSpace(c) && kDropped.find(c) == std::string::npos)
            out += c;
    }
    return out;
}

// The punctuation is already gone when the names are compared, so "x86_64" arrives as "x8664" and
// becomes "x64". A name not listed, such as "arm64", comes back normalised, and an empty one stays
// empty.
std::string NormalizeArch(const std::string& arch) {
    const std::string n = NormalizeMatchText(arch);
    if (n == "amd64" || n == "amdx64" || n == "x8664")
        return "x64";
    if (n == "x8632" || n == "wow6432")
        return "x86";
    return n;
}

std::string JoinMatchText(const std::string& first, const std::string& second, const std::string& third) {
    std::string text = first;
    for (const std::string* part : {&second, &third}) {
        if (part->empty())
            continue;
        // The blank keeps "windows" from forming across two parts; normalising removes it
        // afterwards.
        if (!text.empty())
            text += ' ';
        text += *part;
    }
    return NormalizeMatchText(text);
}

// The build number decides whenever it is positive: 22631 gives "win11", 19045 "win10", 9600
// "win8" and 7601 "win7". The caption is asked only without one; an empty caption then gives
// "win10" and an unrecognised one "win7".
std::string GetFamilyFromBuild(int64_t build, const std::string& normalizedCaption) {
    if (build >= 22000)
        return "win11";
    if (build >= 10240)
        return "win10";
    if (build >= 9200)
        return "win8";
    if (build > 0)
        return "win7";
    if (Contains(normalizedCaption, "win11"))
        return "win11";
    if (Contains(normalizedCaption, "win10"))
        return "win10";
    if (Contains(normalizedCaption, "win8"))
        return "win8";
    if (normalizedCaption.empty())
        return "win10";
    return "win7";
}

// Gives at most one keyword, namely what is left of the caption without the Windows name and
// digits: "microsoftwin10专业版" gives "microsoft专业版".
std::vector<std::string> GetCaptionKeywords(const std::string& normalizedCaption) {
    std::string rest = normalizedCaption;
    for (const char* word :
         {"windows11", "windows10", "windows8", "windows7", "win11", "win10", "win8", "win7"})
        RemoveAll(rest, word);
    // Digits go after the names; the other way round "win10" would lose its number and leave "win"
    // behind.
    rest.erase(std::remove_if(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; }),
               rest.end());
    std::vector<std::string> keywords;
    if (!rest.empty())
        keywords.push_back(rest);
    return keywords;
}

// Adds each edition in both languages, so a Chinese caption also matches an image with an English
// name: "专业" in the caption adds "专业" and "pro". Words already in the list are not added again.
void AddEditionKeywords(const std::string& normalizedCaption, std::vector<std::string>& keywords) {
    struct Edition {
        const char* chinese;
        const char* english;
    };
    static const Edition kEditions[] = {{"专业", "pro"},
                                        {"家庭", "home"},
                                        {"企业", "enterprise"},
                                        {"教育", "education"},
                                        {"工作站", "workstation"}};
    for (const Edition& e : kEditions) {
        if (!Contains(normalizedCaption, e.chinese) && !Contains(normalizedCaption, e.english))
            continue;
        for (const char* word : {e.chinese, e.english}) {
            std::string w = NormalizeMatchText(word);
            if (!w.empty() && std::find(keywords.begin(), keywords.end(), w) == keywords.end())
                keywords.push_back(w);
        }
    }
}

bool IsSafeServerFileName(const std::wstring& name) {
    // 255 characters is the longest name NTFS takes, and "." and ".." are folders.
    if (name.empty() || name.size() > 255 || name == L"." || name == L"..")
        return false;
    for (wchar_t c : name) {
        // Slashes would lead into another folder, and a colon would name a drive or a stream of a
        // file.
        if (c < 0x20 || wcschr(L"\\/:<>\"|?*", c))
            return false;
    }
    const wchar_t last = name.back();
    // Win32 drops dots and blanks at the end, so the file would get another name than the one
    // checked.
    if (last == L'.' || last == L' ')
        return false;
    // Device names stay devices with any extension (and blanks before it).
    std::wstring base = name.substr(0, name.find(L'.'));
    // "nul .txt" is cut to "nul " at the dot, then to "nul", and compared as "NUL".
    while (!base.empty() && base.back() == L' ')
        base.pop_back();
    for (wchar_t& c : base)
        c = static_cast<wchar_t>(towupper(c));
    static const wchar_t* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL"};
    for (const wchar_t* device : kDevices) {
        if (base == device)
            return false;
    }
    // Only one digit from 1 to 9 makes a device: "COM1.esd" is refused, while "COM10.esd" passes.
    if (base.size() == 4 && (base.compare(0, 3, L"COM") == 0 || base.compare(0, 3, L"LPT") == 0) &&
        base[3] >= L'1' && base[3] <= L'9')
        return false;
    return true;
}

bool IsSafeServerFileName(const std::string& utf8Name) {
    if (utf8Name.empty())
        return false;
    // The first call only measures. With MB_ERR_INVALID_CHARS malformed UTF-8 gives 0 and is
    // refused, instead of being turned into replacement characters.
    int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8Name.data(),
                                  static_cast<int>(utf8Name.size()), nullptr, 0);
    if (n <= 0)
        return false;
    std::wstring wide(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8Name.data(), static_cast<int>(utf8Name.size()),
                          wide.data(), n);
    // The length was given explicitly, so a zero character inside the name is kept and then
    // refused as a control character.
    return IsSafeServerFileName(wide);
}

}  // namespace BLLUtil

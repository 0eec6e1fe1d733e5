#pragma once
// The makers' image catalogue: the records in which the whole program carries
// catalogue entries, the catalogue request, and the choice of the default
// image for the running PC (the image whose family, edition, version and
// architecture come closest to the installed Windows).
//
// Texts of the records are narrow UTF-8 as the service sends them.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/HttpTypes.h"

namespace task_scheduler {
class Context;
}

// One installable image of the catalogue.
struct SystemImageMirror {
    std::string mirror_val;  // image code; the tiles read the edition from it
    std::string mirror_name;
    bool is_recommend = false;
    int32_t mirror_index = 0;  // edition inside the image file
    std::string arch;
    uint64_t mirror_size = 0;  // bytes
    std::string update_time;
    std::string mirror_url;
    std::string mirror_suffix;
    std::string mirror_md5;      // the downloaded file is named mirror_md5 "." mirror_suffix
    int64_t mirror_version = 0;  // Windows build number
    std::string version;
};

// One family of the catalogue with its images in reply order.
struct SystemImageGroup {
    std::string system_val;  // "win7", "win8", "win10", "win11"
    std::string system_name;
    std::string logo_url;
    std::vector<SystemImageMirror> data;
};

// One chosen image with its family.
struct SelectedSystemImageInfo {
    std::string system_val;
    std::string system_name;
    std::string logo_url;
    SystemImageMirror mirror;
};

// The default image for the running PC, with its match text.
struct DefaultSystemImage {
    std::string system_val;
    std::string system_name;
    std::string logo_url;
    SystemImageMirror mirror;
    std::string match_key;

    SelectedSystemImageInfo ToSelected() const { return {system_val, system_name, logo_url, mirror}; }
};

// The running Windows as the default choice and the tiles see it.
struct HostSystemProfile {
    std::string caption;          // normalized caption
    std::string display_version;  // normalized display version
    std::string match_text;
    std::string arch;  // "x64" or "x86"
    int64_t build = 0;
    std::string family;
    std::vector<std::string> keywords;
};

namespace BLLUtil {

// The catalogue request's limits, for the choose pages and the image chooser
// alike: a server that accepts and then sends slowly or not at all ends the
// request at the connect time-out plus 10 s.
inline constexpr int64_t kCatalogueConnectTimeoutMs = 4000;
inline constexpr int64_t kCatalogueTimeoutMs = kCatalogueConnectTimeoutMs + 10000;

// The headers of a request to the given address (the flows' maker decides
// which hosts get the account's download settings).
using CatalogueHeaderMaker = std::function<async_http_client::HeaderMap(const std::string& url)>;

// The one catalogue request: the signed "/Index/Winre/getMirrorList" of the
// API host ("dev" and "theme" with the signature), with the headers the maker
// gives for that address (none without a maker), within the limits above.
// Answers the body of a 200 answer; nothing when the parameters cannot be
// signed (then nothing is sent), on a transfer failure, another status, the
// limit or a cancel. `cancelled` is asked from a thread of its own, also
// while the server is silent.
std::optional<std::string> RequestCatalogue(const CatalogueHeaderMaker& makeHeaders,
                                            const std::function<bool()>& cancelled);

// Fetches the catalogue (RequestCatalogue without a header maker) and reads
// it: the families in reply order, "x86" images dropped. Empty on any
// failure. Blocks on the network; a cancel of the given task ends the transfer.
std::vector<SystemImageGroup> GetMirrorList(const std::shared_ptr<task_scheduler::Context>& task = nullptr);
// Reads a catalogue reply body (the rules of GetMirrorList after the status check).
std::vector<SystemImageGroup> ParseMirrorList(const std::string& body);

// How a catalogue reply body read.
enum class CatalogueRead {
    kRead,            // a catalogue: the families that could be read are in the list
    kNotCatalogue,    // not JSON, not an object, no "code" of 200 or no "result"
    kResultNotArray,  // "result" is there but is no array
};
// The one reader of a catalogue reply, for every caller. Families come in
// reply order. A family that cannot be read is left out and reading goes on:
// one that is no object, one without a "data" array, and one whose "data"
// holds an element that is no object (it would become a blank image that
// can be chosen and fails only after the downloads). With dropX86, images
// whose "arch" is exactly "x86" are left out of their family.
CatalogueRead ReadCatalogueReply(const std::string& body, bool dropX86,
                                 std::vector<SystemImageGroup>& groups);

// GetMirrorList, then ChooseDefaultImage on a non-empty list.
std::optional<DefaultSystemImage> FindImageForCurrentSystem(
    const std::shared_ptr<task_scheduler::Context>& task = nullptr);
// PickImage with the profile of the running Windows.
std::optional<DefaultSystemImage> ChooseDefaultImage(const std::vector<SystemImageGroup>& groups);
// The running Windows' facts as the default choice reads them.
HostSystemProfile GetHostSystemProfile();
// The profile made from given facts (the rules of GetHostSystemProfile).
HostSystemProfile MakeHostSystemProfile(const std::wstring& caption, const std::wstring& displayVersion,
                                        int osBitness, int64_t build);
// Scores every image against the profile and answers the best one.
std::optional<DefaultSystemImage> PickImage(const std::vector<SystemImageGroup>& groups,
                                            const HostSystemProfile& profile);

// The match text of an image; both forms give the same text for the same image.
std::string GetImageMatchText(const SystemImageGroup& group, const SystemImageMirror& mirror);
std::string GetImageMatchText(const SelectedSystemImageInfo& selected);

// Text rules (UTF-8 bytes; only ASCII letters change).
std::string NormalizeMatchText(const std::string& text);
std::string NormalizeArch(const std::string& arch);
std::string JoinMatchText(const std::string& first, const std::string& second, const std::string& third);
std::string GetFamilyFromBuild(int64_t build, const std::string& normalizedCaption);
std::vector<std::string> GetCaptionKeywords(const std::string& normalizedCaption);
void AddEditionKeywords(const std::string& normalizedCaption, std::vector<std::string>& keywords);

// The image's file name in the work and download folders and in the WinPE
// image's record: "<md5>.<suffix>" of its mirror.
std::wstring ImageFileName(const SelectedSystemImageInfo& image);

// Whether a text from the server may be used as one file name: not empty,
// not "." or "..", no "\", "/" or ":", none of < > " | ? * or a control
// character, no trailing dot or blank, not a device name (CON, PRN, AUX, NUL,
// COM1-9, LPT1-9, with any extension), at most 255 characters. Every name the
// catalogue or the resource lists hand to a path is checked with it first.
bool IsSafeServerFileName(const std::string& utf8Name);
bool IsSafeServerFileName(const std::wstring& name);

}  // namespace BLLUtil

#pragma once
// Reading members of the makers' JSON replies into records: a member that is
// missing or of another type than the field's counts as absent, and the field
// keeps what it held.
#include <cstdint>
#include <string>

#include <rapidjson/document.h>

#include "BLL/ImageCatalogue.h"

namespace json_members {

inline void ReadText(const rapidjson::Value& object, const char* name, std::string& field) {
    auto it = object.FindMember(name);
    if (it != object.MemberEnd() && it->value.IsString())
        field.assign(it->value.GetString(), it->value.GetStringLength());
}

// True when the member is a whole number (signed or unsigned 64-bit).
inline bool ReadInt64(const rapidjson::Value& object, const char* name, int64_t& field) {
    auto it = object.FindMember(name);
    if (it == object.MemberEnd())
        return false;
    if (it->value.IsInt64()) {
        field = it->value.GetInt64();
        return true;
    }
    if (it->value.IsUint64()) {
        field = static_cast<int64_t>(it->value.GetUint64());
        return true;
    }
    return false;
}

// The members of one catalogue image (an object) into `m`.
inline void ReadMirrorMembers(const rapidjson::Value& object, SystemImageMirror& m) {
    int64_t number = 0;
    ReadText(object, "mirror_val", m.mirror_val);
    ReadText(object, "mirror_name", m.mirror_name);
    if (ReadInt64(object, "is_recommend", number))
        m.is_recommend = number == 1;
    // An index past 32 bits keeps its low 32 bits.
    if (ReadInt64(object, "mirror_index", number))
        m.mirror_index = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(number)));
    ReadText(object, "arch", m.arch);
    if (ReadInt64(object, "mirror_size", number))
        m.mirror_size = static_cast<uint64_t>(number);
    ReadText(object, "update_time", m.update_time);
    ReadText(object, "mirror_url", m.mirror_url);
    ReadText(object, "mirror_suffix", m.mirror_suffix);
    ReadText(object, "mirror_md5", m.mirror_md5);
    if (ReadInt64(object, "mirror_version", number))
        m.mirror_version = number;
    ReadText(object, "version", m.version);
}

}  // namespace json_members

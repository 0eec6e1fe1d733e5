/*
 * Both functions share one template whose JSON type decides the member order.
 */
#include "Share/CompactJson.h"

#include <nlohmann/json.hpp>

#include "Share/CodePage.h"

namespace {

template <class Json>
std::wstring Write(JsonTextMembers members) {
    // Starting from an object makes an empty list give {}, not null. A repeated name keeps its
    // last value.
    Json object = Json::object();
    for (const auto& [name, value] : members)
        object[name] = WideToUtf8(value);
    return Utf8ToWide(object.dump());
}

}  // namespace

std::wstring CompactJsonInOrder(JsonTextMembers members) {
    return Write<nlohmann::ordered_json>(members);
}

std::wstring CompactJsonSorted(JsonTextMembers members) {
    return Write<nlohmann::json>(members);
}

/*
 * Picks the one style of a layout that matches the current theme and puts it into a style pool.
 * LoadThemeStyle reads the node or its replacement resource, and LoadXmlResource fetches both that
 * resource and a style kept in its own.
 */
#include "uikit/ThemeStyle.h"

#include <cstring>

#include "shipped/soui/SApplication.h"

namespace uikit {

bool LoadXmlResource(const SOUI::SStringW& resId, pugi::xml_document& doc) {
    size_t colon = resId.find(L':');
    // "XML:" has its colon at 3 and size 4, so 3 + 1 >= 4 rejects the empty name.
    if (colon == std::wstring::npos || colon == 0 || colon + 1 >= resId.size())
        return false;
    SOUI::SStringW type = resId.substr(0, colon), name = resId.substr(colon + 1);
    return SOUI::App() && SOUI::App()->LoadXmlDocument(doc, type.c_str(), name.c_str());
}

int LoadThemeStyle(pugi::xml_node node, const SOUI::SStringW& theme, SOUI::SStylePool* pool) {
    if (!node)
        return -1;
    SOUI::SStylePool* target = pool ? pool : SOUI::SStylePoolMgr::Instance().GetGlobalStylePool();
    // Declared outside the if because node may become a handle into this document, which must
    // outlive the loop below.
    pugi::xml_document srcDoc;
    SOUI::SStringW src = SOUI::Utf8ToW(node.attribute("src").value());
    if (!src.empty() && LoadXmlResource(src, srcDoc)) {
        if (pugi::xml_node loaded = srcDoc.child("themeStyle"))
            node = loaded;
    }
    for (pugi::xml_node c : node.children()) {
        if (c.type() != pugi::node_element || std::strcmp(c.name(), "style") != 0)
            continue;
        if (SOUI::Utf8ToW(c.attribute("theme").value()) != theme)
            continue;
        SOUI::SStringW styleSrc = SOUI::Utf8ToW(c.attribute("src").value());
        if (styleSrc.empty()) {
            target->Init(c);
        } else {
            pugi::xml_document doc;
            if (LoadXmlResource(styleSrc, doc))
                target->Init(doc.child("style"));
        }
        break;
    }
    return 0;
}

}  // namespace uikit

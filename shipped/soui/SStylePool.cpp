/*
 * Keeps named XML attribute sets and finds them again by name, ignoring case. A pool copies nodes
 * into a document of its own and maps each lowercased name to its copy, so the source documents
 * may go once loading returns. The manager asks the pushed pools from the newest down and turns to
 * the global pool when none of them has the name.
 */
#include "shipped/soui/SStylePool.h"

#include <algorithm>

#include "shipped/soui/SApplication.h"

namespace SOUI {

BOOL SStylePool::Init(pugi::xml_node style) {
    if (!style)
        return FALSE;
    if (!doc_.first_child())
        doc_.append_child("styles");
    pugi::xml_node holder = doc_.first_child();
    for (auto c : style.children()) {
        if (c.type() != pugi::node_element)
            continue;
        SStringW name = Utf8ToW(c.attribute("name").value());
        if (name.empty())
            continue;
        // A repeated name maps to the newer copy, while the older one stays in doc_ until
        // RemoveAll.
        styles_[ToLower(name)] = holder.append_copy(c);
    }
    return TRUE;
}

int SStylePool::InitFromThemeStyle(pugi::xml_node node, const SStringW& theme) {
    if (!node)
        return -1;
    // Must outlive the loop below, because node may come to point into it.
    pugi::xml_document srcDoc;
    SStringW src = Utf8ToW(node.attribute("src").value());
    if (!src.empty() && App() && App()->LoadXmlDocument(srcDoc, src)) {
        pugi::xml_node loaded = srcDoc.child("themeStyle");
        if (loaded)
            node = loaded;
    }
    for (auto c : node.children()) {
        if (strcmp(c.name(), "style") != 0)
            continue;
        if (Utf8ToW(c.attribute("theme").value()) != theme)
            continue;
        SStringW styleSrc = Utf8ToW(c.attribute("src").value());
        if (styleSrc.empty()) {
            Init(c);
        } else {
            pugi::xml_document doc;
            if (App() && App()->LoadXmlDocument(doc, styleSrc))
                Init(doc.child("style"));
        }
        break;
    }
    // Also reached when no theme matched or a resource did not load, so 0 does not tell that
    // styles were added.
    return 0;
}

pugi::xml_node SStylePool::GetStyle(const SStringW& name) const {
    auto it = styles_.find(ToLower(name));
    return it == styles_.end() ? pugi::xml_node() : it->second;
}

void SStylePool::RemoveAll() {
    styles_.clear();
    doc_.reset();
}

SStylePoolMgr& SStylePoolMgr::Instance() {
    static SStylePoolMgr mgr;
    return mgr;
}

void SStylePoolMgr::PushStylePool(SStylePool* pool) {
    if (pool)
        pools_.emplace_back(pool);
}

SStylePool* SStylePoolMgr::PopStylePool(SStylePool* pool) {
    if (pools_.empty())
        return nullptr;
    if (!pool) {
        SStylePool* top = pools_.back();
        pools_.pop_back();
        return top;
    }
    for (auto it = pools_.rbegin(); it != pools_.rend(); ++it) {
        if (it->get() == pool) {
            // A reverse iterator's base() lies one past its element, hence the step: with three
            // pools, a match on the top one erases index 2.
            pools_.erase(std::next(it).base());
            return pool;
        }
    }
    return nullptr;
}

pugi::xml_node SStylePoolMgr::GetStyle(const SStringW& name) const {
    for (auto it = pools_.rbegin(); it != pools_.rend(); ++it) {
        pugi::xml_node n = (*it)->GetStyle(name);
        if (n)
            return n;
    }
    return global_.GetStyle(name);
}

void SStylePoolMgr::Reset() {
    pools_.clear();
    global_.RemoveAll();
}

}  // namespace SOUI

/*
 * Looks up window texts in tables read from XML, first within one translator and then across the
 * installed ones. Load fills a map from context to source text to translation. STranslatorMgr asks
 * its translators in list order and takes the first hit.
 */
#include "shipped/soui/STranslator.h"

#include "shipped/soui/SObject.h"

namespace SOUI {

BOOL STranslator::Load(pugi::xml_node language) {
    if (!language)
        return FALSE;
    name_ = Utf8ToW(language.attribute("name").value());
    for (auto ctx : language.children("context")) {
        // Contexts of the same name merge, and a later item with the same src replaces the earlier
        // one.
        auto& items = ctx_[Utf8ToW(ctx.attribute("name").value())];
        for (auto item : ctx.children("item"))
            items[Utf8ToW(item.attribute("src").value())] = Utf8ToW(item.attribute("dst").value());
    }
    return TRUE;
}

bool STranslator::tr(const SStringW& src, const SStringW& ctx, SStringW& out) const {
    // The given context is tried first, so its items override those that apply to every context.
    for (const std::wstring& c : {static_cast<const std::wstring&>(ctx), std::wstring()}) {
        auto it = ctx_.find(c);
        if (it == ctx_.end())
            continue;
        auto hit = it->second.find(src);
        if (hit != it->second.end()) {
            out = hit->second;
            return true;
        }
    }
    return false;
}

void STranslatorMgr::InstallTranslator(std::shared_ptr<STranslator> t) {
    if (!t)
        return;
    // Removing the old one first puts the replacement at the end of the list, where it is asked
    // last.
    UninstallTranslator(t->name());
    list_.push_back(std::move(t));
}

bool STranslatorMgr::UninstallTranslator(const SStringW& name) {
    for (auto it = list_.begin(); it != list_.end(); ++it) {
        if ((*it)->name() == name) {
            list_.erase(it);
            return true;
        }
    }
    return false;
}

SStringW STranslatorMgr::tr(const SStringW& src, const SStringW& ctx) const {
    SStringW out;
    for (auto& t : list_)
        if (t->tr(src, ctx, out))
            return out;
    return src;
}

}  // namespace SOUI

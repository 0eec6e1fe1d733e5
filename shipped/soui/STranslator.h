#pragma once
// Translation of window texts by context (normally the layout's name):
// <language name="en"><context name="ctx"><item src="..." dst="..."/></context></language>
// An item in the context named "" applies to every context.
#include <map>
#include <memory>
#include <vector>

#include <pugixml.hpp>

#include "shipped/soui/SoUiTypes.h"

namespace SOUI {

class STranslator {
public:
    BOOL Load(pugi::xml_node language);
    const SStringW& name() const { return name_; }
    // False when the text has no translation here.
    bool tr(const SStringW& src, const SStringW& ctx, SStringW& out) const;

private:
    SStringW name_;
    std::map<std::wstring, std::map<std::wstring, std::wstring>> ctx_;
};

class STranslatorMgr {
public:
    // Installs a translator, replacing one of the same name.
    void InstallTranslator(std::shared_ptr<STranslator> t);
    bool UninstallTranslator(const SStringW& name);
    // The first installed translation, else the text unchanged.
    SStringW tr(const SStringW& src, const SStringW& ctx) const;

private:
    std::vector<std::shared_ptr<STranslator>> list_;
};

}  // namespace SOUI

#pragma once
// Style pools: named attribute sets (<class name="..." attr="..."/>) that a
// window takes through its "class" attribute. Pools stack; the global pool
// is searched last.
#include <map>
#include <vector>

#include <pugixml.hpp>

#include "shipped/soui/SObject.h"

namespace SOUI {

class SStylePool : public TObjRefImpl<IObjRef> {
public:
    // Adds every named child of a <style> node (later names replace earlier ones).
    BOOL Init(pugi::xml_node style);
    // Loads the <style> block of a <themeStyle> node whose theme is the given
    // name (the first one; src attributes name resources "TYPE:NAME"). Answers
    // -1 for an empty node, else 0.
    int InitFromThemeStyle(pugi::xml_node themeStyle, const SStringW& theme);
    pugi::xml_node GetStyle(const SStringW& name) const;
    size_t GetCount() const { return styles_.size(); }
    bool IsEmpty() const { return styles_.empty(); }
    void RemoveAll();

private:
    pugi::xml_document doc_;
    std::map<std::wstring, pugi::xml_node> styles_;
};

class SStylePoolMgr {
public:
    static SStylePoolMgr& Instance();
    void PushStylePool(SStylePool* pool);
    SStylePool* PopStylePool(SStylePool* pool);  // removes that pool (the top one when null)
    size_t GetCount() const { return pools_.size(); }
    // Searches the pushed pools from the top, then the global pool.
    pugi::xml_node GetStyle(const SStringW& name) const;
    SStylePool* GetGlobalStylePool() { return &global_; }
    void Reset();

private:
    std::vector<SAutoRefPtr<SStylePool>> pools_;
    SStylePool global_;
};

}  // namespace SOUI

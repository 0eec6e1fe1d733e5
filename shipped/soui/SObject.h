#pragma once
// The root of every toolkit object built from XML: a class name for the
// object factory, a class test along the base chain, and attributes set
// from text.
#include <vector>

#include <pugixml.hpp>

#include "shipped/soui/SoUiTypes.h"

namespace SOUI {

class SObject;
using ClassTest = bool (*)(const SObject*);
// Records that objects of a class answer to its name (done by SOUI_CLASS_NAME).
bool RegisterClassTest(const wchar_t* name, ClassTest test);
// Whether the object is of the class of that name or of one derived from it.
bool ObjectIsClass(const SObject* obj, const wchar_t* name);

// Declares a class's factory name. Every class of the toolkit and of the
// program that is built from a layout tag carries one.
#define SOUI_CLASS_NAME(theClass, classname)                             \
public:                                                                  \
    static const wchar_t* GetClassName() {                               \
        return classname;                                                \
    }                                                                    \
    const wchar_t* GetObjectClass() const override {                     \
        (void)s_souiClassTest_;                                          \
        return classname;                                                \
    }                                                                    \
    static bool SouiIsInstance(const ::SOUI::SObject* o) {               \
        return dynamic_cast<const theClass*>(o) != nullptr;              \
    }                                                                    \
    inline static const bool s_souiClassTest_ =                          \
        ::SOUI::RegisterClassTest(classname, &theClass::SouiIsInstance); \
                                                                         \
public:

// Attribute results: S_OK the object must be refreshed, S_FALSE not,
// E_FAIL unknown attribute, E_INVALIDARG value refused.
class SObject {
public:
    virtual ~SObject() = default;
    static const wchar_t* GetClassName() { return L"object"; }
    virtual const wchar_t* GetObjectClass() const { return L"object"; }
    bool IsClass(const wchar_t* name) const { return ObjectIsClass(this, name); }

    // Sets one attribute (name compared without regard to case) and runs the
    // after-attribute step.
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL loading = FALSE);
    // Applies every attribute of the element, then OnInitFinished.
    virtual BOOL InitFromXml(pugi::xml_node node);
    virtual void OnInitFinished(pugi::xml_node) {}

    int GetID() const { return id_; }
    void SetID(int id) { id_ = id; }
    const SStringW& GetName() const { return name_; }
    void SetName(const SStringW& n) { name_ = n; }

protected:
    // Handles one attribute; name is already lower-case.
    virtual HRESULT OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading);
    // After-attribute step: gets the handler's result and may change it.
    virtual HRESULT AfterAttribute(const SStringW& lname, const SStringW& value, BOOL loading, HRESULT hr);

    int id_ = 0;
    SStringW name_;
};

// Text helpers used by attribute handlers.
SStringW Utf8ToW(const char* s);
std::string WToUtf8(const wchar_t* s);
SStringW ToLower(SStringW s);
bool ParseBool(const SStringW& v);  // "0"/"false" false, else true
bool ParseInt(const SStringW& v, int& out);
bool ParseColor(const SStringW& v, COLORREF& out);  // #rrggbb, #rrggbbaa, rgb(r,g,b), rgba(r,g,b,a)
std::vector<SStringW> SplitList(const SStringW& v, wchar_t sep = L',');
bool ParseRect(const SStringW& v, CRect& out);

}  // namespace SOUI

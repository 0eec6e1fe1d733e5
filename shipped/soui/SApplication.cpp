/*
 * Holds what the windows of a program share: class factories, resource providers, and the named
 * strings, colours, dimensions and default attributes read from UI definitions. The constructor
 * registers the host window class and the built-in factories; a provider has to be added before
 * resources can be loaded by name. Lookups go from the newest provider to the oldest, so a later
 * one overrides an earlier one. A definition is split by section into the value tables, the skin
 * and style pools and the default attributes, and ResolveRef later turns references in attribute
 * values into table entries.
 */
#include "shipped/soui/SApplication.h"

#include <algorithm>
#include <cwctype>

#include "shipped/soui/SControls.h"
#include "shipped/soui/SMiscControls.h"
#include "shipped/soui/SListControls.h"
#include "shipped/soui/SNativeWnd.h"
#include "shipped/soui/SWindow.h"

namespace SOUI {

namespace {
// Set by the constructor and cleared by the destructor of the same object, so it is null before an
// application exists.
SApplication* g_app = nullptr;
}

SApplication* SApplication::getSingletonPtr() {
    return g_app;
}

void SObjectDefaultRegister::RegisterWindows(SApplication* app) const {
    app->RegisterWindowClass<SWindow>();
    app->RegisterWindowClass<SVBox>();
    app->RegisterWindowClass<SHBox>();
    app->RegisterWindowClass<SGridBox>();
    app->RegisterWindowClass<SStatic>();
    app->RegisterWindowClass<SButton>();
    app->RegisterWindowClass<SImageButton>();
    app->RegisterWindowClass<SCheckBox>();
    RegisterMiscControls(app);
    RegisterListControls(app);
}

void SObjectDefaultRegister::RegisterSkins(SApplication* app) const {
    app->RegisterSkinClass<SSkinImgList>();
    app->RegisterSkinClass<SSkinImgFrame>();
    app->RegisterSkinClass<SSkinColorRect>();
    app->RegisterSkinClass<SSkinShadow>();
    app->RegisterSkinClass<SSkinGif>();
}

SApplication::SApplication(IRenderFactory* renderFactory, HINSTANCE inst, const wchar_t* hostClassName,
                           const SObjectDefaultRegister& reg)
    : inst_(inst ? inst : ::GetModuleHandleW(nullptr)),
      hostClassName_(hostClassName ? hostClassName : L"SOUIHOST"),
      renderFactory_(renderFactory) {
    // Set first, so that code run during the registrations below can already reach the
    // application.
    g_app = this;
    EnsureGdiplus();
    defFont_.face = L"Tahoma";
    defFont_.size = 12;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = SNativeWnd::StartWindowProc;
    wc.hInstance = inst_;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = hostClassName_.c_str();
    hostClass_ = ::RegisterClassExW(&wc);
    // A class that already exists is accepted, so creating another application object with the
    // same host class name is not logged as an error.
    if (!hostClass_ && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        SLog(4, L"RegisterClassEx %s failed, error %lu", hostClassName_.c_str(), ::GetLastError());
    reg.RegisterWindows(this);
    reg.RegisterSkins(this);
}

SApplication::~SApplication() {
    // The pools are singletons that outlive this object, so they are emptied here, before the
    // resource providers are released.
    SSkinPoolMgr::Instance().Reset();
    SStylePoolMgr::Instance().Reset();
    for (HANDLE f : memFonts_)
        ::RemoveFontMemResourceEx(f);
    memFonts_.clear();
    providers_.clear();
    ::UnregisterClassW(hostClassName_.c_str(), inst_);
    // If a newer application has taken over the pointer, it stays in place.
    if (g_app == this)
        g_app = nullptr;
}

// ---- object factory ----

BOOL SApplication::RegisterFactory(const wchar_t* name, std::function<SObject*()> make, bool skin) {
    if (!name || !*name)
        return FALSE;
    // emplace keeps an existing entry, so the first registration of a name wins and a repeat
    // returns FALSE. To replace a window class, unregister it first.
    return (skin ? skinClasses_ : windowClasses_).emplace(name, std::move(make)).second;
}

BOOL SApplication::UnregisterWindowClass(const wchar_t* name) {
    return windowClasses_.erase(name) > 0;
}

SWindow* SApplication::CreateWindowByName(const wchar_t* name) const {
    // A null name is looked up as an empty one, which RegisterFactory refuses, so the result is
    // null.
    auto it = windowClasses_.find(name ? name : L"");
    if (it == windowClasses_.end())
        return nullptr;
    SObject* o = it->second();
    // An object that is not a window is deleted here, since the caller gets null and could not
    // free it. Otherwise the caller receives the new window.
    auto* w = dynamic_cast<SWindow*>(o);
    if (!w)
        delete o;
    return w;
}

ISkinObj* SApplication::CreateSkinByName(const wchar_t* name) const {
    auto it = skinClasses_.find(name ? name : L"");
    if (it == skinClasses_.end())
        return nullptr;
    SObject* o = it->second();
    // Same handling as for windows: whatever the factory made that is not a skin is deleted and
    // null returned.
    auto* s = dynamic_cast<ISkinObj*>(o);
    if (!s)
        delete o;
    return s;
}

// ---- resources ----

void SApplication::AddResProvider(IResProvider* provider, const wchar_t* uidef) {
    if (!provider)
        return;
    // The provider is listed before its definition is loaded, because that load searches the list.
    providers_.emplace_back(provider);
    if (uidef && *uidef)
        LoadUiDef(uidef);
}

void SApplication::RemoveResProvider(IResProvider* provider) {
    // Drops each entry of this provider, as adding it twice lists it twice. Strings, colours and
    // other values already loaded from it stay in the tables.
    std::erase_if(providers_, [provider](const SAutoRefPtr<IResProvider>& p) { return p.get() == provider; });
}

BOOL SApplication::HasResource(const wchar_t* type, const wchar_t* name) const {
    // Newest first: if providers A and then B were added and both have the resource, B answers.
    for (auto it = providers_.rbegin(); it != providers_.rend(); ++it)
        if ((*it)->HasResource(type, name))
            return TRUE;
    return FALSE;
}

BOOL SApplication::GetRawBuffer(const wchar_t* type, const wchar_t* name, std::vector<BYTE>& out) const {
    for (auto it = providers_.rbegin(); it != providers_.rend(); ++it)
        if ((*it)->GetRawBuffer(type, name, out))
            return TRUE;
    return FALSE;
}

BOOL SApplication::LoadXmlDocument(pugi::xml_document& doc, const wchar_t* type, const wchar_t* name) const {
    std::vector<BYTE> data;
    // A missing resource is logged at a lower level than broken XML, and in both cases the caller
    // gets FALSE.
    if (!GetRawBuffer(type, name, data)) {
        SLog(3, L"resource %s:%s not found", type, name);
        return FALSE;
    }
    pugi::xml_parse_result r =
        doc.load_buffer(data.data(), data.size(), pugi::parse_default, pugi::encoding_auto);
    if (!r) {
        SLog(4, L"resource %s:%s is not valid XML (offset %d)", type, name, static_cast<int>(r.offset));
        return FALSE;
    }
    return TRUE;
}

BOOL SApplication::LoadXmlDocument(pugi::xml_document& doc, const SStringW& resId) const {
    SStringW type, name;
    if (!SplitResId(resId, type, name))
        return FALSE;
    return LoadXmlDocument(doc, type, name);
}

SBitmap* SApplication::LoadImage(const wchar_t* type, const wchar_t* name) const {
    std::vector<BYTE> data;
    if (!GetRawBuffer(type, name, data))
        return nullptr;
    return SBitmap::LoadFromMemory(data.data(), data.size());
}

SBitmap* SApplication::LoadImage(const SStringW& resId) const {
    SStringW type, name;
    if (!SplitResId(resId, type, name))
        return nullptr;
    return LoadImage(type, name);
}

HICON SApplication::LoadIcon(const wchar_t* name, int cx, int cy) const {
    for (auto it = providers_.rbegin(); it != providers_.rend(); ++it)
        if (HICON h = (*it)->LoadIcon(name, cx, cy))
            return h;
    return nullptr;
}

// Reads the three system documents from this provider alone, not from the list. One failure makes
// the result FALSE but the others are still tried, so some of them may be loaded even then.
BOOL SApplication::LoadSystemNamedResource(IResProvider* provider) {
    if (!provider)
        return FALSE;
    BOOL ok = TRUE;
    std::vector<BYTE> data;
    pugi::xml_document doc;
    // load_buffer parses a copy of the bytes, so data can be reused for the next document.
    if (provider->GetRawBuffer(L"XML", L"SYS_XML_SKIN", data) && doc.load_buffer(data.data(), data.size())) {
        // The system skins sit at the bottom of the skin stack; their images
        // come from the same provider.
        bool known =
            std::any_of(providers_.begin(), providers_.end(),
                        [provider](const SAutoRefPtr<IResProvider>& p) { return p.get() == provider; });
        // The front of the list is searched last, which lets other providers override the system
        // images. A provider that is already listed keeps its place.
        if (!known)
            providers_.insert(providers_.begin(), SAutoRefPtr<IResProvider>(provider));
        SSkinPoolMgr::Instance().GetBuiltinSkinPool()->LoadSkins(doc.child("skin"));
    } else {
        ok = FALSE;
    }
    if (!provider->GetRawBuffer(L"XML", L"SYS_XML_EDITMENU", data) ||
        !sysEditMenu_.load_buffer(data.data(), data.size()))
        ok = FALSE;
    if (!provider->GetRawBuffer(L"XML", L"SYS_XML_MSGBOX", data) ||
        !sysMsgBox_.load_buffer(data.data(), data.size()))
        ok = FALSE;
    return ok;
}

// ---- named ids ----

void SApplication::InitXmlNamedID(const SNamedID* ids, int count, BOOL sorted) {
    // A null table or a count of zero or less leaves the list empty.
    namedIds_.assign(ids, ids + (ids && count > 0 ? count : 0));
    auto less = [](const SNamedID& a, const SNamedID& b) { return wcscmp(a.strName, b.strName) < 0; };
    // Name2ID searches by halving, which fails on an unsorted table, so the order is checked even
    // when the caller vouches for it.
    if (!sorted || !std::is_sorted(namedIds_.begin(), namedIds_.end(), less)) {
        if (sorted)
            SLog(3, L"named id table declared sorted but is not; sorting it");
        std::sort(namedIds_.begin(), namedIds_.end(), less);
    }
}

int SApplication::Name2ID(const wchar_t* name) const {
    if (!name || !*name)
        return 0;
    SNamedID key{};
    // The key holds at most 51 characters of the name. The comparison below uses the full name, so
    // a longer one does not match an entry that equals only its cut form.
    wcsncpy(key.strName, name, 51);
    auto it = std::lower_bound(
        namedIds_.begin(), namedIds_.end(), key,
        [](const SNamedID& a, const SNamedID& b) { return wcscmp(a.strName, b.strName) < 0; });
    // 0 stands for an unknown name and cannot be told apart from an entry whose value is 0.
    return (it != namedIds_.end() && wcscmp(it->strName, name) == 0) ? it->value : 0;
}

// ---- UI definition ----

namespace {
// A uidef section: inline children, or the root element of its src resource.
pugi::xml_node SectionNode(const SApplication* app, pugi::xml_node n, pugi::xml_document& holder,
                           const char* tag) {
    // With a src the returned node lives inside holder, so the caller has to keep holder alive
    // while it uses the node. A failed load gives an empty node.
    SStringW src = Utf8ToW(n.attribute("src").value());
    if (src.empty())
        return n;
    if (!app->LoadXmlDocument(holder, src))
        return pugi::xml_node();
    // If the resource has no element with the section's tag, its first node is taken instead.
    pugi::xml_node root = holder.child(tag);
    return root ? root : holder.first_child();
}
}  // namespace

BOOL SApplication::LoadUiDef(const SStringW& resId) {
    pugi::xml_document doc;
    if (!LoadXmlDocument(doc, resId))
        return FALSE;
    pugi::xml_node root = doc.child("uidef");
    // A document without a uidef element is read from its first node.
    if (!root)
        root = doc.first_child();
    return LoadUiDefNode(root);
}

// Applies the sections in document order and passes over unknown tags. Only a missing root gives
// FALSE; a section whose resource cannot be loaded does not change the result.
BOOL SApplication::LoadUiDefNode(pugi::xml_node root) {
    if (!root)
        return FALSE;
    for (auto n : root.children()) {
        // Declared inside the loop, so the external document of a section lives until that section
        // is loaded and is freed before the next.
        pugi::xml_document holder;
        std::string tag = n.name();
        if (tag == "font") {
            // Starts from the present default, so a font element that gives only size 14 keeps the
            // current face.
            SFontDesc d = defFont_;
            if (auto a = n.attribute("face"))
                d.face = Utf8ToW(a.value());
            if (auto a = n.attribute("size"))
                d.size = a.as_int(d.size);
            defFont_ = d;
        } else if (tag == "string") {
            LoadStrings(SectionNode(this, n, holder, "string"));
        } else if (tag == "color") {
            LoadColors(SectionNode(this, n, holder, "color"));
        } else if (tag == "dim") {
            LoadDims(SectionNode(this, n, holder, "dim"));
        } else if (tag == "skin") {
            SSkinPoolMgr::Instance().GetUserSkinPool()->LoadSkins(SectionNode(this, n, holder, "skin"));
        } else if (tag == "style") {
            SStylePoolMgr::Instance().GetGlobalStylePool()->Init(SectionNode(this, n, holder, "style"));
        } else if (tag == "objattr") {
            LoadObjDefAttr(SectionNode(this, n, holder, "objattr"));
        }
    }
    return TRUE;
}

namespace {
// <string><title value="..."/><x>text</x><item name="n" value="v"/></string>
template <class F>
void ForEachValue(pugi::xml_node node, F&& f) {
    for (auto c : node.children()) {
        if (c.type() != pugi::node_element)
            continue;
        // The name attribute wins over the tag, which allows names that are not valid as XML tags.
        // In the same way a value attribute, even an empty one, wins over the element's text.
        SStringW name = Utf8ToW(c.attribute("name").value());
        if (name.empty())
            name = Utf8ToW(c.name());
        SStringW value = Utf8ToW(c.attribute("value") ? c.attribute("value").value() : c.text().get());
        f(name, value);
    }
}
}  // namespace

void SApplication::LoadStrings(pugi::xml_node node) {
    // A later definition of a name replaces the earlier one, so documents loaded afterwards can
    // override single strings.
    ForEachValue(node, [this](const SStringW& n, const SStringW& v) { strings_[n] = v; });
}
void SApplication::LoadColors(pugi::xml_node node) {
    ForEachValue(node, [this](const SStringW& n, const SStringW& v) {
        COLORREF c;
        // A colour that cannot be parsed is skipped, so an earlier value under that name stays.
        if (ParseColor(v, c))
            colors_[n] = c;
    });
}
void SApplication::LoadDims(pugi::xml_node node) {
    ForEachValue(node, [this](const SStringW& n, const SStringW& v) { dims_[n] = v; });
}

void SApplication::LoadObjDefAttr(pugi::xml_node node) {
    if (!node)
        return;
    // Definitions from several documents gather under one root, which is made on first use. They
    // are added and not merged, so the order of loading decides which one GetObjDefAttr finds.
    if (!objAttr_.first_child())
        objAttr_.append_child("objattr");
    for (auto c : node.children())
        if (c.type() == pugi::node_element)
            objAttr_.first_child().append_copy(c);
}

SStringW SApplication::GetString(const SStringW& name) const {
    auto it = strings_.find(name);
    return it == strings_.end() ? SStringW() : SStringW(it->second);
}

bool SApplication::GetColor(const SStringW& name, COLORREF& out) const {
    auto it = colors_.find(name);
    if (it == colors_.end())
        return false;
    out = it->second;
    return true;
}

bool SApplication::GetDim(const SStringW& name, SStringW& out) const {
    auto it = dims_.find(name);
    if (it == dims_.end())
        return false;
    out = it->second;
    return true;
}

pugi::xml_node SApplication::GetObjDefAttr(const wchar_t* className) const {
    pugi::xml_node found;
    // Class names are compared without regard to case. Without a match the returned node is empty
    // and tests as false.
    for (auto c : objAttr_.first_child().children())
        if (_wcsicmp(Utf8ToW(c.name()).c_str(), className) == 0)
            found = c;  // the last definition wins
    return found;
}

// Replaces a value that is a reference as a whole; text with a reference further in is returned as
// it is. An unknown name also gives back the original text. The result is not resolved again, so a
// string whose own text is a reference comes back as that reference.
SStringW SApplication::ResolveRef(const SStringW& value) const {
    if (value.empty() || value[0] != L'@')
        return value;
    // Gives the part after a matching prefix, case ignored, or null. The pointer leads into value
    // and is valid only as long as value is.
    auto take = [&](const wchar_t* prefix) -> const wchar_t* {
        size_t n = wcslen(prefix);
        return _wcsnicmp(value.c_str(), prefix, n) == 0 ? value.c_str() + n : nullptr;
    };
    if (const wchar_t* k = take(L"@string/")) {
        auto it = strings_.find(k);
        return it == strings_.end() ? value : SStringW(it->second);
    }
    if (const wchar_t* k = take(L"@color/")) {
        auto it = colors_.find(k);
        if (it == colors_.end())
            return value;
        COLORREF c = it->second;
        // The colour goes back to text, because attributes are parsed from strings: red 255, green
        // 128, blue 0 and alpha 255 give #ff8000ff.
        return SStringW::Format(L"#%02x%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c), GetAValue(c));
    }
    if (const wchar_t* k = take(L"@dim/")) {
        auto it = dims_.find(k);
        return it == dims_.end() ? value : SStringW(it->second);
    }
    return value;
}

// Only top-level windows of the calling thread are visited, so this has to run on the thread that
// created the host windows.
void SApplication::RefreshTexts() {
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND h, LPARAM self) -> BOOL {
            wchar_t cls[256] = {};
            ::GetClassNameW(h, cls, 255);
            // The thread may own other windows too; the class name picks out the hosts. They are
            // only marked for repainting, which follows when their paint messages are handled.
            if (_wcsicmp(cls, reinterpret_cast<SApplication*>(self)->hostClassName_.c_str()) == 0)
                ::InvalidateRect(h, nullptr, FALSE);
            // TRUE continues the enumeration; FALSE would end it after the first window.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(this));
}

// ---- fonts ----

HANDLE SApplication::AddFontFromMemory(const void* data, DWORD size) {
    if (!data || !size)
        return nullptr;
    DWORD count = 0;
    HANDLE h = ::AddFontMemResourceEx(const_cast<void*>(data), size, nullptr, &count);
    if (!h) {
        SLog(4, L"AddFontMemResourceEx failed, error %lu", ::GetLastError());
        return nullptr;
    }
    // The handle is kept so that the destructor can remove fonts still loaded at the end.
    memFonts_.push_back(h);
    return h;
}

void SApplication::RemoveFontFromMemory(HANDLE font) {
    // Only handles listed by AddFontFromMemory are removed, so an unknown or already removed one
    // does nothing.
    auto it = std::find(memFonts_.begin(), memFonts_.end(), font);
    if (it == memFonts_.end())
        return;
    ::RemoveFontMemResourceEx(font);
    memFonts_.erase(it);
}

int SApplication::Run(HWND mainWnd) {
    (void)mainWnd;
    // Returns when the message loop ends, with the loop's own result; mainWnd has no influence on
    // it.
    return mainLoop_.Run();
}

}  // namespace SOUI

#pragma once
// The toolkit's application object: object factory, resource providers, the
// UI definition (default attributes, strings, colours, dimensions, fonts,
// skins, styles), translation, fonts from memory, the tooltip factory and the
// main message loop.
#include <functional>
#include <map>
#include <memory>
#include <type_traits>
#include <vector>

#include "shipped/soui/SCursorCache.h"
#include "shipped/soui/SMessageLoop.h"
#include "shipped/soui/SObject.h"
#include "shipped/soui/SRender.h"
#include "shipped/soui/SResProvider.h"
#include "shipped/soui/SSkin.h"
#include "shipped/soui/SStylePool.h"
#include "shipped/soui/STranslator.h"
#include "shipped/soui/SWindow.h"

namespace SOUI {

class SWindow;
template <class T>
concept WindowClass = std::is_base_of_v<SWindow, T>;
template <class T>
concept SkinClass = std::is_base_of_v<ISkinObj, T>;

// One row of the named-id table: a control name and its id.
struct SNamedID {
    wchar_t strName[52];
    int value;
};

// The renderer and image decoder (GDI+ stands in for both).
class IImgDecoderFactory : public TObjRefImpl<IObjRef> {};
class SImgDecoderFactory_GDIP : public IImgDecoderFactory {};
class SRegion;
class IRenderFactory : public TObjRefImpl<IObjRef> {
public:
    // A render target of w x h transparent pixels; null for a negative size.
    virtual std::unique_ptr<SRenderTarget> CreateRenderTarget(int w, int h);
    // A bitmap of w x h premultiplied BGRA pixels (copied from bits when
    // given); a fresh reference, null for a size of zero or less.
    virtual SBitmap* CreateBitmap(int w, int h, const void* bits = nullptr);
    // An empty region; a fresh reference.
    virtual SRegion* CreateRegion();
    void SetImgDecoderFactory(IImgDecoderFactory* f) { decoder_ = f; }
    IImgDecoderFactory* GetImgDecoderFactory() const { return decoder_; }

private:
    SAutoRefPtr<IImgDecoderFactory> decoder_;
};
class SRenderFactory_Gdip : public IRenderFactory {};

// The control a tip belongs to: its window handle (SWND) and extra data.
struct TIPID {
    DWORD dwHi = 0;
    DWORD dwLow = 0;
};

// Tooltips of host windows come from a factory the program installs. The
// host reports the control under the mouse (rectangle in client coordinates,
// text, the host's scale) and withdraws it; every message of the loop that
// runs the host passes the tooltip's PreTranslateMessage.
class IToolTip : public IMessageFilter {
public:
    virtual void UpdateTip(const TIPID& id, CRect rc, const wchar_t* text, int scale) = 0;
    virtual void ClearTip() = 0;
    virtual void RelayEvent(const MSG* msg) = 0;
};
class IToolTipFactory : public IObjRef {
public:
    virtual IToolTip* CreateToolTip(HWND host) = 0;
    virtual void DestroyToolTip(IToolTip* tip) = 0;
};

// The classes the toolkit registers itself (windows, boxes, skins, basic controls).
class SObjectDefaultRegister {
public:
    void RegisterWindows(class SApplication* app) const;
    void RegisterSkins(class SApplication* app) const;
};

class SApplication {
public:
    SApplication(IRenderFactory* renderFactory, HINSTANCE inst, const wchar_t* hostClassName = L"SOUIHOST",
                 const SObjectDefaultRegister& reg = SObjectDefaultRegister());
    virtual ~SApplication();
    SApplication(const SApplication&) = delete;
    SApplication& operator=(const SApplication&) = delete;
    static SApplication* getSingletonPtr();
    static SApplication& getSingleton() { return *getSingletonPtr(); }

    HINSTANCE GetInstance() const { return inst_; }
    ATOM GetHostClass() const { return hostClass_; }
    const SStringW& GetHostClassName() const { return hostClassName_; }
    IRenderFactory* GetRenderFactory() const { return renderFactory_; }

    // ---- object factory ----
    // Registers a window class under its layout tag (compared without regard
    // to case). False, changing nothing, for a class that is not a window or
    // a tag already registered.
    template <class T>
    BOOL RegisterWindowClass() {
        if constexpr (!WindowClass<T>) {
            return FALSE;
        } else {
            return RegisterFactory(
                T::GetClassName(), [] { return static_cast<SObject*>(new T()); }, false);
        }
    }
    template <class T>
    BOOL RegisterSkinClass() {
        if constexpr (!SkinClass<T>) {
            return FALSE;
        } else {
            return RegisterFactory(
                T::GetClassName(), [] { return static_cast<SObject*>(new T()); }, true);
        }
    }
    BOOL RegisterFactory(const wchar_t* name, std::function<SObject*()> make, bool skin);
    BOOL UnregisterWindowClass(const wchar_t* name);
    // A window of the class registered under the layout tag; null when unknown.
    SWindow* CreateWindowByName(const wchar_t* name) const;
    ISkinObj* CreateSkinByName(const wchar_t* name) const;

    // ---- resources ----
    void AddResProvider(IResProvider* provider, const wchar_t* uidef = L"uidef:xml_init");
    void RemoveResProvider(IResProvider* provider);
    BOOL HasResource(const wchar_t* type, const wchar_t* name) const;
    BOOL GetRawBuffer(const wchar_t* type, const wchar_t* name, std::vector<BYTE>& out) const;
    BOOL LoadXmlDocument(pugi::xml_document& doc, const wchar_t* type, const wchar_t* name) const;
    BOOL LoadXmlDocument(pugi::xml_document& doc, const SStringW& resId) const;  // "TYPE:NAME"
    SBitmap* LoadImage(const wchar_t* type, const wchar_t* name) const;          // fresh reference or null
    SBitmap* LoadImage(const SStringW& resId) const;
    HICON LoadIcon(const wchar_t* name, int cx = 0, int cy = 0) const;
    // A cursor by system id (IDC_HAND), by name ("hand", "ibeam", "sizewe",
    // ...) or from a "CURSOR" resource of that name (a .cur file). Cursors are
    // shared: callers never destroy them. Null when none is found.
    HCURSOR LoadCursor(const wchar_t* name);
    // The toolkit's own system resources: skins, edit menu and message box.
    BOOL LoadSystemNamedResource(IResProvider* provider);
    const pugi::xml_document& GetEditMenuTemplate() const { return sysEditMenu_; }
    const pugi::xml_document& GetMessageBoxTemplate() const { return sysMsgBox_; }

    // ---- named ids ----
    void InitXmlNamedID(const SNamedID* ids, int count, BOOL sorted);
    int Name2ID(const wchar_t* name) const;  // 0 when the name is not in the table

    // ---- UI definition ----
    // Loads "TYPE:NAME" of a <uidef> document: font, string, color, dim, skin,
    // style, objattr (inline or by src).
    BOOL LoadUiDef(const SStringW& resId);
    BOOL LoadUiDefNode(pugi::xml_node uidef);
    void LoadStrings(pugi::xml_node node);
    void LoadColors(pugi::xml_node node);
    void LoadDims(pugi::xml_node node);
    void LoadObjDefAttr(pugi::xml_node node);
    const SFontDesc& GetDefFont() const { return defFont_; }
    void SetDefFont(const SFontDesc& f) { defFont_ = f; }
    SStringW GetString(const SStringW& name) const;  // empty when unknown
    bool GetColor(const SStringW& name, COLORREF& out) const;
    bool GetDim(const SStringW& name, SStringW& out) const;
    // Default attributes of a window class (null node when none).
    pugi::xml_node GetObjDefAttr(const wchar_t* className) const;
    // Replaces "@string/x", "@color/x" and "@dim/x" references with their values.
    SStringW ResolveRef(const SStringW& value) const;

    // ---- translation ----
    STranslatorMgr& GetTranslatorMgr() { return trMgr_; }
    SStringW TrText(const SStringW& text, const SStringW& context) const { return trMgr_.tr(text, context); }
    // Redraws the host windows of this thread after the translators changed.
    void RefreshTexts();

    // ---- fonts from memory (private to the process) ----
    HANDLE AddFontFromMemory(const void* data, DWORD size);
    void RemoveFontFromMemory(HANDLE font);

    // ---- tooltips ----
    // Keeps a reference to the factory and releases the previous one.
    void SetToolTipFactory(IToolTipFactory* f) { tipFactory_ = f; }
    IToolTipFactory* GetToolTipFactory() const { return tipFactory_; }

    // ---- message loop ----
    SMessageLoop* GetMsgLoop() { return &mainLoop_; }
    // Runs the main loop until WM_QUIT; answers its code.
    int Run(HWND mainWnd);

private:
    HINSTANCE inst_ = nullptr;
    SStringW hostClassName_;
    ATOM hostClass_ = 0;
    SAutoRefPtr<IRenderFactory> renderFactory_;
    struct NoCase {
        bool operator()(const std::wstring& a, const std::wstring& b) const {
            return _wcsicmp(a.c_str(), b.c_str()) < 0;
        }
    };
    std::map<std::wstring, std::function<SObject*()>, NoCase> windowClasses_, skinClasses_;
    std::vector<SAutoRefPtr<IResProvider>> providers_;
    std::vector<SNamedID> namedIds_;
    SFontDesc defFont_;
    std::map<std::wstring, std::wstring, NoCase> strings_, dims_;
    std::map<std::wstring, COLORREF, NoCase> colors_;
    pugi::xml_document objAttr_;
    pugi::xml_document sysEditMenu_, sysMsgBox_;
    STranslatorMgr trMgr_;
    std::vector<HANDLE> memFonts_;
    SAutoRefPtr<IToolTipFactory> tipFactory_;
    SMessageLoop mainLoop_;
    ULONG_PTR gdipToken_ = 0;
    SCursorCache cursors_;
};

// The application or null (tests may run windows without one).
inline SApplication* App() {
    return SApplication::getSingletonPtr();
}

}  // namespace SOUI

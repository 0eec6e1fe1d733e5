/*
 * Routes page calls from the web engine to the owner of the calling view. RegisterScriptOwner
 * stores an entry and binds the name to Dispatch, with the stored name as the engine's parameter.
 * Dispatch finds the calling control, picks a matching entry and runs its handler. Entries stay
 * until UnregisterScriptOwner removes them, so an owner must call it before it goes away.
 */
#include "UI/promo/ScriptDispatch.h"

#include <mutex>
#include <vector>

#include "uikit/SWkeWebkit.h"
#include "uikit/WkeApi.h"

namespace promo {

namespace {

struct Entry {
    std::string name;
    const void* owner;
    ScriptViewGetter view;
    ScriptHandler handler;
};

// Guards both the entries and the kept names. It is not recursive, so code running under it must
// not register or unregister.
std::mutex g_lock;
std::vector<Entry>& Entries() {
    static std::vector<Entry> entries;
    return entries;
}

// The engine's parameter of each binding: the bound name (kept for ever).
const std::string* NameParam(const char* name) {
    // The engine holds the raw pointer, so each string has its own allocation: growing the vector
    // moves the pointers, not the strings.
    static std::vector<std::unique_ptr<std::string>> names;
    for (auto& n : names) {
        if (*n == name)
            return n.get();
    }
    names.push_back(std::make_unique<std::string>(name));
    return names.back().get();
}

jsValue Dispatch(jsExecState es, void* param) {
    const std::string& name = *static_cast<const std::string*>(param);
    if (!SOUI::SWkeWebkit::MayAnswerNativeCall(es, name.c_str()))
        return ScriptUndefined();
    wkeWebView view = (es && jsGetWebView) ? jsGetWebView(es) : nullptr;
    SOUI::SWkeWebkit* control = view ? SOUI::SWkeWebkit::FromWebView(view) : nullptr;
    ScriptHandler handler;
    if (control) {
        std::lock_guard<std::mutex> lock(g_lock);
        auto& entries = Entries();
        // Newest first: if owners A and then B registered one name for the same view, B answers,
        // and A answers again once B is unregistered.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            // The view getter runs under the lock, so it must not call back into registration.
            if (it->name == name && it->view && it->view() == control) {
                handler = it->handler;
                break;
            }
        }
    }
    // The handler runs unlocked: it may bind, register or delete owners.
    return handler ? handler(es) : ScriptUndefined();
}

}  // namespace

void RegisterScriptOwner(const char* name, unsigned argc, const void* owner, ScriptViewGetter view,
                         ScriptHandler handler) {
    const std::string* param;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        param = NameParam(name);
        Entries().push_back(Entry{name, owner, std::move(view), std::move(handler)});
    }
    // Binding again is harmless (the same dispatcher) and survives an engine
    // that dropped its bindings.
    if (wkeJsBindFunction)
        wkeJsBindFunction(name, &Dispatch, const_cast<std::string*>(param), argc);
}

void UnregisterScriptOwner(const void* owner) {
    // Declared before the lock guard, so it is destroyed after the unlock: a handler's captured
    // objects may then unregister owners without a deadlock.
    std::vector<Entry> removed;  // destroyed outside the lock
    std::lock_guard<std::mutex> lock(g_lock);
    auto& entries = Entries();
    for (auto it = entries.begin(); it != entries.end();) {
        if (it->owner == owner) {
            removed.push_back(std::move(*it));
            it = entries.erase(it);
        } else {
            ++it;
        }
    }
}

jsValue ScriptUndefined() {
    return jsUndefined ? jsUndefined() : 0;
}

std::wstring ScriptArgText(jsExecState es, int index) {
    if (!jsArg || !jsToStringW)
        return {};
    const wchar_t* text = jsToStringW(es, jsArg(es, index));
    return text ? text : L"";
}

int ScriptArgInt(jsExecState es, int index) {
    if (!jsArg || !jsToInt)
        return 0;
    return jsToInt(es, jsArg(es, index));
}

// Keeps text from ending the quoted string early or breaking its line: it's becomes it\'s, and a
// line feed becomes a backslash and the letter n.
std::wstring EscapeScriptText(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        switch (c) {
            case L'\\':
                out += L"\\\\";
                break;
            case L'\'':
                out += L"\\'";
                break;
            case L'"':
                out += L"\\\"";
                break;
            case L'\n':
                out += L"\\n";
                break;
            case L'\r':
                out += L"\\r";
                break;
            case 0x2028:
                out += L"\\u2028";
                break;
            case 0x2029:
                out += L"\\u2029";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::wstring AdStatusScript(const std::wstring& text) {
    return L"adStatus('" + EscapeScriptText(text) + L"')";
}

}  // namespace promo

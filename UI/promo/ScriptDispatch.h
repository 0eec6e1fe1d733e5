#pragma once
// Page functions of the advertisement views. The web engine binds a function
// name for every view of the process and keeps only the last binding, while
// several owners (the bottom bar's bridge, the web advertisements of dialogs
// and pages) offer the same names, each to its own view. So every name is
// bound to one dispatcher, which hands a call to the live owner of the calling
// view; a call from a view whose owner is gone answers undefined.
#include <functional>
#include <string>

#include "shipped/node/WkeTypes.h"

namespace SOUI {
class SWkeWebkit;
}

namespace promo {

using ScriptHandler = std::function<jsValue(jsExecState)>;
using ScriptViewGetter = std::function<SOUI::SWkeWebkit*()>;

// Binds `name` (argument count argc) to the dispatcher and lets the owner
// answer calls of it from the view that `view` names at the time of the call.
// A later owner of the same view and name takes precedence over an earlier one.
void RegisterScriptOwner(const char* name, unsigned argc, const void* owner, ScriptViewGetter view,
                         ScriptHandler handler);
// Forgets every function of the owner (its destructor calls this).
void UnregisterScriptOwner(const void* owner);

// Script helpers over the web engine's table (safe while it is not loaded).
jsValue ScriptUndefined();
std::wstring ScriptArgText(jsExecState es, int index);
int ScriptArgInt(jsExecState es, int index);

// The text as the body of a single- or double-quoted JavaScript string:
// backslash, quotes, CR, LF, U+2028 and U+2029 escaped, all else unchanged.
std::wstring EscapeScriptText(const std::wstring& text);
// "adStatus('<text>')" with the text escaped.
std::wstring AdStatusScript(const std::wstring& text);

}  // namespace promo

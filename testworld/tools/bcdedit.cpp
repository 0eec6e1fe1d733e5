// Stand-in of bcdedit.exe over a store file of its own. The store is UTF-8
// text, one entry a block:
//
//   [{bootmgr}]
//   type=bootmgr
//   description=Windows Boot Manager
//   displayorder={current}|{0f6a...}
//
// "type" is bootmgr, osloader or device; other lines are elements in the
// order they were set, list values separated by "|". The store is the file
// VELMORA_BCD_STORE names (else "velmora-bcd.store" beside this program);
// "/store <path>" selects another, and a path Wine cannot open (a volume GUID
// path such as \\?\Volume{...}\EFI\Microsoft\Boot\BCD) maps to a file named
// after it in the default store's folder.
//
// Commands: bare (boot manager and the display order), /enum [{id}|all|active] [/v],
// /create [{id}] /d "text" (/device | /application osloader), /set {id} name
// value (one argument; several only for the lists of entries), /delete {id}
// [/f], /bootsequence {id}... [/remove]. The arguments are split as bcdedit's own are
// (by CommandLineToArgvW's rules), so a value with a blank must come quoted.
// Output is code page 936 text with CR LF, element names padded to 24
// columns, list values on indented lines, in one write. Errors end with 1.
//
// A fault for tests: VELMORA_BCD_FAULT names a file that holds a count n.
// Each run that would change a store (create, set, delete, bootsequence)
// while n is above 0 writes n - 1 back; the run that finds n = 1 fails
// with 1 and leaves the store as it was. Writing 3 fails the third change
// from then on, once. A hold for tests: VELMORA_BCDEDIT_HOLD_ON names one
// command (such as /bootsequence) whose runs hold as the recording tools'
// do under VELMORA_TOOLS_HOLD; VELMORA_BCDEDIT_HOLD_AFTER names one whose
// runs hold so once their change is in the store (a bcdedit that wrote and
// then hung). With /v the listing names the well-known entries by their
// GUIDs, as bcdedit does; an entry stored under another name ({current})
// keeps it.
// rand_s is declared only with this set before the runtime's headers.
#define _CRT_RAND_S
#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ToolCommon.h"

namespace {

struct Element {
    std::wstring name;
    std::vector<std::wstring> values;
};

struct Entry {
    std::wstring id;
    std::wstring type;
    std::vector<Element> elements;

    Element* Find(const std::wstring& name) {
        for (Element& e : elements) {
            if (tools::EqualsNoCase(e.name, name))
                return &e;
        }
        return nullptr;
    }
    void Set(const std::wstring& name, std::vector<std::wstring> values) {
        if (Element* e = Find(name))
            e->values = std::move(values);
        else
            elements.push_back({name, std::move(values)});
    }
};

struct Store {
    std::wstring path;
    std::vector<Entry> entries;

    Entry* Find(const std::wstring& id) {
        for (Entry& e : entries) {
            if (tools::EqualsNoCase(e.id, id))
                return &e;
        }
        return nullptr;
    }
};

std::wstring ReadAll(const std::wstring& path, bool& ok) {
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ok = h != INVALID_HANDLE_VALUE;
    if (!ok)
        return std::wstring();
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(h, buffer, sizeof(buffer), &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    ::CloseHandle(h);
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        bytes.erase(0, 3);
    return tools::FromUtf8(bytes);
}

std::vector<std::wstring> SplitList(const std::wstring& text) {
    std::vector<std::wstring> values;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(L'|', start);
        if (end == std::wstring::npos)
            end = text.size();
        values.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return values;
}

bool Load(Store& store) {
    bool ok = false;
    const std::wstring text = ReadAll(store.path, ok);
    if (!ok)
        return false;
    std::wistringstream in(text);
    std::wstring line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == L'\r')
            line.pop_back();
        if (line.empty() || line[0] == L'#')
            continue;
        if (line.front() == L'[' && line.back() == L']') {
            store.entries.push_back({line.substr(1, line.size() - 2), L"osloader", {}});
            continue;
        }
        const size_t eq = line.find(L'=');
        if (eq == std::wstring::npos || store.entries.empty())
            continue;
        const std::wstring name = line.substr(0, eq);
        if (name == L"type")
            store.entries.back().type = line.substr(eq + 1);
        else
            store.entries.back().elements.push_back({name, SplitList(line.substr(eq + 1))});
    }
    return true;
}

bool Save(const Store& store) {
    std::wstring text = L"# bcd store\n";
    for (const Entry& e : store.entries) {
        text += L"[" + e.id + L"]\ntype=" + e.type + L"\n";
        for (const Element& el : e.elements) {
            text += el.name + L"=";
            for (size_t i = 0; i < el.values.size(); ++i)
                text += (i ? L"|" : L"") + el.values[i];
            text += L"\n";
        }
    }
    const std::string bytes = tools::ToUtf8(text);
    HANDLE h = ::CreateFileW(store.path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok = ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    return ::CloseHandle(h) && ok;
}

std::wstring DefaultStorePath() {
    std::wstring path = tools::EnvText(L"VELMORA_BCD_STORE");
    if (!path.empty())
        return path;
    return tools::OwnFolder() + L"\\velmora-bcd.store";
}

// A path Wine cannot open (a volume GUID path) becomes a file named after it
// beside the default store.
std::wstring StoreFileFor(const std::wstring& path) {
    if (!tools::StartsWithNoCase(path, L"\\\\?\\") && !tools::StartsWithNoCase(path, L"\\\\.\\"))
        return path;
    std::wstring name;
    for (wchar_t c : path.substr(4)) {
        const bool plain = (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
                           c == L'-' || c == L'.';
        name += plain ? c : L'_';
    }
    const std::wstring base = DefaultStorePath();
    return base.substr(0, base.find_last_of(L'\\') + 1) + name + L".store";
}

std::wstring Heading(const Entry& e) {
    if (e.type == L"bootmgr")
        return L"Windows Boot Manager";
    if (e.type == L"device")
        return L"Device options";
    return L"Windows Boot Loader";
}

std::wstring Pad(const std::wstring& name) {
    std::wstring out = name;
    if (out.size() < 24)
        out.append(24 - out.size(), L' ');
    return out;
}

// The GUIDs of the well-known entries, which /v shows in place of their names.
std::wstring Verbose(const std::wstring& id, bool verbose) {
    static const wchar_t* const kKnown[][2] = {
        {L"{bootmgr}", L"{9dea862c-5cdd-4e70-acc1-f32b344d4795}"},
        {L"{fwbootmgr}", L"{a5a30fa2-3d06-4e9f-b5f4-a01df9d1fcba}"},
        {L"{memdiag}", L"{b2721d73-1db4-4c62-bf78-c548a880142d}"},
        {L"{ntldr}", L"{466f5a88-0af2-4f76-9038-095b170dc21c}"},
        {L"{ramdiskoptions}", L"{ae5534e0-a924-466c-b836-758539a3ee3a}"},
        {L"{globalsettings}", L"{7ea2e1ac-2e61-4728-aaa3-896d9d0a9f0e}"},
        {L"{bootloadersettings}", L"{6efb52bf-1766-41db-a6b3-0ee5eff72bd7}"},
        {L"{resumeloadersettings}", L"{1afa9c49-16ab-4a5c-901b-212802da9460}"},
    };
    if (verbose)
        for (const auto& known : kKnown)
            if (tools::EqualsNoCase(id, known[0]))
                return known[1];
    return id;
}

void Describe(const Entry& e, std::wstring& out, bool verbose = false) {
    const std::wstring heading = Heading(e);
    out += L"\r\n" + heading + L"\r\n" + std::wstring(heading.size(), L'-') + L"\r\n";
    out += Pad(L"identifier") + Verbose(e.id, verbose) + L"\r\n";
    for (const Element& el : e.elements) {
        for (size_t i = 0; i < el.values.size(); ++i)
            out +=
                (i == 0 ? Pad(el.name) : std::wstring(24, L' ')) + Verbose(el.values[i], verbose) + L"\r\n";
        if (el.values.empty())
            out += Pad(el.name) + L"\r\n";
    }
}

int Fail(const std::wstring& text) {
    tools::WriteOut(tools::Encode(text + L"\r\n", 936));
    return 1;
}

int Answer(const std::wstring& text) {
    tools::WriteOut(tools::Encode(text, 936));
    return 0;
}

int Enumerate(Store& store, const std::vector<std::wstring>& args) {
    std::wstring out;
    Entry* manager = store.Find(L"{bootmgr}");
    bool verbose = false;
    std::vector<std::wstring> rest;
    for (size_t i = 1; i < args.size(); ++i) {
        if (tools::EqualsNoCase(args[i], L"/v"))
            verbose = true;
        else
            rest.push_back(args[i]);
    }
    const std::wstring what = rest.empty() ? L"active" : rest[0];
    if (tools::EqualsNoCase(what, L"all")) {
        for (const Entry& e : store.entries)
            Describe(e, out, verbose);
    } else if (tools::EqualsNoCase(what, L"active")) {
        if (manager) {
            Describe(*manager, out, verbose);
            if (Element* order = manager->Find(L"displayorder")) {
                for (const std::wstring& id : order->values) {
                    if (Entry* e = store.Find(id))
                        Describe(*e, out, verbose);
                }
            }
        }
    } else {
        Entry* e = store.Find(what);
        if (!e)
            return Fail(L"The specified entry identifier does not exist.");
        Describe(*e, out, verbose);
    }
    return Answer(out);
}

// A new entry's identifier: a random (version 4) GUID in bcdedit's text form,
// "{xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx}" in lower case. From rand_s, not
// CoCreateGuid: ole32 would cost every run of the tool its loading.
std::wstring NewGuid() {
    unsigned char bytes[16];
    for (size_t i = 0; i < sizeof(bytes); i += 4) {
        unsigned int random = 0;
        ::rand_s(&random);
        for (size_t k = 0; k < 4; ++k)
            bytes[i + k] = static_cast<unsigned char>(random >> (8 * k));
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
    wchar_t text[40];
    std::swprintf(text, 40, L"{%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                  bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                  bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

int Create(Store& store, const std::vector<std::wstring>& args) {
    std::wstring id, description, type;
    for (size_t i = 1; i < args.size(); ++i) {
        if (tools::EqualsNoCase(args[i], L"/d") && i + 1 < args.size())
            description = args[++i];
        else if (tools::EqualsNoCase(args[i], L"/device"))
            type = L"device";
        else if (tools::EqualsNoCase(args[i], L"/application") && i + 1 < args.size())
            type = args[++i];
        else if (args[i].size() > 1 && args[i][0] == L'{')
            id = args[i];
    }
    if (type.empty())
        return Fail(L"The parameter is incorrect.");
    if (id.empty())
        id = NewGuid();
    if (store.Find(id))
        return Fail(L"An object already exists with the specified identifier.");
    Entry entry{id, type, {}};
    entry.Set(L"description", {description});
    store.entries.push_back(entry);
    if (!Save(store))
        return Fail(L"The boot configuration data store could not be written.");
    return Answer(L"The entry " + id + L" was successfully created.\r\n");
}

int SetElement(Store& store, const std::vector<std::wstring>& args) {
    if (args.size() < 4)
        return Fail(L"The parameter is incorrect.");
    Entry* e = store.Find(args[1]);
    if (!e)
        return Fail(L"The specified entry identifier does not exist.");
    // One value an element; only the lists of entries take several.
    std::vector<std::wstring> values(args.begin() + 3, args.end());
    const bool list = tools::EqualsNoCase(args[2], L"displayorder") ||
                      tools::EqualsNoCase(args[2], L"bootsequence") ||
                      tools::EqualsNoCase(args[2], L"toolsdisplayorder");
    if (values.size() > 1 && !list)
        return Fail(L"The parameter is incorrect.");
    e->Set(args[2], values);
    if (!Save(store))
        return Fail(L"The boot configuration data store could not be written.");
    return Answer(L"The operation completed successfully.\r\n");
}

int Delete(Store& store, const std::vector<std::wstring>& args) {
    if (args.size() < 2)
        return Fail(L"The parameter is incorrect.");
    const std::wstring id = args[1];
    auto it = std::find_if(store.entries.begin(), store.entries.end(),
                           [&](const Entry& e) { return tools::EqualsNoCase(e.id, id); });
    if (it == store.entries.end())
        return Fail(L"The specified entry identifier does not exist.");
    store.entries.erase(it);
    for (Entry& e : store.entries) {
        for (Element& el : e.elements) {
            el.values.erase(std::remove_if(el.values.begin(), el.values.end(),
                                           [&](const std::wstring& v) { return tools::EqualsNoCase(v, id); }),
                            el.values.end());
        }
    }
    if (!Save(store))
        return Fail(L"The boot configuration data store could not be written.");
    return Answer(L"The operation completed successfully.\r\n");
}

int BootSequence(Store& store, const std::vector<std::wstring>& args) {
    std::vector<std::wstring> ids;
    bool remove = false;
    for (size_t i = 1; i < args.size(); ++i) {
        if (tools::EqualsNoCase(args[i], L"/remove"))
            remove = true;
        if (args[i][0] != L'{')
            continue;
        if (!store.Find(args[i]))
            return Fail(L"The specified entry identifier does not exist.");
        ids.push_back(args[i]);
    }
    Entry* manager = store.Find(L"{bootmgr}");
    if (ids.empty() || !manager)
        return Fail(L"The parameter is incorrect.");
    if (remove) {
        // The entries leave the sequence (one it does not hold is no error);
        // an empty sequence goes as a whole.
        Element* sequence = manager->Find(L"bootsequence");
        if (!sequence)
            return Answer(L"The operation completed successfully.\r\n");
        for (const std::wstring& id : ids)
            sequence->values.erase(
                std::remove_if(sequence->values.begin(), sequence->values.end(),
                               [&](const std::wstring& v) { return tools::EqualsNoCase(v, id); }),
                sequence->values.end());
        if (sequence->values.empty() || (sequence->values.size() == 1 && sequence->values[0].empty()))
            manager->elements.erase(manager->elements.begin() + (sequence - manager->elements.data()));
    } else {
        manager->Set(L"bootsequence", ids);
    }
    if (!Save(store))
        return Fail(L"The boot configuration data store could not be written.");
    return Answer(L"The operation completed successfully.\r\n");
}

// Whether the fault file says this store change fails (see the top).
bool ChangeFails() {
    const std::wstring file = tools::EnvText(L"VELMORA_BCD_FAULT");
    if (file.empty())
        return false;
    bool ok = false;
    const int left = _wtoi(ReadAll(file, ok).c_str());
    if (!ok || left <= 0)
        return false;
    const std::string text = std::to_string(left - 1);
    HANDLE h = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        ::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        ::CloseHandle(h);
    }
    return left == 1;
}

bool ChangesStore(const std::wstring& command) {
    for (const wchar_t* name : {L"/create", L"/set", L"/delete", L"/bootsequence"})
        if (tools::EqualsNoCase(command, name))
            return true;
    return false;
}

}  // namespace

int wmain() {
    std::vector<std::wstring> args = tools::Arguments();
    tools::Record(L"bcdedit", args);
    Store store;
    store.path = DefaultStorePath();
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (tools::EqualsNoCase(args[i], L"/store")) {
            store.path = StoreFileFor(args[i + 1]);
            args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
            break;
        }
    }
    if (!Load(store))
        return Fail(
            L"The boot configuration data store could not be opened.\r\nThe system cannot find the file "
            L"specified.");
    if (args.empty())
        return Enumerate(store, {L"/enum", L"active"});
    const std::wstring& command = args[0];
    // A test may hold the one command it names (VELMORA_BCDEDIT_HOLD_ON) as
    // the recording tools hold theirs.
    if (tools::EqualsNoCase(command, tools::EnvText(L"VELMORA_BCDEDIT_HOLD_ON")))
        tools::HoldWhileAsked();
    if (ChangesStore(command) && ChangeFails())
        return Fail(L"The boot configuration data store could not be written.");
    if (tools::EqualsNoCase(command, L"/enum"))
        return Enumerate(store, args);
    int code = 1;
    if (tools::EqualsNoCase(command, L"/create"))
        code = Create(store, args);
    else if (tools::EqualsNoCase(command, L"/set"))
        code = SetElement(store, args);
    else if (tools::EqualsNoCase(command, L"/delete"))
        code = Delete(store, args);
    else if (tools::EqualsNoCase(command, L"/bootsequence"))
        code = BootSequence(store, args);
    else
        return Fail(L"The parameter is incorrect.");
    if (code == 0 && tools::EqualsNoCase(command, tools::EnvText(L"VELMORA_BCDEDIT_HOLD_AFTER")))
        tools::HoldWhileAsked();
    return code;
}

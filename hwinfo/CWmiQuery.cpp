/*
 * Runs WQL queries over COM and turns the resulting objects into typed C++ values. Connect
 * prepares COM and the process security, then obtains the locator and the services; ExecQuery
 * needs that connection and stores an enumerator. begin() hands the enumerator to an Iterator,
 * which pulls one object at a time, and the getters read properties of the object it holds. The
 * enumerator only moves forward, so a result set can be walked once. The connector used by Connect
 * is shared by the whole process and held in an atomic pointer.
 */
#include "hwinfo/CWmiQuery.h"

#include <atomic>
#include <cstdio>

#include "Share/ComSecurity.h"

namespace {

class Win32WmiConnector : public IWmiConnector {
public:
    HRESULT CreateLocator(IWbemLocator** locator) override {
        return CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                reinterpret_cast<void**>(locator));
    }
    HRESULT SetProxyBlanket(IWbemServices* services) override {
        // The impersonation level lets WMI act with the caller's identity when it serves the
        // calls. The blanket belongs to this proxy, so it has to be set on each new services
        // pointer.
        return CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                 RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    }
};

Win32WmiConnector g_win32Connector;
// Points to a connector it does not own; an installed one must live until it has been replaced and
// no Connect is still using it.
std::atomic<IWmiConnector*> g_connector{&g_win32Connector};

// A BSTR that frees itself.
class Bstr {
public:
    // The length is passed explicitly, so the copy does not depend on a terminator within the
    // text.
    explicit Bstr(const std::wstring& text)
        : b_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    // A copy would hold the same BSTR and free it twice.
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { SysFreeString(b_); }
    BSTR get() const { return b_; }

private:
    BSTR b_;
};

// Clears a VARIANT on every way out.
struct VariantGuard {
    // Only a reference is kept, so the VARIANT must be declared before its guard, as the getters
    // do.
    VARIANT& v;
    ~VariantGuard() { VariantClear(&v); }
};

// Collects the 16-bit and 32-bit integer types into 32 bits. The flag matters only for 16-bit
// values: 0xFFFF becomes -1 with it and 65535 without it. Other types are refused and leave out
// unchanged.
bool ToInt32(const VARIANT& v, int32_t& out, bool signExtend16) {
    switch (v.vt) {
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
            out = v.lVal;
            return true;
        case VT_I2:
        case VT_UI2:
            out = signExtend16 ? static_cast<int32_t>(static_cast<int16_t>(v.uiVal))
                               : static_cast<int32_t>(v.uiVal);
            return true;
        default:
            return false;
    }
}

}  // namespace

// Passing the returned pointer back later restores the earlier state. Connections already made are
// not affected, since Connect loads the pointer once per attempt.
IWmiConnector* SetWmiConnector(IWmiConnector* connector) {
    return g_connector.exchange(connector ? connector : &g_win32Connector);
}

CWmiQuery::~CWmiQuery() {
    // The COM pointers must be released before CoUninitialize; the members' own destructors run
    // after this body, which would be too late. For the same reason an Iterator, which holds COM
    // pointers itself, should be gone before the query object.
    enumerator_.reset();
    services_.reset();
    locator_.reset();
    if (comInitialised_)
        CoUninitialize();
}

// Brings the object back to its state before Connect, so that another attempt can be made.
// Clearing the flag keeps the destructor from balancing COM twice.
void CWmiQuery::UninitialiseCom() {
    // Objects of a failed attempt go before the apartment does.
    services_.reset();
    locator_.reset();
    if (comInitialised_) {
        CoUninitialize();
        comInitialised_ = false;
    }
}

bool CWmiQuery::Connect() {
    if (connected_)
        return true;
    connected_ = false;
    comInitialised_ = false;

    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // S_OK and S_FALSE both count as success and both need a matching CoUninitialize.
    // RPC_E_CHANGED_MODE means the thread already has another apartment type: COM is usable, but
    // this object has nothing to balance.
    if (SUCCEEDED(hr))
        comInitialised_ = true;
    else if (hr != RPC_E_CHANGED_MODE)
        return false;

    // The process's one setting, before the locator is made.
    hr = com_security::EnsureProcessSecurity();
    // RPC_E_TOO_LATE says that security was already settled for the process, so the connection
    // goes on with those settings.
    if (FAILED(hr) && hr != RPC_E_TOO_LATE) {
        UninitialiseCom();
        return false;
    }

    IWmiConnector* connector = g_connector.load();
    if (FAILED(connector->CreateLocator(locator_.put())) || !locator_) {
        UninitialiseCom();
        return false;
    }
    Bstr ns(L"ROOT\\CIMV2");
    // Null user and password mean the current user's credentials.
    if (FAILED(locator_->ConnectServer(ns.get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                       services_.put())) ||
        !services_) {
        UninitialiseCom();
        return false;
    }
    if (FAILED(connector->SetProxyBlanket(services_.get()))) {
        UninitialiseCom();
        return false;
    }
    connected_ = true;
    return true;
}

// Callers write single backslashes. A true result says that the query was accepted, not that it
// has rows.
bool CWmiQuery::ExecQuery(const std::wstring& query) {
    if (!connected_ || !services_)
        return false;
    std::wstring escaped;
    escaped.reserve(query.size() + 8);
    // WQL treats the backslash as an escape character, so each one is doubled: PCI\VEN is sent as
    // PCI\\VEN.
    for (wchar_t c : query) {
        escaped += c;
        if (c == L'\\')
            escaped += L'\\';
    }
    Bstr language(L"WQL");
    Bstr text(escaped);
    handles::ComPtr<IEnumWbemClassObject> result;
    // With WBEM_FLAG_RETURN_IMMEDIATELY the call does not wait for the results, so some errors
    // first appear in Next, where Fetch treats them as the end.
    HRESULT hr =
        services_->ExecQuery(language.get(), text.get(),
                             WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, result.put());
    if (FAILED(hr) || !result)
        return false;
    // Replaced only on success; after a failed query, begin() still works on the previous
    // enumerator.
    enumerator_ = std::move(result);
    return true;
}

// Each call fetches from the same enumerator, so a second begin() continues after the objects
// already taken instead of starting again.
CWmiQuery::Iterator CWmiQuery::begin() {
    if (!enumerator_)
        return end();
    return Iterator(enumerator_);
}

CWmiQuery::Iterator::Iterator(const handles::ComPtr<IEnumWbemClassObject>& enumerator)
    : enumerator_(enumerator) {
    Fetch();
}

void CWmiQuery::Iterator::Fetch() {
    // Dropping the old object first means that every early return leaves current_ null, which is
    // what compares equal to end().
    current_.reset();
    if (!enumerator_)
        return;
    IWbemClassObject* object = nullptr;
    ULONG returned = 0;
    // Blocks until an object arrives or the set ends. The end is reported with a success code and
    // a count of 0, so the HRESULT alone would not show it.
    HRESULT hr = enumerator_->Next(WBEM_INFINITE, 1, &object, &returned);
    if (FAILED(hr) || returned == 0 || !object) {
        if (object)
            object->Release();
        return;
    }
    current_ = handles::ComPtr<IWbemClassObject>(object);
}

CWmiQuery::Iterator& CWmiQuery::Iterator::operator++() {
    Fetch();
    return *this;
}

CWmiQuery::Iterator CWmiQuery::Iterator::operator++(int) {
    // The copy keeps its object but shares the enumerator, so advancing either iterator uses up
    // objects for both.
    Iterator old = *this;
    Fetch();
    return old;
}

bool CWmiQuery::Iterator::Read(const std::wstring& name, VARIANT& value) const {
    // Done before the first return, so the VARIANT is valid on every path.
    VariantInit(&value);
    if (!current_)
        return false;
    if (FAILED(current_->Get(name.c_str(), 0, &value, nullptr, nullptr)))
        return false;
    if (value.vt == VT_EMPTY || value.vt == VT_NULL) {
        VariantClear(&value);
        return false;
    }
    return true;
}

// Like the other single-value getters, it leaves value untouched when it returns false and refuses
// a VARIANT of another type instead of converting it.
bool CWmiQuery::Iterator::GetString(const std::wstring& name, std::wstring& value) const {
    VARIANT v;
    if (!Read(name, v))
        return false;
    VariantGuard guard{v};
    if (v.vt != VT_BSTR || !v.bstrVal)
        return false;
    value.assign(v.bstrVal, SysStringLen(v.bstrVal));
    return true;
}

bool CWmiQuery::Iterator::GetBool(const std::wstring& name, bool& value) const {
    VARIANT v;
    if (!Read(name, v))
        return false;
    VariantGuard guard{v};
    if (v.vt != VT_BOOL)
        return false;
    // VARIANT_TRUE is -1, so the test is against 0, not 1.
    value = v.boolVal != 0;
    return true;
}

bool CWmiQuery::Iterator::GetInt32(const std::wstring& name, int32_t& value) const {
    VARIANT v;
    if (!Read(name, v))
        return false;
    VariantGuard guard{v};
    return ToInt32(v, value, true);
}

bool CWmiQuery::Iterator::GetUInt32(const std::wstring& name, uint32_t& value) const {
    VARIANT v;
    if (!Read(name, v))
        return false;
    VariantGuard guard{v};
    // WMI delivers a uint32 as VT_I4, so the bits travel through a signed variable: -1 turns back
    // into 4294967295.
    int32_t bits = 0;
    if (!ToInt32(v, bits, false))
        return false;
    value = static_cast<uint32_t>(bits);
    return true;
}

bool CWmiQuery::Iterator::GetInt64(const std::wstring& name, int64_t& value) const {
    VARIANT v;
    if (!Read(name, v))
        return false;
    VariantGuard guard{v};
    if (v.vt != VT_I8)
        return false;
    value = v.llVal;
    return true;
}

bool CWmiQuery::Iterator::GetUInt64(const std::wstring& name, uint64_t& value) const {
    VARIANT v;
    if (!Read(name, v))
        return false;
    VariantGuard guard{v};
    if (v.vt != VT_UI8)
        return false;
    value = v.ullVal;
    return true;
}

bool CWmiQuery::Iterator::GetFloat(const std::wstring& name, float& value) const {
    VARIANT v;
    if (!Read(name, v))
        return false;
    VariantGuard guard{v};
    if (v.vt != VT_R4)
        return false;
    value = v.fltVal;
    return true;
}

bool CWmiQuery::Iterator::GetDouble(const std::wstring& name, double& value) const {
    VARIANT v;
    if (!Read(name, v))
        return false;
    VariantGuard guard{v};
    if (v.vt != VT_R8)
        return false;
    value = v.dblVal;
    return true;
}

bool CWmiQuery::Iterator::GetByte(const std::wstring& name, uint8_t& value) const {
    VARIANT v;
    if (!Read(name, v))
        return false;
    VariantGuard guard{v};
    if (v.vt != VT_UI1 && v.vt != VT_I1)
        return false;
    value = v.bVal;
    return true;
}

bool CWmiQuery::Iterator::GetStringList(const std::wstring& name, std::vector<std::wstring>& value) const {
    VARIANT v;
    if (!Read(name, v))
        return false;
    VariantGuard guard{v};
    if (v.vt != (VT_ARRAY | VT_BSTR) || !v.parray)
        return false;
    LONG lower = 0, upper = 0;
    // Both bounds are inclusive. An empty array has an upper bound one below the lower, so the
    // loop does not run and the result is an empty list with true.
    if (FAILED(SafeArrayGetLBound(v.parray, 1, &lower)) || FAILED(SafeArrayGetUBound(v.parray, 1, &upper)))
        return false;
    value.clear();
    for (LONG i = lower; i <= upper; ++i) {
        BSTR element = nullptr;
        // SafeArrayGetElement returns a copy of the string, which has to be freed here. Null
        // elements are skipped, so positions in value can differ from those in the array.
        if (SUCCEEDED(SafeArrayGetElement(v.parray, &i, &element)) && element) {
            value.emplace_back(element, SysStringLen(element));
            SysFreeString(element);
        }
    }
    return true;
}

bool CWmiQuery::Iterator::GetIntList(const std::wstring& name, std::vector<int32_t>& value) const {
    VARIANT v;
    if (!Read(name, v))
        return false;
    VariantGuard guard{v};
    if (!(v.vt & VT_ARRAY) || !v.parray)
        return false;
    // Emptied before the type and bounds checks, so a false from those leaves an empty list, while
    // GetStringList clears its list only after its checks.
    value.clear();
    VARTYPE type = VT_EMPTY;
    LONG lower = 0, upper = 0;
    if (FAILED(SafeArrayGetVartype(v.parray, &type)) || FAILED(SafeArrayGetLBound(v.parray, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(v.parray, 1, &upper)))
        return false;
    if (type != VT_I4 && type != VT_UI4 && type != VT_I2 && type != VT_UI2)
        return false;
    for (LONG i = lower; i <= upper; ++i) {
        // SafeArrayGetElement writes as many bytes as one array element has, so the receiving
        // variable must match the 16-bit or 32-bit width.
        if (type == VT_I2 || type == VT_UI2) {
            int16_t element = 0;
            if (SUCCEEDED(SafeArrayGetElement(v.parray, &i, &element)))
                value.push_back(element);
        } else {
            int32_t element = 0;
            if (SUCCEEDED(SafeArrayGetElement(v.parray, &i, &element)))
                value.push_back(element);
        }
    }
    return true;
}

bool CWmiQuery::Iterator::GetDateText(const std::wstring& name, std::wstring& value) const {
    VARIANT v;
    if (!Read(name, v))
        return false;
    VariantGuard guard{v};
    SYSTEMTIME st{};
    if (v.vt != VT_DATE || !VariantTimeToSystemTime(v.date, &st))
        return false;
    wchar_t buffer[32];
    // Fixed widths with leading zeros give 19 characters for a four-digit year, well within the
    // buffer, and texts that sort in time order.
    swprintf(buffer, 32, L"%04d-%02d-%02d %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
             st.wSecond);
    value = buffer;
    return true;
}

#pragma once
// A WMI stand-in for tests: a connector whose locator and services serve
// recorded rows (properties as VARIANTs) per query text, count connection
// attempts, fail them on request and can slow every row down.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "hwinfo/CWmiQuery.h"

namespace wmifake {

// A VARIANT that owns its value.
struct Value {
    VARIANT v;
    Value() { VariantInit(&v); }
    Value(const Value& o) {
        // VariantCopy clears its target first, so the target must be a valid empty VARIANT and not
        // raw memory. The copy is deep: strings and arrays are duplicated, and each Value frees
        // its own.
        VariantInit(&v);
        VariantCopy(&v, const_cast<VARIANT*>(&o.v));
    }
    Value& operator=(const Value& o) {
        // Without this check, assigning a value to itself would clear the source before it is
        // copied.
        if (this != &o) {
            VariantClear(&v);
            VariantCopy(&v, const_cast<VARIANT*>(&o.v));
        }
        return *this;
    }
    ~Value() { VariantClear(&v); }
};

// A property that exists but holds no value. This differs from a key left out of the row, for
// which Get fails.
inline Value Null() {
    Value r;
    r.v.vt = VT_NULL;
    return r;
}
inline Value Text(const std::wstring& s) {
    Value r;
    r.v.vt = VT_BSTR;
    // Allocated by length, so the text need not end at its first null character. The Value owns
    // the string and frees it when destroyed.
    r.v.bstrVal = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
    return r;
}
inline Value I4(int32_t n) {
    Value r;
    r.v.vt = VT_I4;
    r.v.lVal = n;
    return r;
}
inline Value UI2(uint16_t n) {
    Value r;
    r.v.vt = VT_UI2;
    r.v.uiVal = n;
    return r;
}
inline Value UI8(uint64_t n) {
    Value r;
    r.v.vt = VT_UI8;
    r.v.ullVal = n;
    return r;
}
inline Value R8(double d) {
    Value r;
    r.v.vt = VT_R8;
    r.v.dblVal = d;
    return r;
}
template <class T>
inline Value Array(VARTYPE type, const std::vector<T>& items) {
    Value r;
    // The lower bound is 0, so array indexes match those of the vector.
    SAFEARRAY* a = SafeArrayCreateVector(type, 0, static_cast<ULONG>(items.size()));
    for (LONG i = 0; i < static_cast<LONG>(items.size()); ++i) {
        T item = items[static_cast<size_t>(i)];
        // Texts go in as the BSTR itself (copied), numbers by address.
        if constexpr (std::is_same_v<T, BSTR>)
            SafeArrayPutElement(a, &i, item);
        else
            SafeArrayPutElement(a, &i, &item);
    }
    // The element type must agree with T, as int32_t does with VT_I4, because numbers are copied
    // from raw memory by the size the array was created with.
    r.v.vt = VT_ARRAY | type;
    // Ownership of the array passes to the Value here. For BSTR items the array holds copies, and
    // the caller still has to free the originals.
    r.v.parray = a;
    return r;
}
// Fixes the pairing of C++ type and VARTYPE, so callers cannot mismatch them.
inline Value IntArray(const std::vector<int32_t>& items) {
    return Array<int32_t>(VT_I4, items);
}

using Row = std::map<std::wstring, Value>;

// State shared between a test and the threads that query. The atomic switches may be changed at
// any time, but the tables and the recorded queries are plain containers: hold the mutex to touch
// them while another thread may be running a query.
struct Machine {
    // The key must equal the query text exactly, including case and spacing. A key with no rows is
    // a query that succeeds with an empty result, while a missing key is a query that fails.
    std::map<std::wstring, std::vector<Row>> tables;  // by query text as WMI receives it
    std::atomic<int> connectAttempts{0};
    // Counted down by each failed call. With 2 set, the first two attempts fail, the third
    // succeeds and connectAttempts reads 3.
    std::atomic<int> failConnects{0};  // this many ConnectServer calls fail first
    std::atomic<int> rowDelayMs{0};    // every Next waits this long
    std::atomic<bool> held{false};     // every Next waits while set (for at most a minute)
    std::mutex mutex;
    std::vector<std::wstring> queries;  // every query text received
};

template <class I>
class Unknown : public I {
public:
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because the member no longer exists once the object has
        // been deleted.
        ULONG n = --refs_;
        if (n == 0)
            delete this;
        return n;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        // Only IUnknown and the interface itself are offered. Any other request fails and gets a
        // null pointer.
        if (iid == IID_IUnknown || iid == __uuidof(I)) {
            *out = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Release deletes through this base, so the destructor must be virtual for the derived
    // members, such as the rows, to be freed.
    virtual ~Unknown() = default;

private:
    std::atomic<ULONG> refs_{1};
};

class Object : public Unknown<IWbemClassObject> {
public:
    // Keeps its own copy of the row, so an object stays usable after its enumerator has been
    // released.
    explicit Object(const Row& row) : row_(row) {}
    HRESULT STDMETHODCALLTYPE Get(LPCWSTR name, LONG, VARIANT* value, CIMTYPE*, LONG*) override {
        // The property name must match the key exactly, including case.
        auto it = row_.find(name);
        if (it == row_.end())
            return WBEM_E_NOT_FOUND;
        // The caller's VARIANT may be uninitialised, and VariantCopy would try to clear it.
        // Whatever it held is overwritten without being freed, so callers should pass an empty
        // one.
        VariantInit(value);
        return VariantCopy(value, const_cast<VARIANT*>(&it->second.v));
    }
    // The methods from here on are present only because the interface demands them. Code that
    // begins to use one gets E_NOTIMPL until it is written here.
    HRESULT STDMETHODCALLTYPE GetQualifierSet(IWbemQualifierSet**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Put(LPCWSTR, LONG, VARIANT*, CIMTYPE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Delete(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetNames(LPCWSTR, LONG, VARIANT*, SAFEARRAY**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE BeginEnumeration(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Next(LONG, BSTR*, VARIANT*, CIMTYPE*, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EndEnumeration() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPropertyQualifierSet(LPCWSTR, IWbemQualifierSet**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Clone(IWbemClassObject**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetObjectText(LONG, BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SpawnDerivedClass(LONG, IWbemClassObject**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SpawnInstance(LONG, IWbemClassObject**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CompareTo(LONG, IWbemClassObject*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPropertyOrigin(LPCWSTR, BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InheritsFrom(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMethod(LPCWSTR, LONG, IWbemClassObject**, IWbemClassObject**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE PutMethod(LPCWSTR, LONG, IWbemClassObject*, IWbemClassObject*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DeleteMethod(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE BeginMethodEnumeration(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE NextMethod(LONG, BSTR*, IWbemClassObject**, IWbemClassObject**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE EndMethodEnumeration() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMethodQualifierSet(LPCWSTR, IWbemQualifierSet**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetMethodOrigin(LPCWSTR, BSTR*) override { return E_NOTIMPL; }

private:
    Row row_;
};

class Enum : public Unknown<IEnumWbemClassObject> {
public:
    // Takes over its own set of rows but only refers to the machine, so the delay and hold
    // switches also act on an enumeration already under way.
    Enum(std::vector<Row> rows, Machine& machine) : rows_(std::move(rows)), machine_(machine) {}
    HRESULT STDMETHODCALLTYPE Next(LONG, ULONG count, IWbemClassObject** objects, ULONG* returned) override {
        // The wait comes before the check for remaining rows, so the last, empty call is delayed
        // too. Three rows read to the end at 100 ms take four calls, about 400 ms.
        if (int delay = machine_.rowDelayMs.load())
            Sleep(static_cast<DWORD>(delay));
        // Looks at the switch every 5 ms. The limit lets a test that forgets to clear it finish in
        // the end. The caller's timeout is ignored.
        for (int waited = 0; machine_.held.load() && waited < 60000; waited += 5)
            Sleep(5);
        *returned = 0;
        // WBEM_S_FALSE is a success code, so a loop that tests only for failure would never end.
        // The returned count of 0 is what marks the end.
        if (count < 1 || next_ >= rows_.size())
            return WBEM_S_FALSE;
        // One object per call, however many were asked for. The caller owns it and must release
        // it.
        objects[0] = new Object(rows_[next_++]);
        *returned = 1;
        return WBEM_S_NO_ERROR;
    }
    // The rows can be read once, forwards only. A second pass needs a new query.
    HRESULT STDMETHODCALLTYPE Reset() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE NextAsync(ULONG, IWbemObjectSink*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IEnumWbemClassObject**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Skip(LONG, ULONG) override { return E_NOTIMPL; }

private:
    std::vector<Row> rows_;
    size_t next_ = 0;
    Machine& machine_;
};

class Services : public Unknown<IWbemServices> {
public:
    explicit Services(Machine& machine) : machine_(machine) {}
    HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR language, const BSTR query, LONG flags, IWbemContext*,
                                        IEnumWbemClassObject** result) override {
        // Uses the length stored in the BSTR and does not look for a terminator.
        std::wstring text(query, SysStringLen(query));
        std::vector<Row> rows;
        {
            // Guards the table lookup as well as the log. It is released before the enumerator is
            // created, so slow or held rows never block other queries.
            std::lock_guard<std::mutex> lock(machine_.mutex);
            // Recorded before any check, so queries that are refused below show up in the list
            // too.
            machine_.queries.push_back(text);
            // The flags must equal this value exactly. Extra or missing bits fail the query, which
            // ties the code under test to one way of calling.
            if (std::wstring(language) != L"WQL" || flags != 0x30)
                return WBEM_E_INVALID_PARAMETER;
            auto it = machine_.tables.find(text);
            if (it == machine_.tables.end())
                return WBEM_E_INVALID_QUERY;
            // A copy, so the enumerator needs neither the lock nor the table afterwards.
            rows = it->second;
        }
        *result = new Enum(std::move(rows), machine_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OpenNamespace(const BSTR, LONG, IWbemContext*, IWbemServices**,
                                            IWbemCallResult**) override {
        return E_NOTIMPL;
    }
    // Only the synchronous ExecQuery above is served; the other calls of the interface, including
    // the asynchronous ones, report E_NOTIMPL.
    HRESULT STDMETHODCALLTYPE CancelAsyncCall(IWbemObjectSink*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryObjectSink(LONG, IWbemObjectSink**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetObject(const BSTR, LONG, IWbemContext*, IWbemClassObject**,
                                        IWbemCallResult**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetObjectAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE PutClass(IWbemClassObject*, LONG, IWbemContext*, IWbemCallResult**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE PutClassAsync(IWbemClassObject*, LONG, IWbemContext*,
                                            IWbemObjectSink*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DeleteClass(const BSTR, LONG, IWbemContext*, IWbemCallResult**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DeleteClassAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateClassEnum(const BSTR, LONG, IWbemContext*,
                                              IEnumWbemClassObject**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateClassEnumAsync(const BSTR, LONG, IWbemContext*,
                                                   IWbemObjectSink*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE PutInstance(IWbemClassObject*, LONG, IWbemContext*,
                                          IWbemCallResult**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE PutInstanceAsync(IWbemClassObject*, LONG, IWbemContext*,
                                               IWbemObjectSink*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DeleteInstance(const BSTR, LONG, IWbemContext*, IWbemCallResult**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DeleteInstanceAsync(const BSTR, LONG, IWbemContext*,
                                                  IWbemObjectSink*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateInstanceEnum(const BSTR, LONG, IWbemContext*,
                                                 IEnumWbemClassObject**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateInstanceEnumAsync(const BSTR, LONG, IWbemContext*,
                                                      IWbemObjectSink*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ExecQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*,
                                             IWbemObjectSink*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ExecNotificationQuery(const BSTR, const BSTR, LONG, IWbemContext*,
                                                    IEnumWbemClassObject**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ExecNotificationQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*,
                                                         IWbemObjectSink*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ExecMethod(const BSTR, const BSTR, LONG, IWbemContext*, IWbemClassObject*,
                                         IWbemClassObject**, IWbemCallResult**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ExecMethodAsync(const BSTR, const BSTR, LONG, IWbemContext*, IWbemClassObject*,
                                              IWbemObjectSink*) override {
        return E_NOTIMPL;
    }

private:
    Machine& machine_;
};

class Locator : public Unknown<IWbemLocator> {
public:
    explicit Locator(Machine& machine) : machine_(machine) {}
    HRESULT STDMETHODCALLTYPE ConnectServer(const BSTR ns, const BSTR, const BSTR, const BSTR, LONG,
                                            const BSTR, IWbemContext*, IWbemServices** services) override {
        // Counted before the failure switch and the namespace check, so failed attempts are
        // included.
        ++machine_.connectAttempts;
        if (machine_.failConnects.load() > 0) {
            --machine_.failConnects;
            return WBEM_E_FAILED;
        }
        // An exact comparison: the same namespace in lower case or with forward slashes is
        // refused.
        if (std::wstring(ns) != L"ROOT\\CIMV2")
            return WBEM_E_INVALID_NAMESPACE;
        *services = new Services(machine_);
        return S_OK;
    }

private:
    Machine& machine_;
};

// Installs the fake machine for the scope of the object.
class Connector : public IWmiConnector {
public:
    // Remembers the connector that was active so the destructor can restore it. Nested connectors
    // must therefore be destroyed in reverse order of creation, as scoped locals are.
    Connector() { previous_ = SetWmiConnector(this); }
    ~Connector() override { SetWmiConnector(previous_); }
    // A new locator per call, all working on the same machine, so counts add up across reconnects.
    HRESULT CreateLocator(IWbemLocator** locator) override {
        *locator = new Locator(machine);
        return S_OK;
    }
    // The services object is a plain object in this process and not a proxy, so there are no
    // security settings to apply.
    HRESULT SetProxyBlanket(IWbemServices*) override { return S_OK; }

    // Public so that a test can fill the tables and flip the switches directly. It goes away with
    // the connector, so threads still using its interfaces must have finished by then.
    Machine machine;

private:
    IWmiConnector* previous_ = nullptr;
};

}  // namespace wmifake

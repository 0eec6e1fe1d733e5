#pragma once
// One WMI connection to ROOT\CIMV2 on the local machine, a forward-only WQL
// result set and an input iterator over its objects with typed getters.
// An object is made, used and destroyed on one worker thread; it initialises
// COM for that thread in the multithreaded apartment and balances that on
// destruction.
#include <cstdint>
#include <string>
#include <vector>

#include "Share/Handles.h"
#include "Share/WinApi.h"

#include <wbemcli.h>

// The two steps of Connect that reach past COM's own calls: making the
// locator and setting the proxy blanket on the services. Win32 by default;
// tests install a connector that serves recorded rows.
class IWmiConnector {
public:
    virtual ~IWmiConnector() = default;
    virtual HRESULT CreateLocator(IWbemLocator** locator) = 0;
    virtual HRESULT SetProxyBlanket(IWbemServices* services) = 0;
};
// Replaces the connector for the whole process (null restores the Win32 one);
// returns the previous one.
IWmiConnector* SetWmiConnector(IWmiConnector* connector);

class CWmiQuery {
public:
    class Iterator {
    public:
        Iterator() = default;
        Iterator(const handles::ComPtr<IEnumWbemClassObject>& enumerator);

        Iterator& operator++();
        Iterator operator++(int);
        bool operator==(const Iterator& other) const { return current_.get() == other.current_.get(); }
        bool operator!=(const Iterator& other) const { return !(*this == other); }

        bool GetString(const std::wstring& name, std::wstring& value) const;
        bool GetBool(const std::wstring& name, bool& value) const;
        bool GetInt32(const std::wstring& name, int32_t& value) const;
        bool GetUInt32(const std::wstring& name, uint32_t& value) const;
        bool GetInt64(const std::wstring& name, int64_t& value) const;
        bool GetUInt64(const std::wstring& name, uint64_t& value) const;
        bool GetFloat(const std::wstring& name, float& value) const;
        bool GetDouble(const std::wstring& name, double& value) const;
        bool GetByte(const std::wstring& name, uint8_t& value) const;
        bool GetStringList(const std::wstring& name, std::vector<std::wstring>& value) const;
        bool GetIntList(const std::wstring& name, std::vector<int32_t>& value) const;
        bool GetDateText(const std::wstring& name, std::wstring& value) const;

    private:
        void Fetch();
        // Reads the property into a VARIANT that the caller clears; false when
        // there is no object, the read fails or the value is empty or null.
        bool Read(const std::wstring& name, VARIANT& value) const;

        handles::ComPtr<IEnumWbemClassObject> enumerator_;
        handles::ComPtr<IWbemClassObject> current_;
    };

    CWmiQuery() = default;
    CWmiQuery(const CWmiQuery&) = delete;
    CWmiQuery& operator=(const CWmiQuery&) = delete;
    ~CWmiQuery();

    bool Connect();
    bool IsConnected() const { return connected_; }
    bool ExecQuery(const std::wstring& query);
    Iterator begin();
    Iterator end() { return Iterator(); }

private:
    void UninitialiseCom();

    handles::ComPtr<IWbemLocator> locator_;
    handles::ComPtr<IWbemServices> services_;
    handles::ComPtr<IEnumWbemClassObject> enumerator_;
    bool connected_ = false;
    bool comInitialised_ = false;
};

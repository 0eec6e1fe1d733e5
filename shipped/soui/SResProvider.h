#pragma once
// Resource providers: where layouts, images and values come from. The
// program's are Windows resources of its own executable, looked up by type
// and name (case does not matter).
#include <vector>

#include "shipped/soui/SoUiTypes.h"

namespace SOUI {

class IResProvider : public IObjRef {
public:
    virtual BOOL Init(WPARAM wParam, LPARAM lParam) = 0;
    virtual BOOL HasResource(const wchar_t* type, const wchar_t* name) = 0;
    // The raw bytes of a resource; false when it is absent.
    virtual BOOL GetRawBuffer(const wchar_t* type, const wchar_t* name, std::vector<BYTE>& out) = 0;
    virtual HICON LoadIcon(const wchar_t* name, int cx, int cy) = 0;
};

// Resources of a module (the running executable unless another is given).
class SResProviderPE : public TObjRefImpl<IResProvider> {
public:
    // Init(module instance, 0).
    BOOL Init(WPARAM wParam, LPARAM lParam) override;
    BOOL HasResource(const wchar_t* type, const wchar_t* name) override;
    BOOL GetRawBuffer(const wchar_t* type, const wchar_t* name, std::vector<BYTE>& out) override;
    HICON LoadIcon(const wchar_t* name, int cx, int cy) override;

private:
    HRSRC Find(const wchar_t* type, const wchar_t* name) const;
    HINSTANCE module_ = nullptr;
};

// Resources held in memory, registered by type and name (used by tests and
// for resources built at run time).
class SResProviderMem : public TObjRefImpl<IResProvider> {
public:
    BOOL Init(WPARAM, LPARAM) override { return TRUE; }
    void Add(const wchar_t* type, const wchar_t* name, const void* data, size_t size);
    BOOL HasResource(const wchar_t* type, const wchar_t* name) override;
    BOOL GetRawBuffer(const wchar_t* type, const wchar_t* name, std::vector<BYTE>& out) override;
    HICON LoadIcon(const wchar_t*, int, int) override { return nullptr; }

private:
    struct Item {
        SStringW type, name;
        std::vector<BYTE> data;
    };
    std::vector<Item> items_;
};

enum { RES_PE = 0, RES_FILE = 1, RES_ZIP = 2 };
// Creates a provider of the given kind (only RES_PE is supported: resources
// are never read from loose files). Answers a fresh object or null.
IResProvider* CreateResProvider(int kind);

// Splits "TYPE:NAME" into its two parts; false unless there are exactly two.
bool SplitResId(const SStringW& id, SStringW& type, SStringW& name);

}  // namespace SOUI

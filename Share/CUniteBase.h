#pragma once
// Common base of the utility classes that report failures as text.
#include "Share/CTextBuf.h"

class CUniteBase {
public:
    CUniteBase() = default;
    virtual ~CUniteBase() = default;
    CUniteBase(const CUniteBase&) = delete;
    CUniteBase& operator=(const CUniteBase&) = delete;

    // Resets a derived class's state; nothing to do here.
    virtual void Init() {}
    virtual wchar_t* GetErrText() { return errText_.Data(); }
    virtual void ClearErrText() { errText_.Data()[0] = L'\0'; }
    // Nothing writes the information text: it stays empty.
    virtual wchar_t* GetInfoText() { return infoText_.Data(); }
    virtual void ClearInfoText() { infoText_.Data()[0] = L'\0'; }
    virtual wchar_t* LastErrText() { return GetErrText(); }
    virtual void ResetErrText() { ClearErrText(); }
    virtual wchar_t* LastInfoText() { return GetInfoText(); }
    virtual void ResetInfoText() { ClearInfoText(); }

    // Error texts begin with "Err:" by convention; %s takes a wide text.
    template <typename... Args>
    void FormatErrText(const wchar_t* format, Args... args) {
        errText_.Format(format, args...);
    }

private:
    CTextBuf errText_{260};
    CTextBuf infoText_{260};
};

#pragma once
// The interface of the co-promotion library "tvko.dll", whose "GetExport"
// gives out an ITvKoExport and whose "FreeExport" lets it go.
#include <cstdint>

// The object the library's interface gives out through its fifth operation;
// its eleventh operation shuts it down. Slot order is the library's.
class ITvKoObject {
public:
    virtual void Op1() = 0;
    virtual void Op2() = 0;
    virtual void Op3() = 0;
    virtual void Op4() = 0;
    virtual void Op5() = 0;
    virtual void Op6() = 0;
    virtual void Op7() = 0;
    virtual void Op8() = 0;
    virtual void Op9() = 0;
    virtual void Op10() = 0;
    virtual void Shutdown() = 0;
};

// The interface "GetExport" returns.
class ITvKoExport {
public:
    virtual void Op1() = 0;
    virtual void Op2() = 0;
    virtual void Op3() = 0;
    virtual void Op4() = 0;
    virtual ITvKoObject* GetObject() = 0;
    virtual intptr_t GetValue() = 0;
};

#pragma once
// The interface of the advertising library "promodeck.dll": its manager and
// the manager's status listener. Their slot order is what the library calls
// and implements; they carry no virtual destructor.

// Status listener of the advertising manager (called on any thread).
class IBLLAdvertiseMgrInterface {
public:
    virtual void OnStatus(const wchar_t* text) = 0;
};

// The advertising manager of "promodeck.dll".
class IBLLAdvertiseMgr {
public:
    virtual void Reserved() = 0;  // first slot; the program never calls it
    virtual bool Open(const wchar_t* a, const wchar_t* b, const wchar_t* c) = 0;
    virtual void SetListener(IBLLAdvertiseMgrInterface* listener) = 0;
    virtual void SetUserId(const wchar_t* userId) = 0;
    virtual void SetSwitch(bool on) = 0;
};

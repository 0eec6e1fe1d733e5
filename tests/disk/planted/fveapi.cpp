// An fveapi.dll that is not the system's: whoever loads it learns that the
// volume is encrypted (the status block's word at byte 8 set), so a test sees
// at once when the drive layer took a library from outside the system folder.
#include <windows.h>

#include <cstring>

extern "C" __declspec(dllexport) HRESULT WINAPI FveGetStatusW(const wchar_t*, void* status) {
    if (status) {
        const unsigned short protectedWord = 1;
        std::memcpy(static_cast<char*>(status) + 8, &protectedWord, sizeof protectedWord);
    }
    return S_OK;
}

// rand_s is declared only with this set before the runtime headers.
#define _CRT_RAND_S
#include <stdlib.h>

#include "Share/RandomText.h"

#include "Share/CodePage.h"

uint32_t RandomNumber(uint32_t bound, bool /*reseed*/) {
    unsigned int value = 0;
    // A failed rand_s counts as a draw of 0, so the caller still gets a number.
    if (rand_s(&value) != 0)
        value = 0;
    // A bound of 0 skips the modulo, which would otherwise divide by zero. A bound of 26 gives 0
    // to 25.
    return bound ? value % bound : value;
}

std::wstring RandomString(uint32_t length) {
    std::wstring text;
    text.reserve(length);
    for (uint32_t i = 0; i < length; ++i) {
        // Each character takes two draws, first its class, then its place in that class, so a
        // given digit (about 1 in 30) comes up more often than a given letter (about 1 in 78).
        switch (RandomNumber(3)) {
            case 0:
                text += static_cast<wchar_t>(L'A' + RandomNumber(26));
                break;
            case 1:
                text += static_cast<wchar_t>(L'a' + RandomNumber(26));
                break;
            default:
                text += static_cast<wchar_t>(L'0' + RandomNumber(10));
                break;
        }
    }
    return text;
}

std::string RandomStringA(uint32_t length) {
    return WideByte2Acsi(RandomString(length));
}

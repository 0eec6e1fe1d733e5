#pragma once
// Random numbers and texts from the system's cryptographic generator.
#include <cstdint>
#include <string>

// A random 32-bit number; modulo `bound` when it is not 0. `reseed` is accepted
// for the callers' sake: the generator needs no seed.
uint32_t RandomNumber(uint32_t bound, bool reseed = false);
// `length` characters from A-Z, a-z and 0-9 (each class drawn with weight 1/3).
std::wstring RandomString(uint32_t length);
std::string RandomStringA(uint32_t length);

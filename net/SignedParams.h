#pragma once
// The signed parameters of requests to the makers' web services: "m_id",
// "version_information", "nonce_str" and "sign", and the signature forms.
// Parameter sets map UTF-8 keys to UTF-8 values in byte order of the keys.
#include <map>
#include <string>

using SignParams = std::map<std::string, std::string>;

// Every signature below needs the signing secret or the application key of
// service.ini: without it the signature is the empty text and the caller sends
// nothing (a signature over an empty secret would be plain MD5 of the data).

// A signed copy of the set, with the program's own machine code and channel
// id; callers are serialised by one process-wide lock. Empty when the set
// cannot be signed.
SignParams BuildSignedParams(const SignParams& params);
// Signs the caller's set in place with the identity the account module
// reports; false, with no "sign" added, when it cannot be signed.
bool AddSignedParams(SignParams& params);
// key=value pairs in key order joined by '&', nothing encoded: callers that put
// the text on the wire encode the values themselves.
std::string JoinQueryParams(const SignParams& params);

// Common form: MD5 of the compact JSON of the set followed by the signing
// secret, hashed in the OEM code page; 32 upper-case hex digits.
std::string MakeJsonSign(const SignParams& params);
// Key form: MD5 of "k=v&...&key=<application key>".
std::string MakeKeySign(const SignParams& params);
// Driver form: MD5 of the UTF-8 bytes of a compact JSON text followed by the secret.
std::string MakeDriverSign(const std::string& compactJson);
// Log form: MD5 of a log record's compact JSON text followed by the application key.
std::string MakeLogSign(const std::string& recordJson);
// 32 characters from A-Z, a-z and 0-9 drawn from the system's secure generator.
std::string MakeNonce();
// The compact JSON the common form signs (without the secret).
std::string SignParamsToJson(const SignParams& params);

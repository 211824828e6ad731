#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vorlan
{
/** Ed25519 signature checks by OpenSSL, on keys and signatures written as base64 text. Free of the GUI framework,
    so that the fetch tool, which checks the catalogue's signature for the program, can carry it. */
namespace Ed25519
{
constexpr size_t keyBytes = 32, signatureBytes = 64;

/** The bytes of base64 text (blanks and line ends around it ignored, padding optional), or nothing when it is not
    base64 of exactly length bytes. */
std::optional<std::string> decodeBase64 (std::string_view text, size_t length);

/** True when text is the base64 of a public key OpenSSL takes. */
bool isPublicKey (std::string_view text);

/** True only when signature (base64) is the Ed25519 signature of message by the public key (base64). A
    malformed key or signature is simply not a valid signature. */
bool verifies (std::string_view message, std::string_view signature, std::string_view publicKey);
} // namespace Ed25519
} // namespace vorlan

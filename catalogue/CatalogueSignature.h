#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** Ed25519 signatures of the catalogue, by OpenSSL.

    The maker signs the exact bytes of list.xml and publishes the signature beside it as list.xml.sig: the
    64-byte signature in base64, on one line. The program carries the maker's public key: its 32 bytes in base64.
    The private key file holds the 32-byte seed in base64 (and is kept 0600).
*/
namespace CatalogueSignature
{
struct KeyPair
{
    juce::String privateKey; // base64 of the 32-byte seed
    juce::String publicKey;  // base64 of the 32-byte public key: what VORLAN_CATALOGUE_KEY takes
};

/** A new key pair from the system's random source; nothing when OpenSSL cannot make one. */
std::optional<KeyPair> generate();

/** The base64 signature line (no line end) of bytes; nothing when the private key text is not one. */
std::optional<juce::String> sign (const juce::MemoryBlock& bytes, const juce::String& privateKey);

/** True only when signature (base64, blanks and line ends around it ignored) is the Ed25519 signature of bytes
    by the public key (base64). A malformed key or signature is simply not a valid signature. */
bool verify (const juce::MemoryBlock& bytes, const juce::String& signature, const juce::String& publicKey);

/** True when text is a base64 public key of the right length. */
bool isPublicKey (const juce::String& text);
} // namespace CatalogueSignature

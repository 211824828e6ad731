/*
 * Signs catalogue bytes and makes key pairs with OpenSSL's EVP interface for Ed25519, passing keys
 * and signatures as base64 text. Verification and public-key checks are handed to the Ed25519
 * helpers. OpenSSL objects are held in unique_ptrs with their free functions, so each early return
 * releases them. Every failure comes back as an empty optional or false.
 */
#include "catalogue/CatalogueSignature.h"

#include "catalogue/Ed25519.h"

#include <openssl/evp.h>

#include <memory>

namespace vorlan
{
namespace CatalogueSignature
{
namespace
{
using Ed25519::keyBytes;
using Ed25519::signatureBytes;

using Key = std::unique_ptr<EVP_PKEY, decltype (&EVP_PKEY_free)>;
using Context = std::unique_ptr<EVP_MD_CTX, decltype (&EVP_MD_CTX_free)>;

juce::String encode (const unsigned char* bytes, size_t length)
{
    return juce::Base64::toBase64 (bytes, length);
}

Key privateKeyFrom (const juce::String& text)
{
    const auto raw = Ed25519::decodeBase64 (text.toStdString(), keyBytes);

    // When the text does not decode, a null Key is returned, which sign treats as failure.
    if (! raw)
        return { nullptr, &EVP_PKEY_free };

    return { EVP_PKEY_new_raw_private_key (EVP_PKEY_ED25519, nullptr,
                                           reinterpret_cast<const unsigned char*> (raw->data()), keyBytes),
             &EVP_PKEY_free };
}
} // namespace

std::optional<KeyPair> generate()
{
    std::unique_ptr<EVP_PKEY_CTX, decltype (&EVP_PKEY_CTX_free)> context (
        EVP_PKEY_CTX_new_id (EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
    EVP_PKEY* made = nullptr;

    if (context == nullptr || EVP_PKEY_keygen_init (context.get()) != 1 || EVP_PKEY_keygen (context.get(), &made) != 1)
        return std::nullopt;

    const Key key (made, &EVP_PKEY_free);
    // For Ed25519, the raw private key OpenSSL returns is the 32-byte seed, which is what
    // privateKeyFrom rebuilds a key from.
    unsigned char seed[keyBytes], pub[keyBytes];
    size_t seedLength = keyBytes, publicLength = keyBytes;

    if (EVP_PKEY_get_raw_private_key (key.get(), seed, &seedLength) != 1 ||
        EVP_PKEY_get_raw_public_key (key.get(), pub, &publicLength) != 1)
        return std::nullopt;

    return KeyPair { encode (seed, seedLength), encode (pub, publicLength) };
}

std::optional<juce::String> sign (const juce::MemoryBlock& bytes, const juce::String& privateKey)
{
    const auto key = privateKeyFrom (privateKey);
    const Context context (EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char signature[signatureBytes];
    size_t length = signatureBytes;

    // Ed25519 signs the message in one pass with no separate digest, hence the null digest and the
    // single EVP_DigestSign call. length comes back as the size actually written.
    if (key == nullptr || context == nullptr ||
        EVP_DigestSignInit (context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign (context.get(), signature, &length, static_cast<const unsigned char*> (bytes.getData()),
                        bytes.getSize()) != 1)
        return std::nullopt;

    return encode (signature, length);
}

bool verify (const juce::MemoryBlock& bytes, const juce::String& signature, const juce::String& publicKey)
{
    return Ed25519::verifies ({ static_cast<const char*> (bytes.getData()), bytes.getSize() }, signature.toStdString(),
                              publicKey.toStdString());
}

bool isPublicKey (const juce::String& text)
{
    return Ed25519::isPublicKey (text.toStdString());
}
} // namespace CatalogueSignature
} // namespace vorlan

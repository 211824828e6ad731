/*
 * Decodes base64 keys and signatures by hand, builds OpenSSL Ed25519 public keys from them and
 * checks signatures in one shot. A failure in the text, the key or OpenSSL ends as nullopt,
 * nullptr or false.
 */
#include "catalogue/Ed25519.h"

#include <openssl/evp.h>

#include <memory>

namespace vorlan
{
namespace Ed25519
{
namespace
{
// The standard base64 alphabet; '=' and every other character give -1.
int valueOfDigit (char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

using Key = std::unique_ptr<EVP_PKEY, decltype (&EVP_PKEY_free)>;

std::string_view trimmed (std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of (blanks);

    if (first == std::string_view::npos)
        return {};

    // Example: for " ab\n", first is 1 and the last non-blank is 2, so substr (1, 2) gives "ab".
    return text.substr (first, text.find_last_not_of (blanks) - first + 1);
}
} // namespace

std::optional<std::string> decodeBase64 (std::string_view text, size_t length)
{
    auto digits = trimmed (text);

    // Up to two '=' may close the text; nowhere else.
    for (int n = 0; n < 2 && ! digits.empty() && digits.back() == '='; ++n)
        digits.remove_suffix (1);

    // A count of 4n+1 digits leaves six bits over, too few for a byte, so a lone digit is refused.
    if (digits.empty() || digits.size() % 4 == 1)
        return std::nullopt;

    std::string bytes;
    unsigned int bits = 0, pending = 0;

    for (const auto c : digits)
    {
        const auto value = valueOfDigit (c);

        if (value < 0)
            return std::nullopt;

        // Only the low pending bits matter, so bits shifted off the top of the unsigned int lose
        // nothing. Leftover bits at the end are dropped without being checked.
        bits = (bits << 6) | (unsigned int) value;
        pending += 6;

        if (pending >= 8)
        {
            pending -= 8;
            bytes.push_back ((char) ((bits >> pending) & 0xff));
        }
    }

    // A 32-byte key needs 43 digits (258 bits) and a 64-byte signature 86 digits (516 bits), with
    // any padding stripped first.
    if (bytes.size() != length)
        return std::nullopt;

    return bytes;
}

namespace
{
Key publicKeyFrom (std::string_view text)
{
    const auto raw = decodeBase64 (text, keyBytes);

    if (! raw)
        return { nullptr, &EVP_PKEY_free };

    // OpenSSL returns null for a key it will not take, and the Key carries that null as it is.
    return { EVP_PKEY_new_raw_public_key (EVP_PKEY_ED25519, nullptr,
                                          reinterpret_cast<const unsigned char*> (raw->data()), raw->size()),
             &EVP_PKEY_free };
}
} // namespace

bool isPublicKey (std::string_view text)
{
    return publicKeyFrom (text) != nullptr;
}

bool verifies (std::string_view message, std::string_view signature, std::string_view publicKey)
{
    const auto pkey = publicKeyFrom (publicKey);
    const auto raw = decodeBase64 (signature, signatureBytes);
    const std::unique_ptr<EVP_MD_CTX, decltype (&EVP_MD_CTX_free)> context (EVP_MD_CTX_new(), &EVP_MD_CTX_free);

    // The chain stops at the first failure. Ed25519 takes no separate digest, hence the null
    // digest in the init call, and the whole message is given at once.
    return pkey != nullptr && raw && context != nullptr &&
           EVP_DigestVerifyInit (context.get(), nullptr, nullptr, nullptr, pkey.get()) == 1 &&
           EVP_DigestVerify (context.get(), reinterpret_cast<const unsigned char*> (raw->data()), raw->size(),
                             reinterpret_cast<const unsigned char*> (message.data()), message.size()) == 1;
}
} // namespace Ed25519
} // namespace vorlan

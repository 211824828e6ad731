/*
 * Streams a file through OpenSSL's SHA-256 in 64 KiB reads and returns the digest in hexadecimal;
 * a file that cannot be opened or a context that cannot be set up yields an empty string.
 */
#include "catalogue/FileDigest.h"

#include <openssl/evp.h>

#include <memory>

juce::String sha256OfFile (const juce::File& file)
{
    juce::FileInputStream in (file);
    const std::unique_ptr<EVP_MD_CTX, decltype (&EVP_MD_CTX_free)> context (EVP_MD_CTX_new(), &EVP_MD_CTX_free);

    if (! in.openedOk() || context == nullptr || EVP_DigestInit_ex (context.get(), EVP_sha256(), nullptr) != 1)
        return {};

    juce::HeapBlock<char> buffer (1 << 16);

    // A read error ends the loop just as the end of the file does.
    for (int read; (read = in.read (buffer.get(), 1 << 16)) > 0;)
        EVP_DigestUpdate (context.get(), buffer.get(), (size_t) read);

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex (context.get(), digest, &length);

    return juce::String::toHexString (digest, (int) length, 0);
}

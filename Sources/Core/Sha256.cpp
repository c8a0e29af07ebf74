/*
 * Hashes the bytes with OpenSSL's one-shot EVP_Digest, then writes each digest byte as two
 * lowercase hexadecimal characters, high nibble first.
 */
#include "Sha256.h"

#include <openssl/evp.h>

namespace meterlark {

std::string sha256Hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

}  // namespace meterlark

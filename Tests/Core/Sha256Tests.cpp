/*
 * Checks sha256Hex against fixed lowercase hex digests for empty, short, multi-block and
 * one-million-byte inputs, as well as inputs with non-ASCII bytes and an embedded NUL.
 */
#include <gtest/gtest.h>

#include <string>

#include "Core/Sha256.h"

namespace meterlark {
namespace {

TEST(Sha256Hex, KnownVectors) {
    struct Case {
        std::string text;
        const char* hex;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // UTF-8 bytes of the text, and every byte even after a NUL.
        {"Claude Code-credentials \xc3\xa9",
         "dd434d2c370b749638973857b4d15a99d3ab3ada86d2bfd06bf270dc995be5c7"},
        {std::string("a\0b", 3), "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sha256Hex(c.text), c.hex) << c.text.substr(0, 20);
}

}  // namespace
}  // namespace meterlark

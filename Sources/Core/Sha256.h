#pragma once

#include <string>
#include <string_view>

namespace meterlark {

// SHA-256 of the text's UTF-8 bytes as 64 lowercase hexadecimal characters.
std::string sha256Hex(std::string_view text);

}  // namespace meterlark

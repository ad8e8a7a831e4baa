// compact_exponents against the rule as written: delete one character,
// then rescan from the start, until a whole scan deletes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/compact_exponents.hpp"

namespace {

std::string compact_by_rescanning(std::string text) {
    for (bool again = true; again;) {
        again = false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != 'E' || i + 1 >= text.size()) continue;
            std::size_t drop = std::string::npos;
            if (text[i + 1] == '+' || text[i + 1] == '0')
                drop = i + 1;
            else if (text[i + 1] == '-' && i + 2 < text.size() && text[i + 2] == '0')
                drop = i + 2;
            if (drop != std::string::npos) {
                text.erase(drop, 1);
                again = true;
                break;
            }
        }
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The text ends at its first NUL, as a C string does.
    const auto* nul = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    const std::size_t length = nul ? static_cast<std::size_t>(nul - data) : size;
    const std::string text(reinterpret_cast<const char*>(data), length);

    // Exactly the text and its terminator: any write or read beyond is reported.
    const auto buffer = std::make_unique<char[]>(length + 1);
    std::memcpy(buffer.get(), text.c_str(), length + 1);
    zanfo::compact_exponents(buffer.get());
    if (compact_by_rescanning(text) != buffer.get()) std::abort();

    if (zanfo::string_end(buffer.get()) != buffer.get() + std::strlen(buffer.get())) std::abort();
    return 0;
}

#pragma once
// UTF-8 <-> code points. Everything outside the program (standard input, request bodies, files)
// is checked here before an engine or converter sees it.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace text {

// Appends the UTF-8 form of one code point; a surrogate or a value above U+10FFFF becomes U+FFFD.
void appendUtf8(std::string& out, char32_t cp);
std::string toUtf8(std::u32string_view cps);

// Decodes strict UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF). On failure returns
// false and sets *badOffset to the byte offset of the first byte that cannot start or continue a
// character.
bool decodeUtf8(std::string_view in, std::u32string& out, std::size_t* badOffset = nullptr);
bool validUtf8(std::string_view in, std::size_t* badOffset = nullptr);

// A path as UTF-8 text, on both systems.
std::string pathUtf8(const std::filesystem::path& p);

// Lenient decode for text we produced ourselves; an invalid byte becomes U+FFFD.
std::u32string fromUtf8(std::string_view in);

}  // namespace text

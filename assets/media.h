#pragma once
// The big page media (OCR engine and language data, document readers, web fonts, lexicons):
// a tree of its own that only the programs link (cmake/media.cmake), so the tests, benchmarks
// and fuzzers do not carry it. Same name convention as assets::find.
#include <string_view>

namespace assets {
std::string_view findMedia(std::string_view name);
}

#pragma once
// Translation through four free web services raced against each other, and a quick check that
// the machine is online. No service needs an account or a key; the first usable answer wins.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace translate {

// One translator's answer. `error` is empty on success; every failure carries a text (a transport
// error, an HTTP status line such as "503 Service Unavailable", or one of the texts below).
struct result {
  std::string text;
  std::string source;  // the source language as the service reports it; may be empty
  std::string error;
  bool ok() const { return error.empty(); }
};

inline constexpr const char* kAllUnreachable = "all free translators are unreachable";
inline constexpr const char* kBadResponse = "bad response";
inline constexpr const char* kTooLongForLingva = "too long for lingva";
inline constexpr const char* kLingvaEmpty = "lingva empty";
inline constexpr const char* kMyMemoryUnavailable = "mymemory unavailable";

// The race's contestants and the pause that gives the three quick services a head start over
// MyMemory. translateText uses defaultTranslators(); tests hand in their own.
using translatorFn =
    std::function<result(const std::string& text, const std::string& from, const std::string& to)>;
// `deadline` bounds the whole race: when no usable answer has come by then, the race gives up.
struct translators {
  translatorFn google, google2, lingva, myMemory;
  std::function<void(std::chrono::milliseconds)> wait;
  std::chrono::milliseconds deadline{12000};
};
// With the deadline of currentEndpoints().
translators defaultTranslators();
inline constexpr std::chrono::milliseconds kMyMemoryDelay{700};

// Asks all four services at once (MyMemory after kMyMemoryDelay) and returns the first answer
// that goodResult accepts; the others run on in the background and are dropped. Blocks until an
// answer is chosen, every translator has given up or the deadline has passed (then
// kAllUnreachable). `from` may be empty (detect).
result translateText(const std::string& text, const std::string& from, const std::string& to);
result translateText(const translators& t, const std::string& text, const std::string& from,
                     const std::string& to);

// One service each, through translateClient() and the addresses of currentEndpoints().
result translateGoogle(const std::string& text, const std::string& from, const std::string& to);
result translateGoogle2(const std::string& text, const std::string& from, const std::string& to);
result translateLingva(const std::string& text, const std::string& from, const std::string& to);
result translateMyMemory(const std::string& text, const std::string& from, const std::string& to);

// The answer of the "gtx" endpoint: translation, reported source language, or "bad response".
result parseGoogle(std::string_view body);

// False for an empty or all-space answer and for answers that are the services' error notices
// (quota, length and language-pair messages) in any letter case.
bool goodResult(std::string_view s);

// Splits text into pieces of about n code points, cutting after a line feed, space, full stop or
// danda in the back half of each piece when there is one (a piece can then hold n + 1).
std::vector<std::string> chunkText(std::string_view text, int n);

// The translations of chunkText's pieces as one text. A service may trim its answers, so at each
// cut the white space the source had there (the end of one piece and the start of the next) is
// put back in place of whatever white space the two answers had.
std::string joinChunks(const std::vector<std::string>& sources, const std::vector<std::string>& pieces);

// True as soon as one of the probe addresses accepts a TCP connection; false when all refuse or
// time out.
bool internetUp();

}  // namespace translate

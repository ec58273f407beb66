#pragma once
// Whole documents between the legacy 8-bit font encodings and Unicode: Word (.docx) and
// OpenDocument text (.odt) files, which are zip containers of XML parts. The text runs in a
// legacy encoding are found (by their font, else by the legacy guess on their text), converted
// and given a Unicode font of their script; every other byte of the document stays as it was.
// The reverse direction turns the Unicode runs of one script into the legacy form and font.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace document {

enum class direction { toUnicode, toLegacy };
// The two scripts with a legacy encoding: Kannada, and Devanagari (Marathi, Hindi, Nepali).
enum class script { kn, dev };
enum class kind { docx, odt };

// A legacy font the user keeps: its name as documents carry it, compared without regard to ASCII
// case, and the script whose encoding it draws.
struct legacyFont {
  std::string name;
  script scr = script::kn;
};

struct options {
  direction to = direction::toUnicode;
  // Runs in these fonts are legacy text of their script; runs in other fonts are legacy when the
  // guess of a script says so.
  std::vector<legacyFont> legacyFonts;
  // The fonts converted runs get: the Unicode fonts (toUnicode), the legacy fonts (toLegacy).
  std::string unicodeFontKn = "Noto Sans Kannada";
  std::string unicodeFontDev = "Noto Sans Devanagari";
  std::string legacyFontKn;
  std::string legacyFontDev;
  // toLegacy only: the script whose Unicode runs are converted.
  script only = script::kn;
  // Called now and then with the bytes of the input read so far and the input's size.
  std::function<void(std::uint64_t done, std::uint64_t total)> progress;
  // A text part larger than this (uncompressed) is not converted: tooLarge.
  std::uint64_t maxPartBytes = std::uint64_t(256) << 20;
};

// A run left as it was because the guess was not sure: where it is and what it holds, so the user
// can check it.
struct unsureRun {
  std::string part;  // the part's name in the container, "word/document.xml"
  std::string font;  // the run's font, "" when it has none of its own
  std::string text;  // the run's text as the document has it
};

struct report {
  kind format = kind::docx;
  std::uint64_t runs = 0;                      // runs converted
  std::uint64_t words = 0;                     // words in them (after conversion)
  std::map<std::string, std::uint64_t> fonts;  // every font of a run found, with its run count
  std::vector<unsureRun> unsure;               // at most kUnsureListed; unsureCount counts all of them
  std::uint64_t unsureCount = 0;
  std::vector<std::string> parts;  // parts that were changed, in container order
};
inline constexpr std::size_t kUnsureListed = 200;

// Why a conversion did not happen; the texts are what the user is told.
enum class failure {
  none,
  notDocument,   // not a zip container, or a zip that is neither a .docx nor an .odt
  damaged,       // a zip or XML part that cannot be read
  encrypted,     // a password-protected document
  cannotWrite,   // the output cannot be created or written (nothing is left behind)
  exists,        // the output's name is taken: a file is never overwritten
  tooLarge,      // a part too large to convert in memory
  noLegacyFont,  // to the legacy form without a legacy font of the script set in the options
  cannotRead,    // the input cannot be opened or read (missing, no access, a read error)
};

struct result {
  failure why = failure::none;
  std::string error;  // the user's message when why != none
  report rep;
};

// Converts the document at in into a new file at out, which must not exist. Written beside out
// under a temporary name and given out's name only when complete; on any failure nothing is left.
result convertFile(const std::filesystem::path& in, const std::filesystem::path& out, const options& opt);

// The output's name beside in: "<stem> (Unicode)<ext>" (toUnicode) or "<stem> (legacy)<ext>",
// with " 2", " 3", ... inside the brackets when that name is taken.
std::filesystem::path outputPath(const std::filesystem::path& in, direction to);

}  // namespace document

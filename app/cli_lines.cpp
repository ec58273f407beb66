// Standard input line by line for the subcommands that answer each line.
#include <string>

#include "app/cli.h"
#include "base/utf8.h"

namespace cli {
namespace {

constexpr std::size_t kBlock = 1 << 16;

// Reads in large blocks and hands out lines without their LF (and a CR before it). Bytes are
// bytes: a NUL does not end a line.
class lineReader {
 public:
  explicit lineReader(std::FILE* in) : in_(in) {}

  bool next(std::string& line) {  // false at end of input
    for (;;) {
      const std::size_t nl = buf_.find('\n', pos_);
      if (nl != std::string::npos || (eof_ && pos_ < buf_.size())) {
        const std::size_t end = nl == std::string::npos ? buf_.size() : nl;
        line.assign(buf_, pos_, end - pos_);
        pos_ = nl == std::string::npos ? buf_.size() : nl + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
      }
      if (eof_) return false;
      buf_.erase(0, pos_);
      pos_ = 0;
      const std::size_t old = buf_.size();
      buf_.resize(old + kBlock);
      const std::size_t got = std::fread(buf_.data() + old, 1, kBlock, in_);
      buf_.resize(old + got);
      if (got == 0) eof_ = true;
    }
  }

 private:
  std::FILE* in_;
  std::string buf_;
  std::size_t pos_ = 0;
  bool eof_ = false;
};

}  // namespace

int answerLines(ioStreams io, const char* cmd, const lineAnswer& answer) {
  std::string line, out;
  std::u32string keys;
  std::size_t lineNo = 0;
  out.reserve(kBlock);
  lineReader reader(io.in);
  while (reader.next(line)) {
    ++lineNo;
    std::size_t bad = 0;
    if (!text::decodeUtf8(line, keys, &bad)) {
      // Everything before the bad line has been answered; nothing after it is.
      std::fwrite(out.data(), 1, out.size(), io.out);
      std::fflush(io.out);
      std::fprintf(io.err, "qolu-cli %s: line %zu is not valid UTF-8 (byte %zu of the line)\n", cmd, lineNo,
                   bad + 1);
      return kBadInput;
    }
    answer(line, keys, out);
    if (out.size() >= kBlock) {
      std::fwrite(out.data(), 1, out.size(), io.out);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), io.out);
  return std::fflush(io.out) == 0 ? kOk : 1;
}

}  // namespace cli

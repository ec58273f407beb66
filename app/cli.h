#pragma once
// qolu-cli: one table of subcommands; each lives in its own cli_<name>.cpp.
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace cli {

struct ioStreams {
  std::FILE* in;
  std::FILE* out;
  std::FILE* err;
};

struct cliCommand {
  const char* name;
  const char* summary;                                             // one line for `qolu-cli --help`
  int (*run)(const std::vector<std::string>& args, ioStreams io);  // args after the subcommand name
};

// Exit statuses shared by every subcommand.
constexpr int kOk = 0;
constexpr int kBadInput = 2;

// Subcommands, one per file.
int runTranslit(const std::vector<std::string>& args, ioStreams io);
int runSuggest(const std::vector<std::string>& args, ioStreams io);
int runLegacy(const std::vector<std::string>& args, ioStreams io);
int runDetect(const std::vector<std::string>& args, ioStreams io);
int runConvert(const std::vector<std::string>& args, ioStreams io);

// Small helpers for subcommands.
bool wantsHelp(const std::vector<std::string>& args);
// One "--name value" / "--name=value" option of a subcommand; seen (when given) tells whether
// it was on the command line.
struct cliOption {
  const char* name;
  std::string* value;
  bool* seen = nullptr;
};
// Reads the options; on a missing value or an unknown argument writes a message (and the help)
// and returns false.
bool parseOptions(const std::vector<std::string>& args, const char* cmd, const char* help,
                  std::initializer_list<cliOption> options, ioStreams io);
// Answers standard input line by line. Each line (without its LF, and a CR before it; a NUL
// does not end a line) is checked as UTF-8 and handed to answer with its code points; answer
// appends that line's output to out, which leaves in large blocks. At the first line that is
// not valid UTF-8 the answers before it are written, a message names the line and the byte, and
// the result is kBadInput; otherwise kOk, or 1 when the output could not be written.
using lineAnswer = std::function<void(const std::string& line, const std::u32string& keys, std::string& out)>;
int answerLines(ioStreams io, const char* cmd, const lineAnswer& answer);

}  // namespace cli

#pragma once
// qolu-cli: one table of subcommands; each lives in its own cli_<name>.cpp.
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace cli {

struct Io {
  std::FILE* in;
  std::FILE* out;
  std::FILE* err;
};

struct Command {
  const char* name;
  const char* summary;                                      // one line for `qolu-cli --help`
  int (*run)(const std::vector<std::string>& args, Io io);  // args after the subcommand name
};

// Exit statuses shared by every subcommand.
constexpr int kOk = 0;
constexpr int kBadInput = 2;

// Subcommands, one per file.
int runTranslit(const std::vector<std::string>& args, Io io);
int runSuggest(const std::vector<std::string>& args, Io io);
int runLegacy(const std::vector<std::string>& args, Io io);
int runDetect(const std::vector<std::string>& args, Io io);

// Small helpers for subcommands.
bool wantsHelp(const std::vector<std::string>& args);
// One "--name value" / "--name=value" option of a subcommand; seen (when given) tells whether
// it was on the command line.
struct Option {
  const char* name;
  std::string* value;
  bool* seen = nullptr;
};
// Reads the options; on a missing value or an unknown argument writes a message (and the help)
// and returns false.
bool parseOptions(const std::vector<std::string>& args, const char* cmd, const char* help,
                  std::initializer_list<Option> options, Io io);
// Reads standard input in large blocks and hands out lines without their LF (and a CR before
// it). Bytes are bytes: a NUL does not end a line.
struct LineReader {
  explicit LineReader(std::FILE* in) : in(in) {}
  bool next(std::string& line);  // false at end of input

 private:
  std::FILE* in;
  std::string buf;
  std::size_t pos = 0;
  bool eof = false;
};

}  // namespace cli

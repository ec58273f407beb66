#pragma once
// The typing state the engine shares with the other programs through settings.json in the data
// folder: read when an input context gets the focus, so a change made in qolu's pages applies at
// the next focus.
#include <filesystem>
#include <string>

namespace ime {

// The method ("classic", "phonetic" or "mobile") settings.json in dir names; "" when the file is
// missing, unreadable or names none.
std::string sharedMethod(const std::filesystem::path& dir);

}  // namespace ime

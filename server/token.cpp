/*
 * Makes, keeps and compares the secret that API requests must carry, and passes it to a second
 * start through a file. startLocal stores it with setLocalToken before listening, since gToken has
 * no lock. writeTokenFile then publishes it, and handOver reads it back with readTokenFile.
 */
#include "server/token.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "server/random.h"
#include "base/files.h"

namespace server {
namespace {

namespace fs = std::filesystem;

std::string gToken;  // set once before the server answers; read-only afterwards

}  // namespace

std::string newApiToken() { return randHex(32); }

const std::string& localToken() { return gToken; }
void setLocalToken(std::string token) { gToken = std::move(token); }

// The port is in the name because browsers share cookies between ports of one host, where two
// servers would overwrite each other's.
std::string tokenCookieName(int port) { return "qolu-token-" + std::to_string(port); }

std::string launchAddress(int port, std::string_view token) {
  return "http://127.0.0.1:" + std::to_string(port) + "/?" + kTokenParam + "=" + std::string(token);
}

bool writeTokenFile(const fs::path& dir, const std::string& token) {
  const fs::path target = dir / kTokenFile;
  const fs::path tmp = dir / (std::string(kTokenFile) + ".tmp");
  std::error_code ec;
  // A leftover file would keep its old permissions when truncated, so it goes first.
  fs::remove(tmp, ec);
  {
    // Made empty first and closed to others before the secret goes in.
    std::ofstream create(tmp, std::ios::binary | std::ios::trunc);
    if (!create) return false;
  }
  fs::permissions(tmp, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return false;
  }
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << token;
    out.flush();
    if (!out) {
      // Windows cannot delete a file that is still open here.
      out.close();
      fs::remove(tmp, ec);
      return false;
    }
  }
  // The file layer's one-step rename over an existing file, which std::filesystem does not promise on
  // every system.
  if (!disk::systemFiles().replace(tmp, target)) {
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}

std::string readTokenFile(const fs::path& dir) {
  std::ifstream in(dir / kTokenFile, std::ios::binary);
  if (!in) return {};
  std::string s(std::istreambuf_iterator<char>(in), {});
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// Gathers the differences of all bytes instead of stopping at the first, so the time taken does
// not tell how much of a guess matched. "ab" against "ac" leaves diff at 1, so false.
bool sameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace server

// Arbitrary bytes as settings.json: decoding must not crash, and what the program saves from
// them must load back to the same record and the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "state/settings.h"
#include "state/state.h"
#include "engines/engines.h"
#include "state/engine.h"

namespace {

// A map from path to bytes takes the place of the disk, so nothing touches the real file system
// and the fuzzer can look at every file a save leaves behind.
struct memFiles : disk::Files {
  std::map<std::filesystem::path, std::string> disk;
  bool read(const std::filesystem::path& p, std::string& out) override {
    auto it = disk.find(p);
    if (it == disk.end()) return false;
    out = it->second;
    return true;
  }
  bool writeDurably(const std::filesystem::path& p, std::string_view bytes) override {
    disk[p] = std::string(bytes);
    return true;
  }
  bool replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
    disk[to] = std::move(disk[from]);
    disk.erase(from);
    return true;
  }
  void remove(const std::filesystem::path& p) override { disk.erase(p); }
  std::optional<std::uintmax_t> size(const std::filesystem::path& p) override {
    auto it = disk.find(p);
    return it == disk.end() ? std::nullopt : std::optional<std::uintmax_t>(it->second.size());
  }
  // emplace leaves an existing entry alone, so a taken name keeps its old bytes and the caller
  // gets kTaken.
  disk::created createNew(const std::filesystem::path& p, std::string_view bytes, std::string&) override {
    return disk.emplace(p, bytes).second ? disk::created::kWritten : disk::created::kTaken;
  }
  // The source is erased only once the target name has been claimed, so on kTaken both files stay
  // as they were.
  disk::created moveNew(const std::filesystem::path& from, const std::filesystem::path& to) override {
    auto it = disk.find(from);
    if (it == disk.end()) return disk::created::kFailed;
    if (!disk.emplace(to, it->second).second) return disk::created::kTaken;
    disk.erase(from);
    return disk::created::kWritten;
  }
};

// Loads whatever the file holds into a fresh state and saves it again.
std::string loadAndSave(memFiles& files, const std::filesystem::path& file) {
  {
    // The inner block gives the lock back before clearEngine and loadSettings run, while
    // saveSettingsLocked below runs with it held. std::mutex is not recursive, so a callee that
    // locks it itself would hang if the lock were held across the call.
    std::lock_guard<std::mutex> lock(app::stateLock);
    app::state = app::sharedState{};
  }
  app::clearEngine();
  app::loadSettings();
  std::lock_guard<std::mutex> lock(app::stateLock);
  app::saveSettingsLocked();
  return files.disk[file];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static memFiles files;
  // A function-local static runs its initializer once per process, so the place is set on the
  // first input only. The pointer stays good because files is static too.
  static const bool placed = [] {
    app::setSettingsPlace({&files, "/fuzz"});
    return true;
  }();
  (void)placed;
  const std::filesystem::path file = "/fuzz/settings.json";
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  const app::settingsFile f = app::decodeSettings(bytes);
  const std::string encoded = app::encodeSettings(f);
  // Records are compared, not bytes: the input may be spelled in a way the encoder would not
  // write.
  if (!(app::decodeSettings(encoded) == f)) std::abort();

  // The store outlives the call, so files from the previous input must go first.
  files.disk.clear();
  files.disk[file] = bytes;
  const std::string first = loadAndSave(files, file);
  // A file that is no settings document is kept aside, byte for byte, before the save.
  std::size_t kept = 0;
  // rfind from position 0 can match only at the start, so this is a prefix test on the name.
  for (const auto& [path, content] : files.disk)
    if (path != file && (content != bytes || path.filename().string().rfind("settings.json.bad-", 0) != 0))
      std::abort();
    else if (path != file)
      ++kept;
  if (kept > 1) std::abort();
  // This load reads what the first save wrote. It must give the same bytes and set nothing further
  // aside, so the store holds one file, or two if the input was kept.
  const std::string second = loadAndSave(files, file);
  if (first != second || files.disk.size() != 1 + kept) std::abort();
  return 0;
}

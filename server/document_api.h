#pragma once
// The Convert tab's documents: a .docx or .odt uploaded to "/api/document" is kept in the data
// folder only while it converts, in the background; the progress and the result reach the pages
// as "document" messages on the event stream, the result is written beside the saved texts, and
// "/api/document/open" shows it in its folder.
//
// POST /api/document?name=<file name>&to=unicode|legacy[&script=kn|dev], the file as the body
// (application/octet-stream): 202 and the running state; 400 for a bad name, direction or script;
// 409 while another document converts; 413 over the cap. GET: the last state.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

#include "document/convert.h"
#include "server/server.h"

namespace server {

// The largest document taken, in bytes.
inline constexpr std::size_t kDocumentBody = std::size_t(256) << 20;
inline constexpr const char* kDocumentTooLarge =
    "The document is larger than 256 MB, the most QOLU converts here.";

// What the platform and the tests put in; anything left empty is the program's own.
struct documentLinks {
  std::filesystem::path uploads;  // where uploads wait; empty: app::dataDir()
  std::filesystem::path home;     // results go to savedFolder(home); empty: userHome()
  std::size_t cap = kDocumentBody;
  // The conversion; empty: document::convertFile.
  std::function<document::result(const std::filesystem::path& in, const std::filesystem::path& out,
                                 const document::options& opt)>
      convert;
  // Shows file in its folder; empty: showInFolder.
  std::function<bool(const std::filesystem::path& file)> openFolder;
};

// Installs the links; the routes added afterwards use their cap. Waits for a running conversion
// first. Start-up need not call it; tests call it before each case.
void connectDocuments(documentLinks links);

// Adds "/api/document" and "/api/document/open" (addAPI does).
void addDocumentAPI(router& r);

// The document-state message: {"type":"document","state":"idle"} before any upload; "receiving"
// with "name" while the upload comes; "running" with "name","done","total"; "done" with "name",
// "output" (the result's file name), "folder" and "report"; "failed" with "name", "reason" (the
// kind: notDocument, damaged, encrypted, cannotWrite, exists, partTooLarge, noLegacyFont, tooLarge,
// cut, store, other)
// and "error" (the user's message).
nlohmann::ordered_json documentState();

// Blocks until no upload or conversion is under way.
void waitDocument();

// A plain file name for an upload: UTF-8 of 1 to 255 bytes, no folder, drive or control
// character nor any character a Windows file name cannot hold, something before the extension,
// and the extension .docx or .odt in any case.
bool validDocumentName(std::string_view name);

// The report as the pages show it. The fonts list says for each font whether it is one of the
// user's legacy fonts; an unsure run's text is cut to kUnsureTextBytes (whole characters).
inline constexpr std::size_t kUnsureTextBytes = 300;
nlohmann::ordered_json reportJSON(const document::report& rep, const document::options& opt);

// Opens the folder that holds file in the system's file manager, the file selected where the
// system can (document_open_*.cpp). false when nothing could be started.
bool showInFolder(const std::filesystem::path& file);

}  // namespace server

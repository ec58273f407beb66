/*
 * Loads the layout tables from the embedded JSON and derives the code point arrays that
 * compileTable reads. Faults in the data are thrown as exceptions by the helpers and turned into
 * one message by parseLayouts. initLayouts runs the load once, and layouts goes through it, so the
 * map is filled before anyone reads it.
 */
#include <mutex>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "assets/assets.h"
#include "engines/engines.h"

namespace engines {
namespace {

// Counts code points, not bytes. An empty string gives 0, which the table uses for "none".
char32_t single(const std::string& s, const char* member) {
  std::u32string cps = text::fromUtf8(s);
  if (cps.size() > 1) throw std::runtime_error(std::string("\"") + member + "\" must be one character");
  return cps.empty() ? 0 : cps[0];
}

char32_t asciiKey(const std::string& key) {
  // The cast matters where char is signed: a byte from 0x80 up would be negative and pass the
  // test. The result indexes arrays of 128 entries.
  if (key.size() != 1 || static_cast<unsigned char>(key[0]) >= 0x80)
    throw std::runtime_error("layout key \"" + key + "\" is not one ASCII character");
  return char32_t(key[0]);
}

table readTable(const nlohmann::json& j) {
  table t;
  // at throws when a member is missing, so a sign the script lacks must be given as an empty
  // string.
  j.at("cons").get_to(t.cons);
  j.at("vow").get_to(t.vow);
  j.at("variants").get_to(t.variants);
  j.at("nukta").get_to(t.nukta);
  j.at("vir").get_to(t.vir);
  j.at("ra").get_to(t.ra);
  j.at("danda").get_to(t.danda);
  j.at("anusvara").get_to(t.anusvara);
  j.at("visarga").get_to(t.visarga);
  t.zero = j.at("zero").get<std::uint32_t>();
  t.cStart = j.at("cStart").get<std::uint32_t>();
  t.cEnd = j.at("cEnd").get<std::uint32_t>();
  t.vStart = j.at("vStart").get<std::uint32_t>();
  t.vEnd = j.at("vEnd").get<std::uint32_t>();

  for (const auto& [k, v] : t.cons) t.consKey[asciiKey(k)] = single(v, "cons");
  for (const auto& [k, v] : t.vow) {
    char32_t key = asciiKey(k);
    t.isVowelKey[key] = true;
    t.vowLetter[key] = single(v[0], "vow");
    t.vowSign[key] = single(v[1], "vow");
  }
  for (const auto& [k, v] : t.variants) t.variantOf[single(k, "variants")] = single(v, "variants");
  t.virCp = single(t.vir, "vir");
  // compileTable appends virCp without testing it for 0, so this sign, unlike the others, is
  // required.
  if (t.virCp == 0) throw std::runtime_error("\"vir\" must not be empty");
  t.raCp = single(t.ra, "ra");
  t.nuktaCp = single(t.nukta, "nukta");
  t.dandaCp = single(t.danda, "danda");
  t.anusvaraCp = single(t.anusvara, "anusvara");
  t.visargaCp = single(t.visarga, "visarga");
  // The f key uses these two letters to decide whether a virama may follow a vowel.
  if (t.isVowelKey[std::size_t('a')]) t.letterA = t.vowLetter[std::size_t('a')];
  if (t.isVowelKey[std::size_t('A')]) t.letterAA = t.vowLetter[std::size_t('A')];
  return t;
}

}  // namespace

bool parseLayouts(std::string_view json, layoutMap& out, std::string& err) {
  try {
    nlohmann::json doc = nlohmann::json::parse(json);
    if (!doc.is_object()) throw std::runtime_error("the document is not an object");
    layoutMap m;
    for (const auto& [lang, t] : doc.items()) {
      // The inner catch adds the language, giving for example: layouts.json: table "kn": "vir"
      // must not be empty.
      try {
        m.emplace(lang, readTable(t));
      } catch (const std::exception& e) {
        throw std::runtime_error("table \"" + lang + "\": " + e.what());
      }
    }
    // Tables are built in m and moved only when all are good, so a failure leaves out as it was.
    out = std::move(m);
    return true;
  } catch (const std::exception& e) {
    err = std::string("layouts.json: ") + e.what();
    return false;
  }
}

namespace {
layoutMap gLayouts;
std::string gLayoutsError;
std::once_flag gLayoutsOnce;
}  // namespace

const std::string& initLayouts() {
  // Callers that arrive during the first load wait for it. A failed load is not tried again: its
  // message stays and the map remains empty.
  std::call_once(gLayoutsOnce, [] {
    std::string_view doc = assets::find("layouts.json");
    if (doc.empty()) {
      gLayoutsError = "layouts.json: not built into the program";
      return;
    }
    parseLayouts(doc, gLayouts, gLayoutsError);
  });
  return gLayoutsError;
}

const layoutMap& layouts() {
  // The error is dropped here; after a failed load compileTable finds no layout and returns the
  // keys unchanged.
  initLayouts();
  return gLayouts;
}

}  // namespace engines

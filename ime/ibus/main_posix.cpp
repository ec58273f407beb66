// qolu-ibus: the engines as an input method of the Linux desktop's input-method framework. The
// framework starts it ("--ibus", from the component description that "--install" writes) and asks
// for an engine per input context; each engine object holds one ime::session and does what its
// answers say: update the preedit text, commit text, show the candidates of mobile typing.
// Nothing typed is ever logged.
#include <glib-unix.h>
#include <ibus.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/catalog.h"
#include "ime/component.h"
#include "ime/session.h"
#include "ime/shared.h"
#include "mobile/learn_store.h"
#include "mobile/mobile.h"
#include "server/api.h"
#include "state/settings.h"

namespace {

const char kHelp[] =
    "usage: qolu-ibus --install [--system | --dir FOLDER]\n"
    "       qolu-ibus --xml\n"
    "       qolu-ibus --ibus   (the input-method framework starts it so)\n"
    "\n"
    "--install writes the component description of QOLU's engines (one per language) to\n"
    "~/.local/share/ibus/component/qolu.xml, and ~/.config/environment.d/60-qolu-ibus.conf so that\n"
    "the framework looks there from the next login on; --system writes it to\n"
    "/usr/share/ibus/component/qolu.xml (as root; then ibus restart); --dir to FOLDER/qolu.xml.\n"
    "Then add a language's \"(QOLU)\" engine in the framework's preferences (ibus-setup).\n"
    "--xml writes the description to standard output.\n";

// ---- The engine type -----------------------------------------------------------------------------

struct qoluEngine {
  IBusEngine parent;
  ime::session* s;
  IBusLookupTable* table;
  IBusPropList* props;
  std::string* shownPreedit;  // what the preedit shows, so an unchanged word is not sent again
  std::string* seenMethod;    // the method settings.json named when last read
  int seenOn;                 // and its typing on (1) or off (0), -1 for no file
  std::string* seenLang;      // and its language
  bool tableShown;
};

struct qoluEngineClass {
  IBusEngineClass parent;
};

IBusEngineClass* parentClass = nullptr;
IBusBus* theBus = nullptr;

qoluEngine* self(gpointer e) { return static_cast<qoluEngine*>(e); }

std::string methodLabel(std::string_view method) {
  for (const catalog::engineName& n : catalog::engineNames)
    if (n.value == method) return std::string(n.label);
  return std::string(method);
}

// The method menu of an Indic language's engine: one radio item per method.
IBusPropList* methodProps(const ime::session& s) {
  IBusPropList* list = ibus_prop_list_new();
  g_object_ref_sink(list);
  if (!catalog::isIndic(s.language())) return list;
  IBusPropList* items = ibus_prop_list_new();
  for (const catalog::engineName& n : catalog::engineNames) {
    const std::string key = "method." + std::string(n.value);
    const std::string label(n.label);
    IBusProperty* p = ibus_property_new(
        key.c_str(), PROP_TYPE_RADIO, ibus_text_new_from_string(label.c_str()), nullptr, nullptr, TRUE, TRUE,
        s.method() == n.value ? PROP_STATE_CHECKED : PROP_STATE_UNCHECKED, nullptr);
    ibus_prop_list_append(items, p);
  }
  const std::string label = "Method: " + methodLabel(s.method());
  IBusProperty* menu = ibus_property_new("method", PROP_TYPE_MENU, ibus_text_new_from_string(label.c_str()),
                                         nullptr, ibus_text_new_from_string("How the keys are typed"), TRUE,
                                         TRUE, PROP_STATE_UNCHECKED, items);
  ibus_prop_list_append(list, menu);
  return list;
}

// Brings the preedit and the table in line with the session.
void show(qoluEngine* q) {
  IBusEngine* e = &q->parent;
  const std::string& pre = q->s->preedit();
  if (pre != *q->shownPreedit) {
    if (pre.empty()) {
      ibus_engine_update_preedit_text_with_mode(e, ibus_text_new_from_static_string(""), 0, FALSE,
                                                IBUS_ENGINE_PREEDIT_CLEAR);
    } else {
      IBusText* t = ibus_text_new_from_string(pre.c_str());
      const guint len = guint(g_utf8_strlen(pre.c_str(), -1));
      ibus_text_append_attribute(t, IBUS_ATTR_TYPE_UNDERLINE, IBUS_ATTR_UNDERLINE_SINGLE, 0, len);
      // Commit mode: when the focus goes or the application resets the context (a click), the
      // framework commits what the preedit shows, as the user saw it.
      ibus_engine_update_preedit_text_with_mode(e, t, len, TRUE, IBUS_ENGINE_PREEDIT_COMMIT);
    }
    *q->shownPreedit = pre;
  }
  const std::vector<std::string>& cands = q->s->candidates();
  if (cands.empty()) {
    if (q->tableShown) ibus_engine_hide_lookup_table(e);
    q->tableShown = false;
    return;
  }
  ibus_lookup_table_clear(q->table);
  for (const std::string& c : cands)
    ibus_lookup_table_append_candidate(q->table, ibus_text_new_from_string(c.c_str()));
  ibus_lookup_table_set_cursor_pos(q->table, guint(q->s->cursor()));
  ibus_engine_update_lookup_table(e, q->table, TRUE);
  q->tableShown = true;
}

void commit(qoluEngine* q, const std::string& text) {
  show(q);
  if (!text.empty()) ibus_engine_commit_text(&q->parent, ibus_text_new_from_string(text.c_str()));
}

gboolean processKeyEvent(IBusEngine* e, guint keyval, guint /*keycode*/, guint state) {
  qoluEngine* q = self(e);
  const ime::answer a = q->s->key(keyval, state);
  commit(q, a.commit);
  return a.consume ? TRUE : FALSE;
}

// What the settings file says, where it changed since the last look (in qolu's pages): a choice in
// this engine's menu, or the framework's switch, stays until then.
void followSettings(qoluEngine* q) {
  const ime::sharedState st = ime::readShared(app::dataDir());
  if (st.lang != *q->seenLang) {
    *q->seenLang = st.lang;
    // Another language chosen in the pages: the framework switches to that language's engine.
    if (!st.lang.empty() && st.lang != q->s->language() && theBus) {
      const std::string name = std::string(ime::kEnginePrefix) + st.lang;
      ibus_bus_set_global_engine_async(theBus, name.c_str(), -1, nullptr, nullptr, nullptr);
      return;
    }
  }
  if (st.on != q->seenOn) {
    q->seenOn = st.on;
    if (st.on >= 0) commit(q, q->s->setOn(st.on == 1));
  }
  if (st.method == *q->seenMethod) return;
  *q->seenMethod = st.method;
  if (st.method.empty() || st.method == q->s->method()) return;
  commit(q, q->s->setMethod(st.method));
  g_object_unref(q->props);
  q->props = methodProps(*q->s);
}

void focusIn(IBusEngine* e) {
  qoluEngine* q = self(e);
  followSettings(q);
  ibus_engine_register_properties(e, q->props);
  parentClass->focus_in(e);
}

// The framework committed what the preedit showed (commit mode); the word is only forgotten.
void forgetWord(IBusEngine* e) {
  qoluEngine* q = self(e);
  q->s->forget();
  show(q);
}

void focusOut(IBusEngine* e) {
  forgetWord(e);
  parentClass->focus_out(e);
}

void reset(IBusEngine* e) {
  forgetWord(e);
  parentClass->reset(e);
}

void enable(IBusEngine* e) {
  qoluEngine* q = self(e);
  commit(q, q->s->setOn(true));
  // The user switched to this language: the pages follow (settings.json, when there is one).
  if (q->s->language() != *q->seenLang && ime::writeSharedLang(app::dataDir(), q->s->language()))
    *q->seenLang = q->s->language();
  parentClass->enable(e);
}

void disable(IBusEngine* e) {
  qoluEngine* q = self(e);
  const std::string out = q->s->setOn(false);
  commit(q, out);
  parentClass->disable(e);
}

void setContentType(IBusEngine* e, guint purpose, guint hints) {
  qoluEngine* q = self(e);
  const bool sensitive = purpose == IBUS_INPUT_PURPOSE_PASSWORD || purpose == IBUS_INPUT_PURPOSE_PIN;
  commit(q, q->s->setSensitive(sensitive));
  parentClass->set_content_type(e, purpose, hints);
}

void propertyActivate(IBusEngine* e, const gchar* name, guint state) {
  qoluEngine* q = self(e);
  const std::string_view n(name);
  if (n.starts_with("method.") && state == PROP_STATE_CHECKED) {
    commit(q, q->s->setMethod(n.substr(std::strlen("method."))));
    // Shared with qolu's pages (and the other engines at their next focus).
    if (ime::writeSharedMethod(app::dataDir(), q->s->method())) *q->seenMethod = q->s->method();
    g_object_unref(q->props);
    q->props = methodProps(*q->s);
    ibus_engine_register_properties(e, q->props);
  }
  parentClass->property_activate(e, name, state);
}

void candidateClicked(IBusEngine* e, guint index, guint /*button*/, guint /*state*/) {
  qoluEngine* q = self(e);
  commit(q, q->s->pick(int(index)));
}

void cursorMove(IBusEngine* e, std::uint32_t sym) {
  qoluEngine* q = self(e);
  const ime::answer a = q->s->key(sym, 0);
  commit(q, a.commit);
}

void constructed(GObject* o) {
  G_OBJECT_CLASS(parentClass)->constructed(o);
  qoluEngine* q = self(o);
  const gchar* name = ibus_engine_get_name(&q->parent);
  std::string lang = ime::engineLang(name ? name : "");
  if (lang.empty()) lang = "kn";
  q->s = new ime::session(ime::programLinks());
  q->s->setLanguage(lang);
  const ime::sharedState st = ime::readShared(app::dataDir());
  q->seenMethod = new std::string(st.method);
  q->seenOn = st.on;
  q->seenLang = new std::string(st.lang);
  q->s->setMethod(st.method);
  // The dictionary's index is built in the background from now on, so its candidates are there
  // by the first word.
  if (!mobile::dictName(lang).empty()) mobile::mobileIndexFor(lang);
  q->shownPreedit = new std::string();
  q->table = ibus_lookup_table_new(ime::kMaxCandidates, 0, TRUE, TRUE);
  g_object_ref_sink(q->table);
  q->props = methodProps(*q->s);
}

void destroy(IBusObject* o) {
  qoluEngine* q = self(o);
  delete q->s;
  q->s = nullptr;
  delete q->shownPreedit;
  q->shownPreedit = nullptr;
  delete q->seenMethod;
  q->seenMethod = nullptr;
  delete q->seenLang;
  q->seenLang = nullptr;
  if (q->table) g_object_unref(q->table);
  q->table = nullptr;
  if (q->props) g_object_unref(q->props);
  q->props = nullptr;
  IBUS_OBJECT_CLASS(parentClass)->destroy(o);
}

void classInit(gpointer klass, gpointer) {
  parentClass = static_cast<IBusEngineClass*>(g_type_class_peek_parent(klass));
  G_OBJECT_CLASS(klass)->constructed = constructed;
  IBUS_OBJECT_CLASS(klass)->destroy = destroy;
  IBusEngineClass* ec = IBUS_ENGINE_CLASS(klass);
  ec->process_key_event = processKeyEvent;
  ec->focus_in = focusIn;
  ec->focus_out = focusOut;
  ec->reset = reset;
  ec->enable = enable;
  ec->disable = disable;
  ec->set_content_type = setContentType;
  ec->property_activate = propertyActivate;
  ec->candidate_clicked = candidateClicked;
  ec->cursor_up = [](IBusEngine* e) { cursorMove(e, ime::keysym::kUp); };
  ec->cursor_down = [](IBusEngine* e) { cursorMove(e, ime::keysym::kDown); };
}

GType engineType() {
  static GType type = 0;
  if (type == 0)
    type = g_type_register_static_simple(IBUS_TYPE_ENGINE, "QoluEngine", sizeof(qoluEngineClass), classInit,
                                         sizeof(qoluEngine), nullptr, GTypeFlags(0));
  return type;
}

// ---- The program -------------------------------------------------------------------------------

std::string selfPath(const char* argv0) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(argv0) : p.string();
}

ime::componentInfo info(const char* argv0) {
  ime::componentInfo i;
  i.exec = selfPath(argv0) + " --ibus";
  i.icon = "input-keyboard";
  i.version = server::kVersion;
  return i;
}

// Writes the file whole (a temporary file beside it, then a rename); false, said on stderr, when not.
bool writeWhole(const std::filesystem::path& file, const std::string& bytes) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  std::filesystem::path part = file;
  part += ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) {
      std::fprintf(stderr, "qolu-ibus: could not write %s\n", part.c_str());
      return false;
    }
  }
  std::filesystem::rename(part, file, ec);
  if (ec) {
    std::fprintf(stderr, "qolu-ibus: could not write %s: %s\n", file.c_str(), ec.message().c_str());
    return false;
  }
  std::printf("qolu-ibus: wrote %s\n", file.c_str());
  return true;
}

std::filesystem::path xdgDir(const char* var, const char* fallback) {
  const char* v = std::getenv(var);
  if (v && *v == '/') return v;
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return std::filesystem::path(home) / fallback;
  return {};
}

constexpr const char* kSystemComponents = "/usr/share/ibus/component";

int install(const std::vector<std::string>& args, const char* argv0) {
  const std::string xml = ime::componentXml(info(argv0));
  if (args.size() == 2 && args[1] == "--system") {
    if (!writeWhole(std::filesystem::path(kSystemComponents) / "qolu.xml", xml)) return 1;
    std::printf(
        "Restart the framework (ibus restart), then add a language's \"(QOLU)\" engine in ibus-setup.\n");
    return 0;
  }
  if (args.size() == 3 && args[1] == "--dir")
    return writeWhole(std::filesystem::path(args[2]) / "qolu.xml", xml) ? 0 : 1;
  if (args.size() != 1) {
    std::fputs(kHelp, stderr);
    return 2;
  }
  const std::filesystem::path data = xdgDir("XDG_DATA_HOME", ".local/share");
  const std::filesystem::path config = xdgDir("XDG_CONFIG_HOME", ".config");
  if (data.empty() || config.empty()) {
    std::fprintf(stderr, "qolu-ibus: HOME is not set; use --system or --dir\n");
    return 2;
  }
  const std::filesystem::path dir = data / "ibus" / "component";
  if (!writeWhole(dir / "qolu.xml", xml)) return 1;
  // The framework reads only its own folder unless IBUS_COMPONENT_PATH names others: the session's
  // environment names the user's folder too, from the next login on.
  const std::string path = dir.string() + ":" + kSystemComponents;
  if (!writeWhole(config / "environment.d" / "60-qolu-ibus.conf",
                  "# Written by qolu-ibus --install: where the input-method framework finds QOLU's engines.\n"
                  "IBUS_COMPONENT_PATH=" +
                      path + "\n"))
    return 1;
  std::printf(
      "From the next login on the framework finds QOLU's engines. To use them now:\n"
      "  IBUS_COMPONENT_PATH=%s ibus-daemon -drx\n"
      "Then add a language's \"(QOLU)\" engine in ibus-setup (Input Method), and switch to it with\n"
      "Super+Space.\n",
      path.c_str());
  return 0;
}

int serve() {
  ibus_init();
  IBusBus* bus = ibus_bus_new();
  theBus = bus;
  if (!ibus_bus_is_connected(bus)) {
    std::fprintf(stderr, "qolu-ibus: the input-method framework (ibus-daemon) is not running\n");
    return 1;
  }
  g_signal_connect(bus, "disconnected", G_CALLBACK(+[](IBusBus*, gpointer) { ibus_quit(); }), nullptr);
  // Ended by a signal, it still writes the words it learnt.
  for (int sig : {SIGTERM, SIGINT, SIGHUP})
    g_unix_signal_add(
        sig,
        [](gpointer) -> gboolean {
          ibus_quit();
          return G_SOURCE_REMOVE;
        },
        nullptr);
  mobile::openMainLearnt(app::dataDir());
  IBusFactory* factory = ibus_factory_new(ibus_bus_get_connection(bus));
  for (std::string_view code : catalog::kLangOrder) {
    const std::string name = std::string(ime::kEnginePrefix) + std::string(code);
    ibus_factory_add_engine(factory, name.c_str(), engineType());
  }
  const std::string busName(ime::kBusName);
  if (ibus_bus_request_name(bus, busName.c_str(), 0) == 0) {
    std::fprintf(stderr, "qolu-ibus: the bus name is taken\n");
    return 1;
  }
  ibus_main();
  mobile::flushMainLearnt();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::fputs(kHelp, args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  if (args[0] == "--xml" && args.size() == 1) {
    std::fputs(ime::componentXml(info(argv[0])).c_str(), stdout);
    return 0;
  }
  if (args[0] == "--install") return install(args, argv[0]);
  if (args[0] == "--ibus" && args.size() == 1) return serve();
  std::fputs(kHelp, stderr);
  return 2;
}

// The main window: the typing state in the header, and the tabs. The state comes once from
// /api/hello and then from the event stream, so changes made in the tray, on the switch or with
// a hot key show here at once. Whatever comes from outside the page (phone texts, translations,
// file names, photos) is put in as text or as a blob image, never as markup.
"use strict";

const $ = (id) => document.getElementById(id);
const t = (key, vars) => QoluI18n.text(key, vars);
// A message that is drawn again when the interface language changes.
const tm = (key, vars) => QoluI18n.msg(key, vars);

const LEGACY_LANGS = { kn: "kn", hi: "dev", mr: "dev", ne: "dev" };
const INDIC = new Set(["kn", "ta", "te", "ml", "hi", "mr", "ne", "bn", "gu", "pa", "or"]);
const ACCENTS = new Set(["pt", "fr", "es", "de", "it"]);
// The recognition language of the voice window for each typing language.
const SPEECH_TAGS = {
  kn: "kn-IN", hi: "hi-IN", mr: "mr-IN", ta: "ta-IN", te: "te-IN", ml: "ml-IN", bn: "bn-IN",
  gu: "gu-IN", pa: "pa-IN", or: "or-IN", ne: "ne-NP", ur: "ur-IN", ru: "ru-RU", uk: "uk-UA",
  el: "el-GR", pt: "pt-BR", fr: "fr-FR", es: "es-ES", de: "de-DE", it: "it-IT", en: "en-IN",
};

const app = {
  keys: null,      // the last keys-state message
  opts: null,
  fonts: null,
  defaultLang: "",
};

async function api(path, body, method) {
  const init = { method: method || (body === undefined ? "GET" : "POST"), headers: {} };
  if (body !== undefined) {
    init.headers["Content-Type"] = "application/json";
    init.body = JSON.stringify(body);
  }
  const r = await fetch(path, init);
  const type = r.headers.get("Content-Type") || "";
  const data = type.startsWith("application/json") ? await r.json() : null;
  if (r.status === 403 && data && data.error === "no token") openedWithoutToken();
  return { status: r.status, data };
}

// The server's own words when a text is over what an endpoint takes (413), else "".
function tooLarge(answer) {
  return answer.status === 413 && answer.data && answer.data.message ? String(answer.data.message) : "";
}

// The program was started again since this window opened (its token is another now), or the
// page was opened by hand: it cannot work, and says where it can.
function openedWithoutToken() {
  if (document.getElementById("open-qolu")) return;
  if (stream) stream.close();
  const p = document.createElement("p");
  p.id = "open-qolu";
  p.textContent = "Open QOLU from its tray icon or the Start menu.";
  document.body.replaceChildren(p);
}

function langName(code) {
  const names = (app.keys && app.keys.langs) || {};
  return names[code] || code;
}

function setMsg(el, text, kind) {
  QoluI18n.show(el, text);
  el.className = "msg" + (kind ? " " + kind : "");
}

async function copyText(text) {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch (_) {
    // Older browsers, or no permission: the selection route still works in a page of our own.
    const ta = document.createElement("textarea");
    ta.value = text;
    document.body.appendChild(ta);
    ta.select();
    const ok = document.execCommand("copy");
    ta.remove();
    return ok;
  }
}

async function saveText(name, text, msgEl) {
  const answer = await api("/api/savetext", { name, text });
  const { data } = answer;
  if (tooLarge(answer)) setMsg(msgEl, tooLarge(answer), "bad");
  else if (data && data.ok) setMsg(msgEl, tm("saved", { path: data.path }), "ok");
  else setMsg(msgEl, tm("saveFailed", { error: (data && data.error) || "" }), "bad");
}

// ---------------------------------------------------------------- header

function fillLangSelect(sel, codes, extra) {
  const keep = sel.value;
  sel.replaceChildren();
  for (const [value, label] of extra || []) sel.add(new Option(label, value));
  for (const c of codes) sel.add(new Option(langName(c), c));
  if (keep) sel.value = keep;
}

function applyKeys(k) {
  const first = !app.keys;
  app.keys = k;
  const order = k.order || Object.keys(k.langs || {});
  if (first || $("lang").options.length !== order.length) {
    fillLangSelect($("lang"), order);
    fillLangSelect($("v-lang"), order);
    $("v-lang").value = k.lang;
  }
  const power = $("power");
  power.setAttribute("aria-checked", k.on ? "true" : "false");
  $("power-text").textContent = k.on ? t("on") : t("off");
  power.disabled = !k.available;
  power.title = k.available ? t("power.tip") : t("hook.none");
  $("hook").hidden = !!k.available;
  $("lang").value = k.lang;
  $("engine").value = k.engine;
  const legacyScript = LEGACY_LANGS[k.lang];
  $("mode").disabled = !legacyScript;
  $("mode").value = legacyScript ? k.mode : "unicode";
  $("autoold").hidden = !(legacyScript && k.mode === "auto" && k.autoOld);
  $("w-legacy").disabled = !legacyScript;
  if (legacyScript) $("c-script").value = legacyScript;
  document.body.dataset.lang = k.lang;
  write.stateChanged();
  help.stateChanged(first);
}

// A line at the top of the window for what the program has to tell (a setting it could not
// save, settings it could not read); it stays until the user closes it or another comes.
function showNotice(text) {
  let box = $("notice");
  if (!box) {
    box = document.createElement("p");
    box.id = "notice";
    box.className = "msg bad";
    box.setAttribute("role", "alert");
    const text = document.createElement("span");
    const close = document.createElement("button");
    close.type = "button";
    close.textContent = "×";
    close.dataset.tAria = "close";
    close.setAttribute("aria-label", t("close"));
    close.addEventListener("click", () => { box.hidden = true; });
    box.append(text, " ", close);
    document.body.prepend(box);
  }
  box.firstChild.textContent = String(text);
  box.hidden = false;
}

// A change the program applied but could not write to its settings file.
function notSaved(data) {
  if (data && data.saved === false) showNotice(data.message || "The setting could not be saved.");
}

async function changeKeys(change) {
  const { data } = await api("/api/keys", change);
  if (data && data.type === "keys") applyKeys(data);
  notSaved(data);
}

function initHeader() {
  $("power").addEventListener("click", () => changeKeys({ on: !(app.keys && app.keys.on) }));
  $("lang").addEventListener("change", (e) => changeKeys({ lang: e.target.value }));
  $("engine").addEventListener("change", (e) => changeKeys({ engine: e.target.value }));
  $("mode").addEventListener("change", (e) => changeKeys({ mode: e.target.value }));
}

// ---------------------------------------------------------------- event stream

let stream = null;
function openStream() {
  if (stream) return;
  stream = new EventSource("/api/events");
  stream.onopen = () => {
    // After a broken connection the state may have changed unseen.
    if (!$("link").hidden) hello();
    $("link").hidden = true;
  };
  stream.onerror = () => { $("link").hidden = false; };
  stream.onmessage = (e) => {
    let ev;
    try { ev = JSON.parse(e.data); } catch (_) { return; }
    switch (ev.type) {
      case "keys": applyKeys(ev); break;
      case "opts": applyOpts(ev); break;
      case "fonts": applyFonts(ev); break;
      case "deflang":
        app.defaultLang = ev.lang || "";
        if (!QoluI18n.chosen()) setUiLang(QoluI18n.pick(app.defaultLang), false);
        break;
      case "phone": phone.event(ev); break;
      case "document": documents.event(ev); break;
    }
  };
}

async function hello() {
  const { data } = await api("/api/hello");
  if (!data) return;
  app.defaultLang = data.defaultLang || "";
  $("version").textContent = "QOLU " + (data.version || "");
  applyPlatform(data.platform);
  applyKeys(data.keys);
  applyOpts(data.opts);
  applyFonts(data.fonts);
  if (data.settingsNotice) showNotice(data.settingsNotice);
}

// What this system does shapes what the pages offer and say: a Linux build installs no fonts,
// has no start-up entry and no desktop icon to make. A program that does not say is a Windows one.
function applyPlatform(platform) {
  app.platform = platform === "linux" ? "linux" : "windows";
  document.documentElement.dataset.platform = app.platform;
  const windows = app.platform === "windows";
  $("f-bar").hidden = !windows;
  $("f-install").parentElement.hidden = !windows;
  $("s-login").closest(".opt").hidden = !windows;
  $("s-shortcut").parentElement.hidden = !windows;
}

// ---------------------------------------------------------------- tabs

// keepFocus: the tab was chosen with the arrow keys, so the focus stays on it.
function showTab(name, keepFocus) {
  for (const b of document.querySelectorAll("#tabs [data-tab]")) {
    const on = b.dataset.tab === name;
    b.setAttribute("aria-selected", on ? "true" : "false");
    b.tabIndex = on ? 0 : -1;
    if (on && keepFocus) b.focus();
  }
  for (const s of document.querySelectorAll("section.tab")) s.hidden = s.id !== "tab-" + name;
  if (name === "write" && !keepFocus) $("w-text").focus();
}

// The tabs as a tablist: each names its panel, and the arrow keys, Home and End move the
// selection (one tab stop for the list; Tab goes on into the panel).
function initTabs() {
  const tabs = [...document.querySelectorAll("#tabs [data-tab]")];
  for (const b of tabs) {
    b.id = "tabbtn-" + b.dataset.tab;
    b.setAttribute("aria-controls", "tab-" + b.dataset.tab);
    $("tab-" + b.dataset.tab).setAttribute("aria-labelledby", b.id);
    b.addEventListener("click", () => showTab(b.dataset.tab));
  }
  $("tabs").addEventListener("keydown", (e) => {
    const at = tabs.indexOf(e.target);
    if (at < 0 || e.altKey || e.ctrlKey || e.metaKey) return;
    const step = { ArrowDown: 1, ArrowRight: 1, ArrowUp: -1, ArrowLeft: -1 }[e.key];
    let to;
    if (step) to = (at + step + tabs.length) % tabs.length;
    else if (e.key === "Home") to = 0;
    else if (e.key === "End") to = tabs.length - 1;
    else return;
    e.preventDefault();
    showTab(tabs[to].dataset.tab, true);
  });
}

// ---------------------------------------------------------------- Write

// The page types in the script itself: it keeps the keys of the word at the caret and asks the
// program for the word's text after every key, exactly as typing in other apps does.
const write = {
  word: null,      // the word at the caret: {keys, start, shown, cands}; null between words
  queue: Promise.resolve(),
  busy: 0,         // jobs in the queue: text still on its way
  area: null,

  init() {
    const a = (this.area = $("w-text"));
    a.addEventListener("keydown", (e) => this.keydown(e));
    for (const ev of ["mousedown", "focus", "blur", "paste", "cut", "drop"]) {
      a.addEventListener(ev, () => this.reset());
    }
    a.addEventListener("input", () => this.counts());
    $("w-copy").addEventListener("click", async () => {
      setMsg($("w-msg"), (await copyText(a.value)) ? tm("copied") : tm("copyFailed"));
    });
    $("w-legacy").addEventListener("click", async () => {
      const script = LEGACY_LANGS[app.keys.lang];
      const answer = await api("/api/legacy", { text: a.value, to: "legacy", script });
      const { data } = answer;
      if (tooLarge(answer)) setMsg($("w-msg"), tooLarge(answer), "bad");
      else if (data) setMsg($("w-msg"), (await copyText(data.text)) ? tm("copiedLegacy") : tm("copyFailed"));
    });
    $("w-save").addEventListener("click", () => saveText($("w-name").value, a.value, $("w-msg")));
    $("w-pen").addEventListener("click", () => {
      const lang = (app.keys && app.keys.lang) || "";
      window.open("pad.html" + (INDIC.has(lang) ? "?lang=" + lang : ""), "qolu-pen", "popup,width=560,height=720");
    });
    $("w-script").addEventListener("change", () => this.reset());
    this.counts();
  },

  stateChanged() { this.reset(); },

  // Forgets the word; text already put in stays, and a job still on its way finishes its word.
  reset() {
    this.word = null;
    this.showCands([]);
  },

  mobile() {
    return app.keys && app.keys.engine === "mobile" && INDIC.has(app.keys.lang);
  },

  // The Latin character a key gives when it belongs to the word, as in typing in other apps.
  wordChar(e) {
    if (e.ctrlKey || e.altKey || e.metaKey || e.key.length !== 1) return "";
    const c = e.key;
    if (/^[A-Za-z\\|]$/.test(c)) return c;
    const lang = app.keys ? app.keys.lang : "";
    if (ACCENTS.has(lang) && "^,`~'\"".includes(c)) return c;
    if (["ru", "uk", "el"].includes(lang) && (c === "'" || c === "#")) return c;
    if (lang === "ur" && (c === "[" || c === "]")) return c;
    return "";
  },

  // The word's state changes at once, key by key; the text follows in the queue, in key order.
  keydown(e) {
    if (!app.keys || !$("w-script").checked || e.isComposing) return;
    const c = this.wordChar(e);
    let word = this.word;
    if (c) {
      e.preventDefault();
      if (!word) {
        word = this.word = { keys: [], start: 0, shown: "", cands: [] };
        this.run(() => this.begin(word));
      }
      const keys = (word.keys = word.keys.concat(c));
      this.run(() => this.render(word, keys));
      return;
    }
    if (e.key === "Backspace" && word) {
      e.preventDefault();
      const keys = (word.keys = word.keys.slice(0, -1));
      if (keys.length) {
        this.run(() => this.render(word, keys));
      } else {
        this.word = null;
        this.run(() => { this.put(word, ""); this.showCands([]); });
      }
      return;
    }
    if (e.key === "Shift" || e.key === "CapsLock") return;
    if (word) {
      this.word = null;
      // With mobile typing, Space takes the best word and a number key the word it numbers.
      const digit = /^[1-8]$/.test(e.key) ? Number(e.key) : 0;
      if (this.mobile() && !e.ctrlKey && !e.altKey && (e.key === " " || digit)) {
        e.preventDefault();
        this.run(async () => {
          const pick = word.cands[(digit || 1) - 1];
          if (pick) this.put(word, pick);
          if (!digit) this.insert(" ");
          this.showCands([]);
          if (pick) await this.learn(word, pick);
        });
        return;
      }
      // A word that ends as its best candidate was kept as it is.
      this.run(async () => {
        this.showCands([]);
        if (this.mobile() && word.cands.length && word.shown === word.cands[0]) await this.learn(word, word.shown);
      });
    }
    // A key that edits the text waits until the text before it has arrived.
    const edits = e.key.length === 1 || ["Enter", "Backspace", "Delete"].includes(e.key);
    if (this.busy && edits && !e.ctrlKey && !e.altKey && !e.metaKey) {
      e.preventDefault();
      const key = e.key;
      this.run(() => this.replay(key));
    }
  },

  // What the text box would have done with an editing key.
  replay(key) {
    const a = this.area;
    let from = a.selectionStart;
    let to = a.selectionEnd;
    if (key === "Backspace" || key === "Delete") {
      if (from === to) {
        // One code point, as the browser's own Backspace removes from Indic text.
        const at = key === "Backspace" ? from : to;
        const step = (i) => (i > 0 && /[\uDC00-\uDFFF]/.test(a.value[i - 1]) && /[\uD800-\uDBFF]/.test(a.value[i - 2] || "") ? 2 : 1);
        if (key === "Backspace") from = Math.max(0, at - step(at));
        else to = Math.min(a.value.length, at + (/[\uD800-\uDBFF]/.test(a.value[at] || "") ? 2 : 1));
      }
      a.setRangeText("", from, to, "end");
      this.counts();
      return;
    }
    this.insert(key === "Enter" ? "\n" : key);
  },

  begin(word) {
    const a = this.area;
    word.start = a.selectionStart;
    if (a.selectionEnd !== word.start) a.setRangeText("", word.start, a.selectionEnd, "start");
  },

  run(job) {
    this.busy += 1;
    this.queue = this.queue.then(job).catch(() => {}).finally(() => { this.busy -= 1; });
    return this.queue;
  },

  async render(word, keys) {
    const lang = app.keys.lang;
    const typed = keys.join("");
    const mob = this.mobile();
    const [compiled, cands] = await Promise.all([
      api("/api/compile", { keys: typed, lang }),
      mob ? api("/api/mobile", { keys: typed, lang }) : null,
    ]);
    this.put(word, compiled.data ? compiled.data.text : typed);
    word.cands = mob && cands && cands.data ? (cands.data.cands || []).slice(0, 8) : [];
    if (this.word === word) this.showCands(word.cands, word);
  },

  // Replaces the word's text with the new text and leaves the caret after it.
  put(word, text) {
    const a = this.area;
    a.setRangeText(text, word.start, word.start + word.shown.length, "end");
    word.shown = text;
    this.counts();
    a.dispatchEvent(new CustomEvent("qolu-word"));
  },

  // Mobile typing learns the word kept for these keys (on this computer only), so that the same
  // keys offer it first next time. Waited for in the queue: the next word's candidates know it.
  async learn(word, text) {
    if (!app.keys || !word.keys.length || !text) return;
    await api("/api/mobile/learn", { keys: word.keys.join(""), lang: app.keys.lang, word: text });
  },

  insert(text) {
    const a = this.area;
    a.setRangeText(text, a.selectionStart, a.selectionEnd, "end");
    this.counts();
  },

  showCands(list, word) {
    const box = $("w-cands");
    box.replaceChildren();
    list.forEach((text, i) => {
      const b = document.createElement("button");
      b.type = "button";
      b.className = "cand" + (i === 0 ? " first" : "");
      const n = document.createElement("b");
      n.textContent = String(i + 1);
      b.append(n, document.createTextNode(text));
      b.addEventListener("mousedown", (e) => e.preventDefault());
      b.addEventListener("click", () => {
        if (this.word === word) this.word = null;
        this.run(async () => {
          this.put(word, text);
          this.showCands([]);
          await this.learn(word, text);
        });
      });
      box.append(b);
    });
  },

  counts() {
    const text = this.area.value;
    const words = (text.match(/\S+/g) || []).length;
    const chars = Array.from(text).length;
    $("w-counts").textContent = t("counts", {
      words: QoluI18n.plural("w.words", words),
      chars: QoluI18n.plural("w.chars", chars),
    });
  },

  insertText(text) {
    const a = this.area;
    this.reset();
    const at = a.value.length;
    const sep = at && !/\s$/.test(a.value) ? "\n" : "";
    a.setRangeText(sep + text, at, at, "end");
    this.counts();
  },
};

// ---------------------------------------------------------------- Convert

const convert = {
  init() {
    const input = $("c-in");
    let timer = 0;
    input.addEventListener("input", () => {
      clearTimeout(timer);
      timer = setTimeout(() => this.detect(), 150);
    });
    input.addEventListener("dragover", (e) => { e.preventDefault(); input.classList.add("drop"); });
    input.addEventListener("dragleave", () => input.classList.remove("drop"));
    input.addEventListener("drop", (e) => {
      e.preventDefault();
      input.classList.remove("drop");
      const f = e.dataTransfer.files && e.dataTransfer.files[0];
      if (f) this.load(f);
    });
    $("c-file").addEventListener("change", (e) => {
      if (e.target.files[0]) this.load(e.target.files[0]);
      e.target.value = "";
    });
    $("c-script").addEventListener("change", () => this.detect());
    $("c-tounicode").addEventListener("click", () => this.run("unicode"));
    $("c-tolegacy").addEventListener("click", () => this.run("legacy"));
    $("c-copy").addEventListener("click", async () => {
      setMsg($("c-msg"), (await copyText($("c-out").value)) ? tm("copied") : tm("copyFailed"));
    });
    $("c-save").addEventListener("click", () => {
      const base = this.fileName ? this.fileName.replace(/\.txt$/i, "") + "-converted" : "";
      saveText(base, $("c-out").value, $("c-msg"));
    });
  },

  async load(file) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    let text;
    try {
      text = new TextDecoder("utf-8", { fatal: true }).decode(bytes);
    } catch (_) {
      // Files typed in the old fonts were saved in the Windows code page.
      text = new TextDecoder("windows-1252").decode(bytes);
    }
    this.fileName = file.name;
    $("c-file-name").textContent = file.name;
    $("c-in").value = text;
    await this.detect();
  },

  // Which script a Unicode text is in, when it says so itself.
  scriptOf(text) {
    if (/[\u0C80-\u0CFF]/.test(text)) return "kn";
    if (/[\u0900-\u097F]/.test(text)) return "dev";
    return "";
  },

  async detect() {
    const text = $("c-in").value;
    const tag = $("c-detect");
    if (!text.trim()) {
      tag.textContent = "";
      this.looksLegacy = false;
      return;
    }
    const own = this.scriptOf(text);
    if (own) $("c-script").value = own;
    const seq = (this.seq = (this.seq || 0) + 1);
    const answer = await api("/api/legacy", { text, to: "unicode", script: $("c-script").value });
    if (seq !== this.seq) return;  // the text changed meanwhile
    if (tooLarge(answer)) {
      setMsg($("c-msg"), tooLarge(answer), "bad");
      return;
    }
    const { data } = answer;
    this.looksLegacy = !!(data && data.looksLegacy);
    QoluI18n.show(tag, tm(this.looksLegacy ? "c.isLegacy" : "c.isUnicode"));
    $("c-tounicode").classList.toggle("primary", this.looksLegacy);
    $("c-tolegacy").classList.toggle("primary", !this.looksLegacy);
    this.run(this.looksLegacy ? "unicode" : "legacy");
  },

  async run(to) {
    const text = $("c-in").value;
    const seq = (this.seq = (this.seq || 0) + 1);
    const answer = await api("/api/legacy", { text, to, script: $("c-script").value });
    if (seq !== this.seq) return;
    if (tooLarge(answer)) {
      $("c-out").value = "";
      setMsg($("c-msg"), tooLarge(answer), "bad");
      return;
    }
    const { data } = answer;
    $("c-out").value = data ? data.text : "";
    $("c-out").dataset.to = to;
    // Legacy text is Latin letters that only a legacy font draws as the script.
    $("c-hint").hidden = !(to === "legacy" && $("c-out").value);
    setMsg($("c-msg"), to === "legacy" ? tm("c.doneLegacy") : tm("c.doneUnicode"));
  },
};

// ---------------------------------------------------------------- Translate

const TRANSLATE_LANGS = ["en", "kn", "hi", "mr", "ta", "te", "ml", "bn", "gu", "pa", "or", "ne",
  "ur", "ru", "uk", "el", "pt", "fr", "es", "de", "it"];

const translate = {
  init() {
    $("t-go").addEventListener("click", () => this.go());
    $("t-in").addEventListener("keydown", (e) => {
      if (e.key === "Enter" && e.ctrlKey) this.go();
    });
    $("t-swap").addEventListener("click", () => {
      const from = $("t-from").value;
      if (!from) return;
      $("t-from").value = $("t-to").value;
      $("t-to").value = from;
      $("t-in").value = $("t-out").value || $("t-in").value;
      $("t-out").value = "";
    });
    $("t-copy").addEventListener("click", async () => {
      setMsg($("t-msg"), (await copyText($("t-out").value)) ? tm("copied") : tm("copyFailed"));
    });
    $("t-write").addEventListener("click", () => {
      if (!$("t-out").value) return;
      write.insertText($("t-out").value);
      showTab("write");
    });
  },

  fill() {
    const name = (c) => (c === "en" ? t("english") : langName(c));
    for (const [sel, extra] of [[$("t-from"), [["", t("t.detect")]]], [$("t-to"), []]]) {
      const keep = sel.value;
      sel.replaceChildren();
      for (const [v, l] of extra) sel.add(new Option(l, v));
      for (const c of TRANSLATE_LANGS) sel.add(new Option(name(c), c));
      sel.value = keep;
    }
    if (!$("t-to").value) $("t-to").value = app.keys && app.keys.lang !== "en" ? "en" : "kn";
    if ($("t-from").selectedIndex < 0) $("t-from").value = "";
  },

  async go() {
    const text = $("t-in").value;
    setMsg($("t-msg"), tm("t.working"));
    QoluI18n.show($("t-detected"), "");
    const answer = await api("/api/translate", { text, from: $("t-from").value, to: $("t-to").value });
    const { status, data } = answer;
    if (tooLarge(answer)) {
      setMsg($("t-msg"), tooLarge(answer), "bad");
    } else if (status === 200 && data) {
      $("t-out").value = data.text;
      if (data.from) QoluI18n.show($("t-detected"), tm("t.detected", { lang: data.from === "en" ? { t: "english" } : langName(data.from) }));
      setMsg($("t-msg"), "");
    } else if (data && data.error === "offline") {
      setMsg($("t-msg"), tm("t.offline"), "bad");
    } else {
      setMsg($("t-msg"), tm("t.empty"), "bad");
    }
  },
};

// ---------------------------------------------------------------- Phone

const phone = {
  init() {
    $("p-pair").addEventListener("click", () => this.pair());
  },

  async pair() {
    setMsg($("p-msg"), "");
    const { data } = await api("/api/phone/pair", {});
    if (!data || !data.ok) {
      $("p-show").hidden = true;
      const reason = data && data.reason;
      setMsg($("p-msg"), reason === "no-network" ? tm("p.noNetwork") : tm("p.listen"), "bad");
      return;
    }
    $("p-show").hidden = false;
    $("p-hello").hidden = true;
    $("p-url").textContent = data.url;
    this.drawQR(data.url);
    const others = data.others || [];
    $("p-others-box").hidden = others.length === 0;
    $("p-others").replaceChildren(...others.map((u) => {
      const li = document.createElement("li");
      li.textContent = u;
      return li;
    }));
    $("p-pair").textContent = t("p.again");
  },

  drawQR(text) {
    const qr = qrcode(0, "M");
    qr.addData(text);
    qr.make();
    const n = qr.getModuleCount();
    const canvas = $("p-qr");
    const quiet = 4;
    const cell = Math.floor(canvas.width / (n + 2 * quiet));
    const off = Math.floor((canvas.width - cell * n) / 2);
    const g = canvas.getContext("2d");
    g.fillStyle = "#fff";
    g.fillRect(0, 0, canvas.width, canvas.height);
    g.fillStyle = "#111";
    for (let r = 0; r < n; r++) {
      for (let c = 0; c < n; c++) if (qr.isDark(r, c)) g.fillRect(off + c * cell, off + r * cell, cell, cell);
    }
    canvas.dataset.modules = String(n);
  },

  event(ev) {
    if (ev.kind === "hello") {
      $("p-hello").hidden = false;
    } else if (ev.kind === "ended") {
      // The code shown no longer works: take it away and say why.
      $("p-show").hidden = true;
      setMsg($("p-msg"), ev.reason === "attempts" ? tm("p.stopped") : tm("p.expired"), "bad");
      $("p-pair").textContent = t("p.pair");
    } else if (ev.kind === "text" && typeof ev.text === "string") {
      this.addText(ev.text);
    } else if (ev.kind === "image" && typeof ev.id === "string") {
      this.addImage(ev.id);
    }
  },

  item(kind) {
    const li = document.createElement("li");
    li.dataset.kind = kind;
    const body = document.createElement("div");
    body.className = "body";
    const when = document.createElement("div");
    when.className = "when";
    when.textContent = new Date().toLocaleTimeString();
    const acts = document.createElement("div");
    acts.className = "acts";
    li.append(body, acts);
    body.append(when);
    $("p-empty").hidden = true;
    $("p-list").prepend(li);
    return { li, body, acts };
  },

  button(label, onClick) {
    const b = document.createElement("button");
    b.type = "button";
    b.textContent = label;
    b.addEventListener("click", onClick);
    return b;
  },

  addText(text) {
    const { body, acts } = this.item("text");
    const p = document.createElement("div");
    p.className = "text";
    p.textContent = text;
    body.append(p);
    acts.append(
      this.button(t("p.insert"), () => { write.insertText(text); showTab("write"); }),
      this.button(t("copy"), () => copyText(text)),
    );
  },

  async addImage(id) {
    const r = await fetch("/api/phone/img?id=" + encodeURIComponent(id));
    if (!r.ok) return;
    const blob = await r.blob();
    if (!blob.type.startsWith("image/")) return;
    const url = URL.createObjectURL(blob);
    const { body, acts } = this.item("image");
    const img = document.createElement("img");
    img.src = url;
    img.alt = t("p.photo");
    body.append(img);
    const save = document.createElement("a");
    save.href = url;
    save.download = "phone-" + id + "." + (blob.type.split("/")[1] || "img").replace(/[^a-z0-9]/gi, "");
    save.className = "button-like";
    save.textContent = t("p.savePhoto");
    acts.append(save);
  },
};

// ---------------------------------------------------------------- Voice

function initVoice() {
  $("v-start").addEventListener("click", () => {
    const lang = $("v-lang").value || (app.keys && app.keys.lang) || "";
    const tag = SPEECH_TAGS[lang] || "en-IN";
    window.open("speak.html?lang=" + encodeURIComponent(tag) + "&os=" + (app.platform || "windows"), "qolu-voice",
      "popup,width=420,height=300");
  });
}

// ---------------------------------------------------------------- Fonts

function applyFonts(f) {
  if (!f) return;
  app.fonts = f;
  const total = f.total || 0;
  if (app.platform === "linux") {
    $("f-what").textContent = t("f.whatLinux", { total });
    $("f-state").textContent = "";
    return;
  }
  $("f-what").textContent = t("f.what", { total });
  const handled = (f.done || 0) + (f.failed || 0);
  const pct = total ? Math.round((100 * handled) / total) : 0;
  const shown = f.complete ? 100 : f.running ? pct : handled ? pct : 0;
  $("f-fill").style.width = shown + "%";
  $("f-bar").setAttribute("aria-valuenow", String(shown));
  let text;
  if (f.running) text = t("f.running", { done: f.done, total });
  else if (f.complete) text = t("f.complete", { done: f.done });
  else if (f.failed) text = t("f.failed", { failed: f.failed, total });
  else if (!f.available) text = t("f.missing");
  else text = t("f.ready", { total });
  $("f-state").textContent = text;
  $("f-install").disabled = !!f.running || !f.available;
}

function initFonts() {
  $("f-install").addEventListener("click", async () => {
    const { data } = await api("/api/fonts", {});
    if (data) applyFonts(data);
  });
  $("f-settings").addEventListener("click", () => api("/api/legacyfont", {}));
}

// ---------------------------------------------------------------- Settings

function applyOpts(o) {
  if (!o) return;
  app.opts = o;
  $("s-switch").checked = !!o.showSwitch;
  // A program from before the strip has no such member: the strip is on there.
  $("s-strip").checked = o.showStrip !== false;
  $("s-login").checked = !!o.login;
  $("s-auto").checked = !!o.autoOn;
  showExcluded(Array.isArray(o.exclude) ? o.exclude : []);
  documents.applyOpts(o);
}

// The exclusion list, one row per program with its remove button.
function showExcluded(names) {
  const list = $("s-exclude");
  list.textContent = "";
  if (names.length === 0) {
    const li = document.createElement("li");
    li.className = "none";
    li.textContent = t("s.excludeNone");
    list.appendChild(li);
    return;
  }
  for (const name of names) {
    const li = document.createElement("li");
    const label = document.createElement("span");
    label.textContent = name;
    const remove = document.createElement("button");
    remove.type = "button";
    remove.className = "remove";
    remove.textContent = t("s.excludeRemove");
    remove.setAttribute("aria-label", t("s.excludeRemove") + " " + name);
    remove.dataset.name = name;
    li.append(label, " ", remove);
    list.appendChild(li);
  }
}

// The same checks the program makes: a bare file name of 1 to 64 characters.
function validProgramName(name) {
  if (name.length === 0 || new TextEncoder().encode(name).length > 64 || name === "." || name === "..") return false;
  if (/[\\\/:*?"<>|\u0000-\u001f\u007f]/.test(name)) return false;
  return !/[. ]$/.test(name);
}

// "Forget the words I typed": asks first, then says what happened, a failure as a failure.
function initForget() {
  const ask = $("s-forget-ask");
  const msg = $("s-forget-msg");
  $("s-forget").addEventListener("click", () => {
    setMsg(msg, "", "");
    ask.hidden = false;
    $("s-forget-no").focus();
  });
  $("s-forget-no").addEventListener("click", () => { ask.hidden = true; });
  $("s-forget-yes").addEventListener("click", async () => {
    ask.hidden = true;
    let answer = null;
    try {
      answer = await api("/api/mobile/forget", {});
    } catch (_) {
      answer = null;
    }
    const data = answer && answer.data;
    if (data && data.forgotten === true) setMsg(msg, tm("s.forgotten"), "ok");
    else setMsg(msg, (data && data.error) || tm("s.forgetFailed"), "bad");
  });
}

function initSettings() {
  initForget();
  const send = async (change) => {
    const { data } = await api("/api/opts", change);
    if (data) applyOpts(data);
    notSaved(data);
  };
  $("s-switch").addEventListener("change", (e) => send({ showSwitch: e.target.checked }));
  $("s-strip").addEventListener("change", (e) => send({ showStrip: e.target.checked }));
  $("s-login").addEventListener("change", (e) => send({ login: e.target.checked }));
  $("s-auto").addEventListener("change", (e) => send({ autoOn: e.target.checked }));
  const current = () => (app.opts && Array.isArray(app.opts.exclude) ? app.opts.exclude : []);
  const sendList = async (names) => {
    const answer = await api("/api/opts", { exclude: names });
    if (answer.status === 200 && answer.data) {
      applyOpts(answer.data);
      return true;
    }
    setMsg($("s-exclude-msg"), tm("s.excludeBad"), "bad");
    return false;
  };
  $("s-exclude-add").addEventListener("submit", async (e) => {
    e.preventDefault();
    const box = $("s-exclude-name");
    const name = box.value.trim();
    const names = current();
    if (!validProgramName(name) || names.length >= 64) {
      setMsg($("s-exclude-msg"), tm("s.excludeBad"), "bad");
      return;
    }
    setMsg($("s-exclude-msg"), "", "");
    if (names.some((n) => n.toLowerCase() === name.toLowerCase())) {
      box.value = "";
      return;
    }
    if (await sendList(names.concat([name]))) box.value = "";
  });
  $("s-exclude").addEventListener("click", (e) => {
    const button = e.target.closest("button.remove");
    if (!button) return;
    const name = button.dataset.name;
    sendList(current().filter((n) => n !== name));
  });
  $("s-shortcut").addEventListener("click", async () => {
    const { data } = await api("/api/shortcuts", {});
    setMsg($("s-msg"), data && data.ok ? tm("s.shortcutOk") : tm("s.shortcutBad"), data && data.ok ? "ok" : "bad");
  });
}

// ---------------------------------------------------------------- Help

const help = {
  view: "classic",
  layouts: null,

  init() {
    for (const b of document.querySelectorAll("#h-view button")) {
      b.addEventListener("click", () => { this.view = b.dataset.view; this.draw(); });
    }
    $("h-lang").addEventListener("change", () => this.draw());
  },

  stateChanged(first) {
    if (first) {
      fillLangSelect($("h-lang"), QoluGuide.scripts);
      if (QoluGuide.scripts.includes(app.keys.lang)) $("h-lang").value = app.keys.lang;
    }
  },

  async draw() {
    for (const b of document.querySelectorAll("#h-view button")) {
      b.setAttribute("aria-pressed", b.dataset.view === this.view ? "true" : "false");
    }
    const lang = $("h-lang").value || "kn";
    const body = $("h-body");
    if (this.view === "classic") {
      if (!this.layouts) {
        const r = await fetch("layouts.json");
        this.layouts = r.ok ? await r.json() : {};
      }
      body.replaceChildren(QoluGuide.keyChart(this.layouts[lang], lang, t));
    } else if (this.view === "phonetic") {
      body.replaceChildren(QoluGuide.phonetic(lang, t));
    } else {
      body.replaceChildren(QoluGuide.hotKeys(t));
    }
  },
};

// ---------------------------------------------------------------- interface language

function setUiLang(code, chosen) {
  QoluI18n.use(code, chosen);
  document.documentElement.lang = QoluI18n.current();
  $("uilang").value = QoluI18n.current();
  QoluI18n.apply(document);
  translate.fill();
  if (app.keys) applyKeys(app.keys);
  if (app.fonts) applyFonts(app.fonts);
  if (app.opts) showExcluded(Array.isArray(app.opts.exclude) ? app.opts.exclude : []);
  documents.redraw();
  write.counts();
  if ($("p-pair").textContent && !$("p-show").hidden) $("p-pair").textContent = t("p.again");
  help.draw();
}

function initUiLang() {
  const sel = $("uilang");
  for (const [code, name] of QoluI18n.languages()) sel.add(new Option(name, code));
  sel.addEventListener("change", () => setUiLang(sel.value, true));
}

// ---------------------------------------------------------------- start

async function start() {
  initHeader();
  write.init();
  convert.init();
  translate.init();
  phone.init();
  initVoice();
  initFonts();
  initSettings();
  help.init();
  initUiLang();
  initTabs();
  showTab("write");
  openStream();
  await hello();
  setUiLang(QoluI18n.chosen() || QoluI18n.pick(app.defaultLang), false);
  document.body.dataset.ready = "1";
  performance.mark("qolu-state-shown");
  setInterval(() => { fetch("/api/ping").catch(() => {}); }, 10000);
}

start();

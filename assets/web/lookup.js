// The word look-up of the Translate tab: a word's short definitions from the lexicons under
// lex/ ("lex/en.tsv" for English; a pair such as "lex/en-kn.tsv" when the program carries one).
// A lexicon is fetched the first time it is needed and kept as a map from word to entry. Each
// line of a lexicon is "word TAB item | item | ...", sorted by word; an item is a part of speech
// and a definition ("n. ...", "v. ...", "adj. ...", "adv. ..."), a translation, or "= base, base"
// for a word that is also a form of other words. Lines that start with "#" are notes.
// Every text from a lexicon is put in as text, never as markup.
"use strict";

const QoluLookup = (() => {
  const $ = (id) => document.getElementById(id);
  const POS = { "n.": "lk.n", "v.": "lk.v", "adj.": "lk.adj", "adv.": "lk.adv" };
  // The message for a pair whose lexicon the program does not carry.
  const MISSING = { "en-kn": "lk.noEnKn", "kn-en": "lk.noEnKn" };
  // WordNet's rules of detachment: an ending and what replaces it, by the part of speech that the
  // base must have.
  const ENDINGS = [
    ["n.", [["s", ""], ["ses", "s"], ["xes", "x"], ["zes", "z"], ["ches", "ch"], ["shes", "sh"],
      ["men", "man"], ["ies", "y"]]],
    ["v.", [["s", ""], ["ies", "y"], ["es", "e"], ["es", ""], ["ed", "e"], ["ed", ""],
      ["ing", "e"], ["ing", ""]]],
    ["adj.", [["er", ""], ["est", ""], ["er", "e"], ["est", "e"]]],
  ];
  const lexicons = {};  // pair → Promise of a Map, or of null when the program has no such file
  let shown = 0;        // counts look-ups, so that a slow answer never replaces a newer one

  function load(pair) {
    if (!lexicons[pair]) {
      lexicons[pair] = fetch("lex/" + pair + ".tsv").then(async (r) => {
        if (r.status === 404) return null;
        if (!r.ok) throw new Error("HTTP " + r.status);
        return parse(await r.text());
      });
      // A failed load may be tried again with the next look-up.
      lexicons[pair].catch(() => { delete lexicons[pair]; });
    }
    return lexicons[pair];
  }

  function parse(text) {
    const map = new Map();
    let at = 0;
    while (at < text.length) {
      let end = text.indexOf("\n", at);
      if (end < 0) end = text.length;
      const tab = text.indexOf("\t", at);
      if (text[at] !== "#" && tab > at && tab < end) map.set(text.slice(at, tab), text.slice(tab + 1, end));
      at = end + 1;
    }
    return map;
  }

  // The form a lexicon's words have: one space between words, lower case for Latin letters,
  // typographic apostrophes as ASCII ones, and no punctuation around the word.
  function normalise(word) {
    return word.normalize("NFC").replace(/[\u2018\u2019]/g, "'").replace(/_/g, " ")
      .replace(/\s+/g, " ").trim().toLowerCase();
  }
  function unwrapped(word) {
    return word.replace(/^[\s"'(\[{¡¿«“„‹]+|[\s"'),.;:!?\]}»”›]+$/gu, "");
  }

  function items(entry) { return entry.split(" | "); }
  function bases(entry) {
    const form = items(entry).find((i) => i.startsWith("= "));
    return form ? form.slice(2).split(", ") : [];
  }
  function hasPos(entry, pos) { return items(entry).some((i) => i.startsWith(pos + " ")); }

  // The words a query stands for, each as [word, entry, via]: the word itself when the lexicon
  // has it, else its bases (by the lexicon's list of irregular forms or by its ending); via is
  // the query when the word is its base.
  function find(map, query) {
    const tries = [query];
    const bare = unwrapped(query);
    if (bare && bare !== query) tries.push(bare);
    for (const q of tries) {
      const entry = map.get(q);
      if (entry === undefined) continue;
      // A word that is nothing but a form of others stands for those words.
      if (!items(entry).some((i) => !i.startsWith("= "))) {
        const found = bases(entry).filter((b) => map.has(b)).map((b) => [b, map.get(b), q]);
        if (found.length) return found;
      }
      return [[q, entry, ""]];
    }
    const found = [];
    for (const q of tries) {
      for (const [pos, rules] of ENDINGS) {
        for (const [ending, repl] of rules) {
          if (q.length <= ending.length + 1 || !q.endsWith(ending)) continue;
          const base = q.slice(0, q.length - ending.length) + repl;
          const entry = map.get(base);
          if (entry !== undefined && hasPos(entry, pos) && !found.some((f) => f[0] === base)) {
            found.push([base, entry, q]);
          }
        }
      }
      if (found.length) break;
    }
    return found;
  }

  function setMsg(key) {
    const el = $("lk-msg");
    if (key) {
      el.dataset.t = key;
      el.textContent = QoluI18n.text(key);
    } else {
      delete el.dataset.t;
      el.textContent = "";
    }
  }

  // A text from the interface texts that follows the interface language when it changes.
  function label(tag, key, cls) {
    const el = document.createElement(tag);
    el.dataset.t = key;
    el.textContent = QoluI18n.text(key);
    if (cls) el.className = cls;
    return el;
  }

  function wordLink(word) {
    const b = document.createElement("button");
    b.type = "button";
    b.className = "lk-link";
    b.textContent = word;
    b.addEventListener("click", () => { $("lk-word").value = word; lookUp(); });
    return b;
  }

  function render([word, entry, via]) {
    const box = document.createElement("article");
    box.className = "lk-entry";
    const head = document.createElement("h3");
    if (via) {
      const from = document.createElement("span");
      from.className = "muted";
      from.textContent = via + " → ";
      head.append(from);
    }
    head.append(word);
    box.append(head);
    let list = null;
    let pos = null;
    for (const item of items(entry)) {
      if (item.startsWith("= ")) {
        const p = document.createElement("p");
        p.className = "muted lk-via";
        p.append(label("span", "lk.formOf"));
        for (const b of item.slice(2).split(", ")) p.append(" ", wordLink(b));
        box.append(p);
        continue;
      }
      const sp = item.indexOf(" ");
      const tag = sp > 0 ? item.slice(0, sp) : "";
      const key = POS[tag];
      const text = key ? item.slice(sp + 1) : item;
      if (!list || (key || "") !== (pos || "")) {
        pos = key || "";
        if (key) box.append(label("div", key, "lk-pos"));
        list = document.createElement("ol");
        box.append(list);
      }
      const li = document.createElement("li");
      li.textContent = text;
      list.append(li);
    }
    return box;
  }

  async function lookUp() {
    const n = ++shown;
    const pair = $("lk-pair").value;
    const query = normalise($("lk-word").value);
    const out = $("lk-out");
    // The answer: entries and a message; out.dataset.done tells which look-up it answers.
    const answer = (entries, key) => {
      out.replaceChildren(...entries.map(render));
      setMsg(key);
      out.dataset.done = String(n);
    };
    if (!query && !MISSING[pair]) return answer([], "");
    const pending = setTimeout(() => { if (n === shown) setMsg("lk.loading"); }, 150);
    let map;
    try {
      map = await load(pair);
    } catch (_) {
      map = undefined;
    } finally {
      clearTimeout(pending);
    }
    if (n !== shown) return undefined;
    if (map === undefined) return answer([], "lk.loadFailed");
    if (map === null) return answer([], MISSING[pair] || "lk.noPair");
    if (!query) return answer([], "");
    const found = find(map, query);
    return answer(found, found.length ? "" : "lk.notFound");
  }

  // A double-click in the text to translate looks up the word under the pointer.
  function fromSource() {
    const ta = $("t-in");
    const word = ta.value.slice(ta.selectionStart, ta.selectionEnd).trim();
    if (!word || word.length > 60) return;
    const kannada = /[\u0C80-\u0CFF]/.test(word);
    const pair = $("lk-pair").value;
    if (kannada) $("lk-pair").value = "kn-en";
    else if (pair === "kn-en") $("lk-pair").value = "en";
    $("lk-word").value = word;
    lookUp();
  }

  function init() {
    let timer = 0;
    $("lk-word").addEventListener("input", () => {
      clearTimeout(timer);
      timer = setTimeout(lookUp, 120);
    });
    $("lk-word").addEventListener("keydown", (e) => {
      if (e.key === "Enter") { clearTimeout(timer); lookUp(); }
    });
    // Reading the lexicon takes a moment: start when the box is first used.
    $("lk-word").addEventListener("focus", () => { load($("lk-pair").value).catch(() => {}); });
    $("lk-go").addEventListener("click", () => { clearTimeout(timer); lookUp(); });
    $("lk-pair").addEventListener("change", () => { clearTimeout(timer); lookUp(); });
    $("t-in").addEventListener("dblclick", fromSource);
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", init);
  else init();
  return { lookUp };
})();

// Help: the classic layout of each script as a key chart (drawn from the layout tables the
// program types with, layouts.json), the phonetic spellings and the hot keys.
"use strict";

const QoluGuide = (() => {
  const scripts = ["kn", "hi", "mr", "ta", "te", "ml", "bn", "gu", "pa", "or", "ne"];
  const blocks = { hi: 0x900, mr: 0x900, ne: 0x900, bn: 0x980, pa: 0xa00, gu: 0xa80, or: 0xb00,
    ta: 0xb80, te: 0xc00, kn: 0xc80, ml: 0xd00 };
  const north = new Set(["hi", "mr", "ne", "bn", "pa", "or"]);
  const rows = ["qwertyuiop", "asdfghjkl", "zxcvbnm"];

  function el(tag, cls, text) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  // What one key types on its own: a consonant, a vowel letter, or one of the special keys.
  function keyText(table, k, t) {
    if (table.cons[k]) return { text: table.cons[k] };
    if (table.vow[k]) return { text: table.vow[k][0] };
    switch (k) {
      case "f": return { text: table.vir, note: t("h.virama") };
      case "F": return table.ra ? { text: table.ra + table.vir, note: t("h.repha") } : null;
      case "X": return { note: t("h.variant") };
      case "M": return table.anusvara ? { text: table.anusvara } : null;
      case "H": return { text: table.visarga };
      default: return null;
    }
  }

  function keyChart(table, lang, t) {
    const box = el("div");
    if (!table) {
      box.append(el("p", "muted", t("h.noClassic")));
      return box;
    }
    const kb = el("div", "kb");
    rows.forEach((row, i) => {
      const r = el("div", "kb-row");
      r.style.marginLeft = i * 26 + "px";
      for (const k of row) {
        const key = el("div", "key");
        key.dataset.key = k;
        key.append(el("span", "lat", k.toUpperCase()));
        const low = keyText(table, k, t);
        const up = keyText(table, k.toUpperCase(), t);
        if (up && up.text) key.append(el("span", "up", up.text));
        if (low && low.text) key.append(el("span", "low", low.text));
        else if (low && low.note) key.append(el("span", "note", low.note));
        r.append(key);
      }
      kb.append(r);
    });
    box.append(kb);
    const legend = el("div", "legend");
    legend.append(el("div", "", t("h.legendShift")));
    legend.append(el("div", "", t("h.legendVirama")));
    if (table.danda) legend.append(el("div", "", t("h.legendDanda", { danda: table.danda })));
    legend.append(el("div", "", t("h.legendDigits")));
    legend.append(el("div", "", t("h.legendEscape")));
    box.append(legend);
    return box;
  }

  // The phonetic engine's spellings: key, offset of the letter from the script's block start.
  const vowels = [["a", 0x05], ["aa", 0x06], ["i", 0x07], ["ii", 0x08], ["u", 0x09], ["uu", 0x0a],
    ["Ru", 0x0b], ["e", 0x0e], ["E", 0x0f], ["ai", 0x10], ["o", 0x12], ["O", 0x13], ["au", 0x14]];
  const consonants = [["k", [0x15]], ["kh", [0x16]], ["g", [0x17]], ["gh", [0x18]], ["ng", [0x19]],
    ["ch", [0x1a]], ["chh", [0x1b]], ["j", [0x1c]], ["jh", [0x1d]], ["ny", [0x1e]],
    ["T", [0x1f]], ["Th", [0x20]], ["D", [0x21]], ["Dh", [0x22]], ["N", [0x23]],
    ["t", [0x24]], ["th", [0x25]], ["d", [0x26]], ["dh", [0x27]], ["n", [0x28]],
    ["p", [0x2a]], ["ph", [0x2b]], ["b", [0x2c]], ["bh", [0x2d]], ["m", [0x2e]],
    ["y", [0x2f]], ["r", [0x30]], ["l", [0x32]], ["L", [0x33]], ["v", [0x35]],
    ["sh", [0x36]], ["Sh", [0x37]], ["s", [0x38]], ["h", [0x39]],
    ["ksh", [0x15, 0x4d, 0x37]], ["jn", [0x1c, 0x4d, 0x1e]]];

  // The same letter substitutions that the engine makes for scripts that lack a letter.
  function fix(lang, base, off) {
    const cp = base + off;
    if (lang === "bn" && cp === 0x9b5) return 0x9ac;
    if (lang === "or" && cp === 0xb35) return 0xb71;
    if (lang === "pa" && cp === 0xa33) return 0xa32;
    if (lang === "pa" && cp === 0xa37) return 0xa36;
    return cp;
  }

  function phonetic(lang, t) {
    const box = el("div");
    const base = blocks[lang];
    if (lang === "ta" || !base) {
      box.append(el("p", "muted", t("h.tamilPhonetic")));
      return box;
    }
    const grid = (list) => {
      const g = el("div", "spell");
      for (const [k, offs] of list) {
        const cell = el("div");
        cell.append(el("code", "", k));
        const text = offs.map((o) => String.fromCodePoint(o === 0x4d ? base + o : fix(lang, base, o))).join("");
        cell.append(el("span", "", text));
        g.append(cell);
      }
      return g;
    };
    let cons = consonants.slice();
    if (lang === "kn" || lang === "te") cons = cons.filter(([k]) => !["ng", "ny"].includes(k));
    if (north.has(lang)) cons.push(["R", [0x21, 0x3c]], ["Rh", [0x22, 0x3c]]);
    let vow = vowels.slice();
    if (north.has(lang)) vow = vow.map(([k, o]) => (k === "e" ? ["e", 0x0f] : k === "o" ? ["o", 0x13] : [k, o]))
      .filter(([k]) => k !== "E" && k !== "O");
    box.append(el("h3", "", t("h.vowels")), grid(vow.map(([k, o]) => [k, [o]])));
    box.append(el("h3", "", t("h.consonants")), grid(cons));
    box.append(el("p", "legend", t("h.phoneticHint")));
    return box;
  }

  function hotKeys(t) {
    const table = el("table", "hot");
    const rowsOf = [
      [["Scroll Lock"], t("h.hkToggle")],
      [["Alt", "Shift", "T"], t("h.hkToggle2")],
      [["Space"], t("h.hkSpace")],
      [["1", "…", "8"], t("h.hkNumber")],
      [["\\"], t("h.hkEscape")],
      [["Backspace"], t("h.hkBack")],
    ];
    for (const [keys, what] of rowsOf) {
      const tr = el("tr");
      const k = el("td");
      const range = keys.includes("…");
      keys.forEach((name, i) => {
        if (i && !range) k.append(" + ");
        k.append(name === "…" ? " … " : el("kbd", "", name));
      });
      tr.append(k, el("td", "", what));
      table.append(tr);
    }
    return table;
  }

  return { scripts, keyChart, phonetic, hotKeys };
})();

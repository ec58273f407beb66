// The Fonts tab's preview: every family of the collection, from the catalogue /fonts/fonts.json,
// in its own script, filtered by script and by style. A family's web fonts are fetched with the
// FontFace API only once its row comes into view, so opening the tab costs a handful of faces,
// not the whole collection. Sample texts can be replaced by the user's own text (put in as text).
"use strict";

const QoluFontsPage = (() => {
  // The catalogue's script keys in the order the page lists them; Devanagari's families stand
  // under Hindi, Marathi and Nepali alike, so "all scripts" takes them once, under Hindi.
  const SCRIPTS = ["kn", "ta", "te", "ml", "hi", "mr", "ne", "bn", "gu", "pa", "or", "latin"];
  const ALL_KEYS = ["kn", "ta", "te", "ml", "hi", "bn", "gu", "pa", "or", "latin"];
  const CATS = ["Sans", "Serif", "Display", "Cursive", "Mono"];
  // The language's name and a short phrase in it.
  const SAMPLES = {
    kn: "ಕನ್ನಡ — ಸಿರಿಗನ್ನಡಂ ಗೆಲ್ಗೆ, ಎಲ್ಲರಿಗೂ ನಮಸ್ಕಾರ ೧೨೩",
    ta: "தமிழ் — யாதும் ஊரே யாவரும் கேளிர் ௧௨௩",
    te: "తెలుగు — దేశ భాషలందు తెలుగు లెస్స ౧౨౩",
    ml: "മലയാളം — അക്ഷരങ്ങൾ അറിവിന്റെ വെളിച്ചം ൧൨൩",
    hi: "हिन्दी — सबको नमस्ते, यह देवनागरी लिपि है १२३",
    mr: "मराठी — सर्वांना नमस्कार, ही देवनागरी लिपी आहे १२३",
    ne: "नेपाली — सबैलाई नमस्ते, यो देवनागरी लिपि हो १२३",
    bn: "বাংলা — আমার সোনার বাংলা, আমি তোমায় ভালোবাসি ১২৩",
    gu: "ગુજરાતી — સૌને નમસ્તે, આ ગુજરાતી લિપિ છે ૧૨૩",
    pa: "ਪੰਜਾਬੀ — ਸਭ ਨੂੰ ਸਤ ਸ੍ਰੀ ਅਕਾਲ, ਇਹ ਗੁਰਮੁਖੀ ਲਿਪੀ ਹੈ ੧੨੩",
    or: "ଓଡ଼ିଆ — ସମସ୍ତଙ୍କୁ ନମସ୍କାର, ଏହା ଓଡ଼ିଆ ଲିପି ୧୨୩",
    latin: "Latin — The quick brown fox jumps over the lazy dog 123",
  };

  const t = (key, vars) => QoluI18n.text(key, vars);
  const el = (id) => document.getElementById(id);
  let catalogue = null;
  const faces = new Map();  // web font file name -> the promise of its loaded FontFace
  let observer = null;

  // The face's family name in the page: its own, so that no installed font of the same family
  // name stands in for it.
  const familyOf = (file) => "qolu-" + file.replace(/\.woff2$/, "");

  function load(file) {
    if (!faces.has(file)) {
      const face = new FontFace(familyOf(file), `url("/fonts/${file}") format("woff2")`);
      document.fonts.add(face);
      faces.set(file, face.load().then(() => face, () => null));
    }
    return faces.get(file);
  }

  function scriptName(code) {
    if (code === "latin") return t("f.latin");
    const names = new Map(QoluI18n.languages());
    return names.get(code) || code;
  }

  function shown() {
    const script = el("f-script").value || "all";
    const cat = el("f-cat").value || "all";
    const rows = [];
    const seen = new Set();
    for (const key of script === "all" ? ALL_KEYS : [script]) {
      for (const f of (catalogue && catalogue[key]) || []) {
        if (seen.has(f.id) || (cat !== "all" && f.cat !== cat)) continue;
        seen.add(f.id);
        rows.push({ font: f, script: key });
      }
    }
    return rows;
  }

  function sampleFor(script) {
    const own = el("f-sample").value.trim();
    return own || SAMPLES[script] || "";
  }

  function row({ font, script }) {
    const li = document.createElement("li");
    li.className = "font-row";
    li.dataset.id = font.id;
    li.dataset.script = script;
    li.dataset.cat = font.cat;
    const head = document.createElement("div");
    head.className = "font-head";
    const name = document.createElement("span");
    name.className = "font-name";
    name.textContent = font.name;
    head.append(name);
    for (const text of [t("f.cat." + font.cat), scriptName(script)].concat(font.bold ? [t("f.bold")] : [])) {
      const tag = document.createElement("span");
      tag.className = "tag";
      tag.textContent = text;
      head.append(tag);
    }
    const sample = document.createElement("div");
    sample.className = "font-sample";
    sample.lang = script === "latin" ? "en" : script;
    const regular = document.createElement("span");
    regular.className = "font-reg";
    regular.textContent = sampleFor(script);
    sample.append(regular);
    if (font.bold) {
      const bold = document.createElement("span");
      bold.className = "font-bold";
      bold.textContent = " " + SAMPLES[script].split(" — ")[0];
      sample.append(bold);
    }
    li.append(head, sample);
    return li;
  }

  // Loads the row's faces and shows its sample in them.
  function reveal(li) {
    const f = ((catalogue && catalogue[li.dataset.script]) || []).find((x) => x.id === li.dataset.id);
    if (!f) return;
    load(f.reg).then((face) => {
      if (face) li.querySelector(".font-reg").style.fontFamily = `"${familyOf(f.reg)}", "QOLU UI"`;
      li.dataset.loaded = face ? "1" : "failed";
    });
    if (f.bold) {
      load(f.bold).then((face) => {
        if (face) li.querySelector(".font-bold").style.fontFamily = `"${familyOf(f.bold)}", "QOLU UI"`;
      });
    }
  }

  function render() {
    const list = el("f-list");
    if (observer) observer.disconnect();
    const rows = shown();
    list.replaceChildren(...rows.map(row));
    el("f-count").textContent = catalogue ? t("f.count", { n: rows.length }) : "";
    observer = new IntersectionObserver((entries) => {
      for (const e of entries) {
        if (!e.isIntersecting) continue;
        observer.unobserve(e.target);
        reveal(e.target);
      }
    }, { rootMargin: "200px 0px" });
    for (const li of list.children) observer.observe(li);
  }

  function fillFilters() {
    const script = el("f-script"), cat = el("f-cat");
    const keepScript = script.value || "all", keepCat = cat.value || "all";
    script.replaceChildren(new Option(t("f.allScripts"), "all"),
      ...SCRIPTS.map((c) => new Option(scriptName(c), c)));
    cat.replaceChildren(new Option(t("f.allCats"), "all"), ...CATS.map((c) => new Option(t("f.cat." + c), c)));
    script.value = keepScript;
    cat.value = keepCat;
  }

  async function init() {
    if (!el("f-list")) return;
    fillFilters();
    el("f-script").addEventListener("change", render);
    el("f-cat").addEventListener("change", render);
    el("f-sample").addEventListener("input", () => {
      for (const li of el("f-list").children) li.querySelector(".font-reg").textContent = sampleFor(li.dataset.script);
    });
    // The interface language changes the labels (desktop.js sets the page's lang attribute).
    new MutationObserver(() => { fillFilters(); render(); })
      .observe(document.documentElement, { attributes: true, attributeFilter: ["lang"] });
    try {
      const r = await fetch("fonts/fonts.json");
      catalogue = r.ok ? await r.json() : null;
    } catch (_) {
      catalogue = null;
    }
    render();
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", init);
  else init();
  return { samples: SAMPLES, familyOf };
})();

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

  // Each catalogue key's script (ISO 15924), and the letters of the scripts a sample may hold.
  const SCRIPT_OF = {
    kn: "Knda", ta: "Taml", te: "Telu", ml: "Mlym", hi: "Deva", mr: "Deva", ne: "Deva",
    bn: "Beng", gu: "Gujr", pa: "Guru", or: "Orya", latin: "Latn",
  };
  const LETTERS = [
    [/[\u0900-\u097F]/, "Deva"], [/[\u0980-\u09FF]/, "Beng"], [/[\u0A00-\u0A7F]/, "Guru"],
    [/[\u0A80-\u0AFF]/, "Gujr"], [/[\u0B00-\u0B7F]/, "Orya"], [/[\u0B80-\u0BFF]/, "Taml"],
    [/[\u0C00-\u0C7F]/, "Telu"], [/[\u0C80-\u0CFF]/, "Knda"], [/[\u0D00-\u0D7F]/, "Mlym"],
    [/[A-Za-z\u00C0-\u024F]/, "Latn"],
  ];
  // The scripts' names in each interface language, in the order of CODES.
  const CODES = ["Knda", "Taml", "Telu", "Mlym", "Deva", "Beng", "Gujr", "Guru", "Orya", "Latn"];
  const SCRIPT_NAMES = {
    en: ["Kannada", "Tamil", "Telugu", "Malayalam", "Devanagari", "Bengali", "Gujarati", "Gurmukhi", "Odia", "Latin"],
    kn: ["ಕನ್ನಡ", "ತಮಿಳು", "ತೆಲುಗು", "ಮಲಯಾಳಂ", "ದೇವನಾಗರಿ", "ಬೆಂಗಾಲಿ", "ಗುಜರಾತಿ", "ಗುರ್ಮುಖಿ", "ಒಡಿಯಾ", "ಲ್ಯಾಟಿನ್"],
    hi: ["कन्नड़", "तमिल", "तेलुगू", "मलयालम", "देवनागरी", "बांग्ला", "गुजराती", "गुरमुखी", "ओड़िया", "लैटिन"],
    mr: ["कन्नड", "तामिळ", "तेलगु", "मल्याळम", "देवनागरी", "बंगाली", "गुजराती", "गुरुमुखी", "उडिया", "लॅटिन"],
    ta: ["கன்னடம்", "தமிழ்", "தெலுங்கு", "மலையாளம்", "தேவநாகரி", "வங்காளம்", "குஜராத்தி", "குர்முகி", "ஒடியா", "லத்தீன்"],
    te: ["కన్నడ", "తమిళం", "తెలుగు", "మలయాళం", "దేవనాగరి", "బాంగ్లా", "గుజరాతీ", "గుర్ముఖి", "ఒడియా", "లాటిన్"],
    ml: ["കന്നഡ", "തമിഴ്", "തെലുങ്ക്", "മലയാളം", "ദേവനാഗരി", "ബംഗാളി", "ഗുജറാത്തി", "ഗുരുമുഖി", "ഒഡിയ", "ലാറ്റിൻ"],
    bn: ["কন্নড়", "তামিল", "তেলুগু", "মালয়ালম", "দেবনাগরী", "বাংলা", "গুজরাটি", "গুরুমুখী", "ওড়িয়া", "লাতিন"],
    gu: ["કન્નડ", "તમિલ", "તેલુગુ", "મલયાલમ", "દેવનાગરી", "બંગાળી", "ગુજરાતી", "ગુરુમુખી", "ઉડિયા", "લૅટિન"],
    pa: ["ਕੰਨੜ", "ਤਮਿਲ", "ਤੇਲਗੂ", "ਮਲਿਆਲਮ", "ਦੇਵਨਾਗਰੀ", "ਬੰਗਾਲੀ", "ਗੁਜਰਾਤੀ", "ਗੁਰਮੁਖੀ", "ਉੜੀਆ", "ਲਾਤੀਨੀ"],
    or: ["କନ୍ନଡ଼", "ତାମିଲ", "ତେଲୁଗୁ", "ମାଲାୟାଲମ", "ଦେବନାଗରୀ", "ବଙ୍ଗଳା", "ଗୁଜରାଟୀ", "ଗୁରୁମୁଖୀ", "ଓଡ଼ିଆ", "ଲାଟିନ"],
    ne: ["कन्नड", "तमिल", "तेलुगु", "मलयालम", "देवनागरी", "बङ्गाली", "गुजराती", "गुरुमुखी", "ओडिया", "ल्याटिन"],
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

  // The scripts whose letters a text holds, in the order they first come.
  function scriptsIn(text) {
    const found = [];
    for (const ch of text) {
      const hit = LETTERS.find(([re]) => re.test(ch));
      if (hit && !found.includes(hit[1])) found.push(hit[1]);
    }
    return found;
  }

  // The first script of the user's own text that the family has no letters for, or "". The
  // catalogue lists the scripts each family's font carries (read from its character map at build
  // time); a family without that list is taken to have its own script's letters only.
  function lacking(font, script) {
    const own = el("f-sample").value.trim();
    if (!own) return "";
    const has = Array.isArray(font.scripts) ? font.scripts : [SCRIPT_OF[script]];
    return scriptsIn(own).find((code) => !has.includes(code)) || "";
  }

  function letterName(code) {
    const names = SCRIPT_NAMES[QoluI18n.current()] || SCRIPT_NAMES.en;
    return names[CODES.indexOf(code)] || code;
  }

  // The row's sample: the text in the family's faces, or, when the family cannot draw the user's
  // text, a plain line in the interface font that says so (never the text in a stand-in face).
  function fillSample(li, font) {
    const missing = lacking(font, li.dataset.script);
    const regular = li.querySelector(".font-reg");
    const bold = li.querySelector(".font-bold");
    const none = li.querySelector(".font-none");
    regular.textContent = missing ? "" : sampleFor(li.dataset.script);
    regular.hidden = !!missing;
    if (bold) bold.hidden = !!missing;
    none.textContent = missing ? t("f.noLetters", { script: letterName(missing) }) : "";
    none.hidden = !missing;
    none.lang = QoluI18n.current();
    if (missing) li.dataset.missing = missing;
    else delete li.dataset.missing;
  }

  function fontOf(li) {
    return ((catalogue && catalogue[li.dataset.script]) || []).find((x) => x.id === li.dataset.id);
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
    sample.append(regular);
    if (font.bold) {
      const bold = document.createElement("span");
      bold.className = "font-bold";
      bold.textContent = " " + SAMPLES[script].split(" — ")[0];
      sample.append(bold);
    }
    const none = document.createElement("span");
    none.className = "font-none";
    none.hidden = true;
    sample.append(none);
    li.append(head, sample);
    fillSample(li, font);
    return li;
  }

  // Loads the row's faces and shows its sample in them.
  function reveal(li) {
    const f = fontOf(li);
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
      for (const li of el("f-list").children) {
        const f = fontOf(li);
        if (f) fillSample(li, f);
      }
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

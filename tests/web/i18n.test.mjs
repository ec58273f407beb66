// The interface texts: every key in every language, every marked text of the pages has a key, and
// each page (main window, pen pad, practice, voice, phone) shows no English in Kannada or Hindi;
// a message on screen follows a language switch, and counts take the language's plural forms.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { startQolu, launchBrowser, openPage, launchAddress } from "./harness.mjs";
import { giveNamespaceALanAddress } from "./pages_support.mjs";

const web = resolve(dirname(fileURLToPath(import.meta.url)), "../../assets/web");
const I18n = new Function(readFileSync(join(web, "i18n.js"), "utf8") + ";return QoluI18n;")();
const texts = I18n.texts;
const langs = Object.keys(texts);
const en = texts.en;
const vars = (s) => [...s.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
// A plural form may leave out its number, or name it where English does not ("one" of Hindi is
// 0 and 1); every other value must be the same as in English.
const plural = /\.(zero|one|two|few|many|other)$/;
const sameValues = (key, s) => {
  const drop = (list) => (plural.test(key) ? list.filter((v) => v !== "n") : list);
  return drop(vars(s)).join() === drop(vars(en[key])).join();
};

describe("the texts table", () => {
  test("twelve languages, each with every key, non-empty and with the same {values}", () => {
    assert.deepEqual(langs, ["en", "kn", "hi", "mr", "ta", "te", "ml", "bn", "gu", "pa", "or", "ne"]);
    const faults = [];
    for (const lang of langs) {
      for (const key of Object.keys(en)) {
        const s = texts[lang][key];
        if (typeof s !== "string" || !s.trim()) faults.push(`${lang}: ${key} is missing`);
        else if (!sameValues(key, s)) faults.push(`${lang}: ${key} has {${vars(s)}}`);
      }
      for (const key of Object.keys(texts[lang])) if (!(key in en)) faults.push(`${lang}: ${key} is not in English`);
    }
    assert.deepEqual(faults, []);
  });

  test("every text a page or script names has a key", () => {
    const used = new Set();
    for (const file of readdirSync(web)) {
      const src = readFileSync(join(web, file), "utf8");
      if (file.endsWith(".html")) {
        for (const m of src.matchAll(/\sdata-(?:t|t-title|t-aria|t-alt|tp|tk)="([^"]+)"/g)) used.add(m[1]);
      }
      if (file.endsWith(".js") || file.endsWith(".html")) {
        for (const m of src.matchAll(/\b(?:t|tm|tr|text|msg)\("([\w.]+)"/g)) used.add(m[1]);
        for (const m of src.matchAll(/\bplural\("([\w.]+)"/g)) used.add(m[1] + ".other");
        for (const m of src.matchAll(/\.dataset\.t(?:Aria|Title)? = "([\w.]+)"/g)) used.add(m[1]);
        // Keys kept in tables: the voice page's failures, practice's methods and word lists.
        for (const m of src.matchAll(/"((?:sp|pr|pd|ph|engine)\.[a-zA-Z]+)"/g)) used.add(m[1]);
      }
    }
    assert.ok(used.size > 150, `only ${used.size} keys found: the scan is broken`);
    // A key put together at run time ("f.cat." + name) is not checked here.
    const missing = [...used].filter((k) => !k.endsWith(".") && !(k in en) && !(k + ".other" in en));
    assert.deepEqual(missing.sort(), []);
  });

  test("counts take the plural form of the language", () => {
    const cases = [
      ["en", "w.words", 1, "1 word"], ["en", "w.words", 4, "4 words"], ["en", "w.words", 0, "0 words"],
      ["kn", "w.words", 1, "1 ಪದ"], ["kn", "w.words", 4, "4 ಪದಗಳು"],
      ["ta", "w.chars", 1, "1 எழுத்து"], ["ta", "w.chars", 2, "2 எழுத்துகள்"],
      ["en", "ph.photosSent", 1, "Photo sent."], ["en", "ph.photosSent", 3, "3 photos sent."],
    ];
    for (const [lang, key, n, want] of cases) {
      I18n.use(lang, false);
      assert.equal(I18n.plural(key, n), want, `${lang} ${key} ${n}`);
    }
    I18n.use("en", false);
  });
});

// ---------------------------------------------------------------- pages

// Every visible text and accessible name on the page, with where it is.
function shownTexts(skip) {
  const out = [];
  const visible = (el) => el.checkVisibility({ visibilityProperty: true, opacityProperty: false });
  const skipped = (el) => el.closest(skip);
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const el = n.parentElement;
    const s = n.textContent.trim();
    if (!s || !el || el.closest("option, script, style") || skipped(el) || !visible(el)) continue;
    out.push([s, el.id || el.tagName]);
  }
  for (const el of document.body.querySelectorAll("[aria-label], [title], [placeholder], [alt]")) {
    if (skipped(el) || !visible(el)) continue;
    for (const a of ["aria-label", "title", "placeholder", "alt"]) {
      const s = (el.getAttribute(a) || "").trim();
      if (s) out.push([s, (el.id || el.tagName) + "@" + a]);
    }
  }
  out.push([document.title, "title"]);
  return out;
}

// Same in every language: the name and version of the program, program file names, ON/OFF.
const sameInAll = [/^QOLU( [\d.]+\S*| by Vant Sila)?$/, /^[\w.]+\.exe$/, /^(ON|OFF)$/];
// Parts that show names or samples rather than interface text: font families and their samples.
const notInterface = "#f-list .font-name, #f-list .font-sample";

let q, browser;
before(async () => {
  q = await startQolu();
  browser = await launchBrowser();
  // The pages below come and go, and some hold no event stream; the program ends 6 to 8 s after
  // its watchdog last saw one (on a slow machine a page takes that long). The main window stays
  // open throughout, as it does for a user.
  const main = await (await browser.newContext()).newPage();
  await main.goto(q.launch("/"));
});
after(async () => {
  await browser?.close();
  await q?.stop();
});

async function open(path, lang, { width = 1240, height = 860, locale } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, locale });
  await context.route((u) => new URL(u).hostname !== "127.0.0.1", (route) => route.abort());
  await context.addInitScript((l) => {
    if (l && !localStorage.getItem("qolu.uiLang")) localStorage.setItem("qolu.uiLang", l);
    // A recogniser that never hears or fails, so the voice page stays as it opens.
    window.webkitSpeechRecognition = class { start() {} stop() {} abort() {} };
    delete window.SpeechRecognition;
  }, lang);
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(path.startsWith("http") ? path : launchAddress(q.base, path));
  return { context, page, errors };
}

const TABS = ["write", "convert", "translate", "phone", "voice", "fonts", "settings", "help"];

// The texts of a page in one language; the main window's from every tab.
async function walk(path, lang, opts = {}) {
  const { context, page, errors } = await open(path, lang, opts);
  try {
    await page.waitForFunction((l) => document.documentElement.lang === l && (document.body.dataset.ready === "1" ||
      !document.querySelector("[data-t='pd.type'], #tabs")), opts.shows || lang);
    await page.waitForTimeout(300);  // the answer of /api/hello and the first drawing
    const seen = [];
    if (path === "/") {
      for (const name of TABS) {
        await page.click(`#tabs [data-tab=${name}]`);
        seen.push(...(await page.evaluate(shownTexts, notInterface)).map(([s, w]) => [s, name + ":" + w]));
      }
    } else {
      seen.push(...(await page.evaluate(shownTexts, notInterface)));
    }
    assert.deepEqual(errors, []);
    return seen;
  } finally {
    await context.close();
  }
}

// What a page shows in English and is shown the same in lang: untranslated, unless allowed.
function untranslated(english, other) {
  const englishTexts = new Set(english.map(([s]) => s));
  return other.filter(([s]) => /[A-Za-z]{2}/.test(s) && englishTexts.has(s) && !sameInAll.some((r) => r.test(s)));
}

describe("every page in Kannada and Hindi", () => {
  for (const path of ["/", "/pad.html", "/practice.html", "/speak.html"]) {
    test(path, async () => {
      const english = await walk(path, "en");
      assert.ok(english.length >= 3, "the walk found too little: " + JSON.stringify(english));
      for (const lang of ["kn", "hi"]) {
        assert.deepEqual(untranslated(english, await walk(path, lang)), [], lang);
      }
    });
  }

  test("the phone's page follows the phone browser's language", async () => {
    assert.ok(giveNamespaceALanAddress(), "pairing needs an interface besides loopback");
    const pair = await (await fetch(q.base + "/api/phone/pair", {
      method: "POST", headers: q.headers({ "Content-Type": "application/json" }), body: "{}",
    })).json();
    assert.equal(pair.ok, true, JSON.stringify(pair));
    const url = `http://127.0.0.1:${new URL(pair.url).port}/phone?c=${pair.code}`;
    const phone = { width: 390, height: 844 };
    const english = await walk(url, "", { ...phone, locale: "en-GB", shows: "en" });
    assert.ok(english.some(([s]) => s === "Send to your computer"));
    for (const locale of ["kn-IN", "hi"]) {
      const shows = locale.split("-")[0];
      assert.deepEqual(untranslated(english, await walk(url, "", { ...phone, locale, shows })), [], locale);
    }
    // A language without texts reads English; a regional form of one with texts reads that one.
    for (const [locale, heading] of [["fr-FR", "Send to your computer"], ["ta-LK", texts.ta["ph.head"]]]) {
      const { context, page } = await open(url, "", { ...phone, locale });
      await page.locator("h1", { hasText: heading }).waitFor();
      await context.close();
    }
  });
});

describe("a language switch", () => {
  test("redraws the messages on screen and the counts, in the plural of the language", async () => {
    const { context, page, errors } = await open("/", "en");
    await page.waitForFunction(() => document.body.dataset.ready === "1");
    const text = (sel) => page.locator(sel).textContent();
    const until = (fn, arg) => page.waitForFunction(fn, arg, { timeout: 5000 });

    await page.uncheck("#w-script");
    for (const [value, want] of [["a", ["1 word · 1 character", "1 ಪದ · 1 ಅಕ್ಷರ"]],
      ["ab cd", ["2 words · 5 characters", "2 ಪದಗಳು · 5 ಅಕ್ಷರಗಳು"]]]) {
      await page.selectOption("#uilang", "en");
      await page.fill("#w-text", value);
      assert.equal(await text("#w-counts"), want[0]);
      await page.selectOption("#uilang", "kn");
      assert.equal(await text("#w-counts"), want[1]);
    }

    // The offline message of Translate and the Convert tag, shown in English, then in Hindi.
    await page.selectOption("#uilang", "en");
    await page.click("#tabs [data-tab=translate]");
    await page.fill("#t-in", "good morning");
    await page.click("#t-go");
    await until((s) => document.getElementById("t-msg").textContent === s, en["t.offline"]);
    await page.click("#tabs [data-tab=convert]");
    await page.fill("#c-in", "ಕನ್ನಡ");
    await until((s) => document.getElementById("c-detect").textContent === s, en["c.isUnicode"]);
    await page.selectOption("#uilang", "hi");
    assert.equal(await text("#c-detect"), texts.hi["c.isUnicode"]);
    assert.equal(await text("#t-msg"), texts.hi["t.offline"]);
    assert.equal(await page.getAttribute("#t-swap", "aria-label"), texts.hi["t.swap"]);
    // A value that is itself a text (the detected language "English") is redrawn too.
    const detected = (l) => texts[l]["t.detected"].replace("{lang}", texts[l].english);
    assert.equal(await page.evaluate(() => {
      const el = document.createElement("span");
      el.id = "probe";
      document.body.append(el);
      QoluI18n.show(el, QoluI18n.msg("t.detected", { lang: { t: "english" } }));
      return el.textContent;
    }), detected("hi"));
    await page.selectOption("#uilang", "kn");
    assert.equal(await text("#probe"), detected("kn"));
    await page.selectOption("#uilang", "hi");

    // The pen pad, open beside the main window, follows a switch made there, its message too.
    const pad = await context.newPage();
    await pad.goto(q.base + "/pad.html");
    await pad.waitForFunction(() => document.body.dataset.ready === "1");
    await pad.click("#type");
    assert.equal(await pad.locator("#msg").textContent(), texts.hi["pd.empty"]);
    await page.selectOption("#uilang", "ta");
    await pad.waitForFunction((s) => document.getElementById("msg").textContent === s, texts.ta["pd.empty"]);
    assert.equal(await pad.locator("#type").textContent(), texts.ta["pd.type"]);
    assert.equal(await pad.evaluate(() => document.documentElement.lang), "ta");
    await page.selectOption("#uilang", "en");
    assert.deepEqual(errors, []);
    await context.close();
  });
});

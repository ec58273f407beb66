// The word look-up of the Translate tab against the real qolu and its embedded lexicon: how the
// lexicon is served, definitions of known words (several parts of speech, a multi-word lemma,
// irregular and regular forms), a word that is not there, the pair that has no lexicon, the
// double-click in the text to translate, and the interface language.
import { test, before, after, describe } from "node:test";
import assert from "node:assert/strict";
import { startQolu, launchBrowser, openPage, screenshot } from "./harness.mjs";

let q, browser, page, errors;
const lexRequests = [];
const until = (fn, arg, timeout = 10000) => page.waitForFunction(fn, arg, { timeout });
const msg = () => page.locator("#lk-msg").textContent();

// The entries shown: per entry its heading, its part-of-speech labels and its definitions.
const shown = () => page.$$eval("#lk-out .lk-entry", (es) => es.map((e) => ({
  head: e.querySelector("h3").textContent,
  pos: [...e.querySelectorAll(".lk-pos")].map((p) => p.textContent),
  defs: [...e.querySelectorAll("li")].map((l) => l.textContent),
  forms: [...e.querySelectorAll(".lk-link")].map((l) => l.textContent),
})));

// Types a word into the box and waits until the answer for it is on the page.
async function lookUp(word) {
  const before = (await page.getAttribute("#lk-out", "data-done")) || "";
  await page.fill("#lk-word", word);
  await page.press("#lk-word", "Enter");
  await until((b) => (document.getElementById("lk-out").dataset.done || "") !== b, before);
  return shown();
}

// Waits for the next answer after what the action does.
async function answered(action) {
  const before = (await page.getAttribute("#lk-out", "data-done")) || "";
  await action();
  await until((b) => (document.getElementById("lk-out").dataset.done || "") !== b, before);
}

before(async () => {
  q = await startQolu();
  browser = await launchBrowser();
  ({ page, errors } = await openPage(browser, q.base + "/"));
  page.on("request", (r) => { if (new URL(r.url()).pathname.startsWith("/lex/")) lexRequests.push(new URL(r.url()).pathname); });
  await until(() => document.body.dataset.ready === "1");
  await page.click("#tabs [data-tab=translate]");
});

after(async () => {
  if (browser) await browser.close();
  if (q) await q.stop();
});

describe("the lexicon files", () => {
  test("en.tsv is served gzipped as text, sorted, with WordNet's notice and licence", async () => {
    const r = await fetch(q.base + "/lex/en.tsv", { headers: { "Accept-Encoding": "gzip" } });
    assert.equal(r.status, 200);
    assert.equal(r.headers.get("content-type"), "text/plain; charset=utf-8");
    assert.equal(r.headers.get("content-encoding"), "gzip");
    const lines = (await r.text()).split("\n");
    assert.equal(lines.pop(), "", "ends with a line feed");
    assert.match(lines[0], /^# .*WordNet 3\.0 Copyright 2006 by Princeton University/);
    const words = lines.slice(1).map((l) => l.split("\t"));
    assert.ok(words.length > 140000, `${words.length} words`);
    const bad = words.filter((w) => w.length !== 2 || !w[0] || !w[1] || w[0] !== w[0].toLowerCase() ||
      w[0].includes("_") || w[0].trim() !== w[0]);
    assert.deepEqual(bad.slice(0, 5), [], "every line is a lower-case word, a tab and its entry");
    const bytes = (s) => Buffer.from(s, "utf8");
    const unsorted = words.findIndex((w, i) => i > 0 && Buffer.compare(bytes(words[i - 1][0]), bytes(w[0])) >= 0);
    assert.equal(unsorted, -1, "sorted by byte order, each word once");

    const lic = await fetch(q.base + "/lex/en-LICENSE.txt");
    assert.equal(lic.headers.get("content-type"), "text/plain; charset=utf-8");
    const text = await lic.text();
    assert.match(text, /WordNet 3\.0 Copyright 2006 by Princeton University\.\s+All rights reserved\./);
    assert.match(text, /THIS SOFTWARE AND DATABASE IS PROVIDED "AS IS"/);
    // No English ↔ Kannada lexicon exists in a free form: the program carries none.
    for (const p of ["/lex/en-kn.tsv", "/lex/kn-en.tsv"]) assert.equal((await fetch(q.base + p)).status, 404, p);
  });
});

describe("looking up words", () => {
  test("the lexicon is fetched only when the look-up is first used, and then once", async () => {
    assert.deepEqual(lexRequests, []);
    const t0 = performance.now();
    await lookUp("dog");
    console.log(`first look-up, with fetching and reading the lexicon: ${(performance.now() - t0).toFixed(0)} ms`);
    await lookUp("cat");
    assert.deepEqual(lexRequests, ["/lex/en.tsv"]);
  });

  test("known words show their first senses per part of speech", async () => {
    const cases = [
      ["dog", "dog", ["noun", "verb"], ["a member of the genus Canis", "a dull unattractive unpleasant girl or woman",
        "go after with the intent to catch"]],
      // Case and spaces do not matter; the lemma of several words is found as a whole.
      ["  Hot   Dog ", "hot dog", ["noun"], ["a frankfurter served hot on a bun"]],
      ["run", "run", ["noun", "verb"], ["move fast by using one's feet"]],
      // Punctuation around a pasted word is not part of it.
      ["\u201cbank,\u201d", "bank", ["noun", "verb"], ["sloping land", "tip laterally"]],
      // An irregular form leads to its base, a regular ending too.
      ["went", "went → go", ["noun", "verb", "adjective"], ["change location; move, travel, or proceed"]],
      ["mice", "mice → mouse", ["noun", "verb"], []],
      ["dogs", "dogs → dog", ["noun", "verb"], ["a member of the genus Canis"]],
      ["barking", "barking → bark", ["noun", "verb"], []],
    ];
    for (const [word, head, pos, defs] of cases) {
      const entries = await lookUp(word);
      assert.equal(entries.length, 1, word);
      const [e] = entries;
      assert.equal(e.head, head, word);
      assert.deepEqual(e.pos, pos, word);
      for (const d of defs) assert.ok(e.defs.some((x) => x.startsWith(d)), `${word}: ${d} in ${JSON.stringify(e.defs)}`);
      // The first sense or two per part of speech, each cut to a readable length, no examples.
      assert.ok(e.defs.length <= 2 * pos.length && e.defs.every((x) => x.length <= 120 && !x.includes('"')), word);
      assert.equal(await msg(), "", word);
    }
  });

  test("a word that is also a form of another links to it", async () => {
    const [saw] = await lookUp("saw");
    assert.ok(saw.defs.includes("hand tool having a toothed blade for cutting"));
    assert.deepEqual(saw.forms, ["see"]);
    await answered(() => page.click("#lk-out .lk-link"));
    assert.equal(await page.inputValue("#lk-word"), "see");
    assert.ok((await shown())[0].defs.some((d) => d.startsWith("perceive by sight")));
  });

  test("a word that is not there says so and shows nothing else", async () => {
    for (const word of ["qwzxv", "dogg"]) {
      assert.deepEqual(await lookUp(word), [], word);
      assert.equal(await msg(), "Not found in the dictionary.", word);
    }
    // Emptying the box clears the answer.
    await answered(() => page.fill("#lk-word", ""));
    assert.equal(await msg(), "");
    assert.equal(await page.locator("#lk-out").innerHTML(), "");
  });

  test("the English ↔ Kannada pairs say plainly that there is no dictionary", async () => {
    for (const [pair, word] of [["en-kn", "dog"], ["kn-en", "ನಾಯಿ"]]) {
      await answered(() => page.selectOption("#lk-pair", pair));
      assert.equal(await msg(), "No dictionary is available for English ↔ Kannada yet.", pair);
      assert.deepEqual(await lookUp(word), [], pair);
      assert.equal(await msg(), "No dictionary is available for English ↔ Kannada yet.", pair);
    }
    await answered(() => page.selectOption("#lk-pair", "en"));
  });

  test("a double-click on a word of the text to translate looks it up in its language", async () => {
    await page.fill("#t-in", "cat\nನಾಯಿ");
    // The first line starts after the text box's padding.
    await answered(() => page.locator("#t-in").dblclick({ position: { x: 24, y: 26 } }));
    assert.equal((await shown())[0].head, "cat");
    assert.equal(await page.inputValue("#lk-word"), "cat");
    assert.equal(await page.inputValue("#lk-pair"), "en");
    const lineHeight = 17 * 1.6;
    await answered(() => page.locator("#t-in").dblclick({ position: { x: 28, y: 26 + lineHeight } }));
    assert.equal(await msg(), "No dictionary is available for English ↔ Kannada yet.");
    assert.equal(await page.inputValue("#lk-pair"), "kn-en");
    assert.equal(await page.inputValue("#lk-word"), "ನಾಯಿ");
    await answered(() => page.selectOption("#lk-pair", "en"));
  });

  test("labels follow the interface language, also on an answer already shown", async () => {
    await lookUp("fast");
    await screenshot(page, "lookup");
    await page.selectOption("#uilang", "kn");
    assert.equal(await page.locator(".lk-title").textContent(), "ಪದ ಹುಡುಕಿ");
    assert.deepEqual((await shown())[0].pos, ["ನಾಮಪದ", "ಕ್ರಿಯಾಪದ", "ಗುಣವಾಚಕ", "ಕ್ರಿಯಾವಿಶೇಷಣ"]);
    await page.selectOption("#uilang", "en");
    assert.deepEqual((await shown())[0].pos, ["noun", "verb", "adjective", "adverb"]);
    assert.deepEqual(errors, []);
  });
});

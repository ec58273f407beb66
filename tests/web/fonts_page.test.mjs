// The Fonts tab's preview against the real qolu: the catalogue's families in their scripts, the
// script and style filters, faces fetched from the embedded web fonts only for rows in view, the
// user's own sample text, the real count in the page's text, and ui-fonts.css giving the
// interface text the collection's fonts.
import { test, before, after, describe } from "node:test";
import assert from "node:assert/strict";
import { startQolu, launchBrowser, openPage, screenshot, api } from "./harness.mjs";

let q, browser, page, context, errors, catalogue;
const fontResponses = [];
const until = (fn, arg, timeout = 10000) => page.waitForFunction(fn, arg, { timeout });
const rows = () => page.$$eval("#f-list li", (ls) => ls.map((l) => ({
  id: l.dataset.id, script: l.dataset.script, cat: l.dataset.cat, loaded: l.dataset.loaded || "",
  name: l.querySelector(".font-name").textContent, sample: l.querySelector(".font-reg").textContent,
})));
// The faces the page added with the FontFace API, with their state.
const faceStates = () => page.evaluate(() => [...document.fonts]
  .filter((f) => f.family.replace(/"/g, "").startsWith("qolu-"))
  .map((f) => ({ family: f.family.replace(/"/g, ""), status: f.status })));
const faceOf = (file) => "qolu-" + file.replace(/\.woff2$/, "");

before(async () => {
  q = await startQolu();
  browser = await launchBrowser();
  ({ page, context, errors } = await openPage(browser, q.base + "/"));
  page.on("response", (r) => {
    if (new URL(r.url()).pathname.startsWith("/fonts/")) {
      fontResponses.push({ path: new URL(r.url()).pathname, status: r.status(), type: r.headers()["content-type"] });
    }
  });
  await until(() => document.body.dataset.ready === "1");
  catalogue = await (await fetch(q.base + "/fonts/fonts.json")).json();
  await page.click("#tabs [data-tab=fonts]");
});

after(async () => {
  if (browser) await browser.close();
  if (q) await q.stop();
});

describe("Fonts tab", () => {
  test("the page states the collection's real size", async () => {
    const total = (await api(q.base, "/api/fonts")).data.total;
    assert.ok(total >= 3 && total <= 500, String(total));
    // The Linux program installs none, and says so.
    assert.equal(await page.textContent("#f-what"), `QOLU brings ${total} fonts for Indian scripts, shown below. ` +
      "On Linux it does not install them; other apps use the system's fonts.");
  });

  test("all scripts: every family once, faces fetched only for the rows in view", async () => {
    const unique = new Map();
    for (const key of ["kn", "ta", "te", "ml", "hi", "bn", "gu", "pa", "or", "latin"]) {
      for (const f of catalogue[key]) if (!unique.has(f.id)) unique.set(f.id, f);
    }
    await until((n) => document.querySelectorAll("#f-list li").length === n, unique.size);
    await until(() => document.querySelector("#f-list li[data-loaded='1']"));
    const shown = await rows();
    assert.deepEqual(shown.map((r) => r.name), [...unique.values()].map((f) => f.name));
    assert.equal(await page.textContent("#f-count"), `${unique.size} font families`);

    // The first row's regular face came from its embedded web font and is what its sample shows.
    const first = unique.get(shown[0].id);
    await until((fam) => [...document.fonts].some((f) => f.family.replace(/"/g, "") === fam && f.status === "loaded"),
      faceOf(first.reg));
    assert.ok(await page.evaluate((fam) => getComputedStyle(document.querySelector("#f-list li .font-reg")).fontFamily.includes(fam),
      faceOf(first.reg)));
    const served = fontResponses.find((r) => r.path === "/fonts/" + first.reg);
    assert.deepEqual(served, { path: "/fonts/" + first.reg, status: 200, type: "font/woff2" });

    // Rows far below the list's fold have not been fetched.
    const states = await faceStates();
    const last = unique.get(shown[shown.length - 1].id);
    assert.ok(!states.some((s) => s.family === faceOf(last.reg)), "the last row's face is not fetched yet");
    assert.ok(states.length < unique.size, `${states.length} faces for ${unique.size} rows`);
  });

  test("the script and style filters choose the families shown", async () => {
    await page.selectOption("#f-script", "ta");
    await until(() => [...document.querySelectorAll("#f-list li")].every((l) => l.dataset.script === "ta"));
    let shown = await rows();
    assert.deepEqual(shown.map((r) => r.name), catalogue.ta.map((f) => f.name));
    assert.ok(shown.every((r) => /தமிழ்/.test(r.sample)), "Tamil rows show the Tamil sample");
    // The first Tamil family's face loads now that its row is in view.
    await until((fam) => [...document.fonts].some((f) => f.family.replace(/"/g, "") === fam && f.status === "loaded"),
      faceOf(catalogue.ta[0].reg));
    assert.ok(await page.evaluate((fam) => document.fonts.check(`24px "${fam}"`, "தமிழ்"), faceOf(catalogue.ta[0].reg)));

    await page.selectOption("#f-cat", "Serif");
    const serif = catalogue.ta.filter((f) => f.cat === "Serif");
    assert.ok(serif.length > 0 && serif.length < catalogue.ta.length);
    await until((n) => document.querySelectorAll("#f-list li").length === n, serif.length);
    shown = await rows();
    assert.deepEqual(shown.map((r) => r.id), serif.map((f) => f.id));
    assert.equal(await page.textContent("#f-count"), `${serif.length} font families`);

    // Marathi lists the Devanagari families with a Marathi sample.
    await page.selectOption("#f-cat", "all");
    await page.selectOption("#f-script", "mr");
    await until((n) => document.querySelectorAll("#f-list li").length === n, catalogue.mr.length);
    shown = await rows();
    assert.deepEqual(shown.map((r) => r.name), catalogue.hi.map((f) => f.name));
    assert.ok(shown.every((r) => r.sample.startsWith("मराठी")));

    // A style a script lacks leaves the list empty and says so.
    const kannadaMono = catalogue.kn.filter((f) => f.cat === "Mono").length;
    await page.selectOption("#f-script", "kn");
    await page.selectOption("#f-cat", "Mono");
    await until((n) => document.querySelectorAll("#f-list li").length === n, kannadaMono);
    assert.equal(await page.textContent("#f-count"), `${kannadaMono} font families`);
    await page.selectOption("#f-cat", "all");
    await until((n) => document.querySelectorAll("#f-list li").length === n, catalogue.kn.length);
    // Telugu has the most varied families: the picture of the preview.
    await page.selectOption("#f-script", "te");
    await until((n) => document.querySelectorAll("#f-list li[data-loaded='1']").length >= n, 4);
    await screenshot(page, "fonts-preview");
    await page.selectOption("#f-script", "kn");
    await until((n) => document.querySelectorAll("#f-list li").length === n, catalogue.kn.length);
  });

  test("the user's own text replaces the samples, as text", async () => {
    const own = "<b>ನಮ್ಮ</b> ಊರು";
    await page.fill("#f-sample", own);
    // Its "b" is a Latin letter, which these Kannada families have none of: they say so.
    let shown = await rows();
    assert.ok(shown.length > 0 && shown.every((r) => r.sample === ""));
    await page.selectOption("#f-script", "latin");
    await page.fill("#f-sample", "<b>our</b> town");
    await until(() => [...document.querySelectorAll("#f-list li")].every((l) => l.dataset.script === "latin"));
    shown = await rows();
    assert.ok(shown.length > 0 && shown.every((r) => r.sample === "<b>our</b> town"));
    assert.equal(await page.locator("#f-list b").count(), 0);
    await page.fill("#f-sample", "");
    shown = await rows();
    assert.ok(shown.every((r) => r.sample.startsWith("Latin —")));
  });

  test("the user's text shows only in families that have its letters; the others say so", async () => {
    await page.selectOption("#f-script", "all");
    await page.selectOption("#f-cat", "all");
    const all = new Map();
    for (const key of ["kn", "ta", "te", "ml", "hi", "bn", "gu", "pa", "or", "latin"]) {
      for (const f of catalogue[key]) if (!all.has(f.id)) all.set(f.id, f);
    }
    await until((n) => document.querySelectorAll("#f-list li").length === n, all.size);
    const view = () => page.$$eval("#f-list li", (ls) => ls.map((l) => ({
      id: l.dataset.id, script: l.dataset.script, missing: l.dataset.missing || "",
      sample: l.querySelector(".font-reg").hidden ? null : l.querySelector(".font-reg").textContent,
      note: l.querySelector(".font-none").hidden ? null : l.querySelector(".font-none").textContent,
      boldShown: !!l.querySelector(".font-bold") && !l.querySelector(".font-bold").hidden,
    })));
    // Kannada text: drawn by the Kannada families, refused plainly by every other one.
    const kannada = "ನಮ್ಮ ಊರು 123";
    await page.fill("#f-sample", kannada);
    let shown = await view();
    const hasKannada = (id) => all.get(id).scripts.includes("Knda");
    assert.ok(shown.some((r) => hasKannada(r.id)) && shown.some((r) => !hasKannada(r.id)));
    for (const r of shown) {
      if (hasKannada(r.id)) assert.deepEqual([r.sample, r.note, r.missing], [kannada, null, ""], r.id);
      else assert.deepEqual([r.sample, r.note, r.missing, r.boldShown],
        [null, "This font has no Kannada letters.", "Knda", false], r.id);
    }
    // The picture: the last Kannada families and the first Tamil ones.
    await page.evaluate(() => {
      const list = document.getElementById("f-list");
      const tamil = list.querySelector("li[data-script=ta]");
      list.scrollTop = tamil.offsetTop - list.offsetTop - 2 * tamil.offsetHeight;
    });
    await page.waitForTimeout(300);
    await screenshot(page, "fonts-own-text");
    // Latin text: the Indian families that also carry Latin letters draw it, the others do not.
    await page.fill("#f-sample", "Hello");
    shown = await view();
    const tamil = shown.filter((r) => r.script === "ta");
    const withLatin = tamil.filter((r) => all.get(r.id).scripts.includes("Latn"));
    assert.ok(withLatin.length > 0 && withLatin.length < tamil.length, "Tamil families with and without Latin");
    for (const r of tamil) {
      assert.equal(r.sample, withLatin.includes(r) ? "Hello" : null, r.id);
      assert.equal(r.note, withLatin.includes(r) ? null : "This font has no Latin letters.", r.id);
    }
    // Mixed text needs both scripts; the first one missing is named.
    await page.fill("#f-sample", "Hello ನಮ್ಮ");
    shown = await view();
    const knOnly = shown.find((r) => r.script === "kn" && !all.get(r.id).scripts.includes("Latn"));
    assert.equal(knOnly.note, "This font has no Latin letters.");
    assert.equal(shown.find((r) => r.id === withLatin[0].id).note, "This font has no Kannada letters.");

    // The catalogue's word is the font's. Kannada text put in a loaded face before a fallback
    // takes the fallback's width when the face lacks the letters, whichever the fallback, and one
    // width of its own when the face has them. The fallbacks are two Kannada faces of the
    // collection of different designs (the system's own fallback may be either of them).
    const lacking = all.get(tamil.find((r) => !all.get(r.id).scripts.includes("Knda")).id);
    const [refA, having, refB] = [catalogue.kn[0], catalogue.kn[1], catalogue.kn[catalogue.kn.length - 1]];
    const w = await page.evaluate(async (files) => {
      const c = document.createElement("canvas").getContext("2d");
      const width = (font) => { c.font = font; return c.measureText("ಕನ್ನಡನಮ್ಮಊರು").width; };
      for (const [name, file] of Object.entries(files)) {
        const face = new FontFace("probe-" + name, `url("/fonts/${file}")`);
        await face.load();
        document.fonts.add(face);
      }
      const m = (first, fallback) => width(`40px ${first ? `"probe-${first}", ` : ""}"probe-${fallback}"`);
      return { a: m("", "a"), b: m("", "b"), noA: m("no", "a"), noB: m("no", "b"), yesA: m("yes", "a"), yesB: m("yes", "b") };
    }, { no: lacking.reg, yes: having.reg, a: refA.reg, b: refB.reg });
    assert.notEqual(w.a, w.b, "two fallbacks of different widths");
    assert.deepEqual([w.noA, w.noB], [w.a, w.b], `${lacking.name} has no Kannada letters: the fallback draws them`);
    assert.equal(w.yesA, w.yesB, `${having.name} has Kannada letters of its own`);

    // The note follows the interface language, and an empty box brings the samples back.
    await page.fill("#f-sample", kannada);
    await page.selectOption("#uilang", "hi");
    await until(() => [...document.querySelectorAll("#f-list .font-none")].some((n) => !n.hidden &&
      n.textContent === "इस फ़ॉन्ट में कन्नड़ अक्षर नहीं हैं।"));
    await page.selectOption("#uilang", "en");
    await page.fill("#f-sample", "");
    shown = await view();
    assert.ok(shown.every((r) => r.note === null && r.sample && r.missing === ""));
  });

  test("ui-fonts.css gives the interface text in every script the collection's fonts", async () => {
    const res = await fetch(q.base + "/ui-fonts.css");
    assert.equal(res.headers.get("content-type"), "text/css; charset=utf-8");
    const css = await res.text();
    const regular = [...css.matchAll(/url\("(\/fonts\/t\d{3}-400\.woff2)"\)[^}]*unicode-range: ([^;]+);/g)]
      .map((m) => ({ path: m[1], first: m[2].split(",")[0] }));
    assert.equal(regular.length, 10, "Latin and nine Indian scripts");
    // A window of its own: the language lists in the header name every language in its own
    // script, so each script's regular face of "QOLU UI" is fetched for that text alone.
    const ctx = await browser.newContext({ viewport: { width: 1240, height: 860 } });
    await ctx.route((u) => new URL(u).hostname !== "127.0.0.1", (route) => route.abort());
    const own = await ctx.newPage();
    const fetched = new Map();
    own.on("response", (r) => fetched.set(new URL(r.url()).pathname, [r.status(), r.headers()["content-type"]]));
    await own.goto(q.launch("/"));
    await own.waitForFunction(() => document.body.dataset.ready === "1");
    assert.match(await own.evaluate(() => getComputedStyle(document.documentElement).fontFamily), /"QOLU UI"/);
    await own.waitForFunction((n) => [...document.fonts].filter((f) => f.family.replace(/"/g, "") === "QOLU UI" &&
      f.weight === "400" && f.status === "loaded").length === n, regular.length, { timeout: 10000 });
    for (const face of regular) assert.deepEqual(fetched.get(face.path), [200, "font/woff2"], face.first);
    for (const sample of ["ಕನ್ನಡ", "தமிழ்", "తెలుగు", "മലയാളം", "हिन्दी", "বাংলা", "ગુજરાતી", "ਪੰਜਾਬੀ", "ଓଡ଼ିଆ", "Latin"]) {
      assert.ok(await own.evaluate((t) => document.fonts.check('14px "QOLU UI"', t), sample), sample);
    }
    await ctx.close();
    assert.deepEqual(errors, []);
  });
});

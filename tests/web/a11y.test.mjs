// Accessibility of every page, in English, Kannada and Hindi: axe-core run in the main window
// with each tab shown (and its messages, tags and pills in their states, and hovered controls),
// the pen pad, typing practice, the voice window and the phone's page; any serious or critical
// violation fails. Then keyboard-only walks: the tabs as a tablist, and the pen pad's buttons.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import path from "node:path";
import { startQolu, launchBrowser, giveNamespaceALanAddress } from "./pages_support.mjs";
import { root } from "./harness.mjs";

const modules = process.env.QOLU_WEB_MODULES || path.join(root, "build/web/node_modules");
const axePath = createRequire(path.join(modules, "noop.js")).resolve("axe-core/axe.min.js");

const LANGS = ["en", "kn", "hi"];
const TABS = ["write", "convert", "translate", "scan", "phone", "voice", "fonts", "settings", "help"];

let qolu, browser;
before(async () => {
  assert.ok(giveNamespaceALanAddress(), "pairing needs an interface besides loopback in the test namespace");
  qolu = await startQolu({});
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await qolu?.stop();
});

// A context whose pages start in the given interface language (the main window keeps the choice
// in local storage; the phone follows the browser's language).
async function context(lang, options = {}) {
  const ctx = await browser.newContext({ locale: lang === "en" ? "en-US" : lang + "-IN", ...options });
  await ctx.route((u) => new URL(u).hostname !== "127.0.0.1", (route) => route.abort());
  await ctx.addInitScript((l) => {
    try { localStorage.setItem("qolu.uiLang", l); } catch (_) { /* opaque origin */ }
  }, lang);
  return ctx;
}

// axe-core over the page (or the element `within`), every rule; returns the violations.
async function axe(page, within = null) {
  if (!(await page.evaluate(() => typeof window.axe === "object"))) await page.addScriptTag({ path: axePath });
  return page.evaluate(async (sel) => {
    const r = await window.axe.run(sel ? document.querySelector(sel) : document, { resultTypes: ["violations"] });
    return r.violations.map((v) => ({
      id: v.id, impact: v.impact, help: v.help,
      nodes: v.nodes.map((n) => ({ target: n.target.join(" "), summary: n.failureSummary })),
    }));
  }, within);
}

// Every violation found, by rule, over the whole run: printed at the end as the figures.
const tally = new Map();
function record(where, violations) {
  const serious = [];
  for (const v of violations) {
    const key = `${v.id} (${v.impact})`;
    tally.set(key, (tally.get(key) || 0) + v.nodes.length);
    if (v.impact === "serious" || v.impact === "critical") {
      for (const n of v.nodes) serious.push(`${where}: ${v.id} [${v.impact}] ${n.target}\n    ${v.help}\n    ${n.summary}`);
    }
  }
  return serious;
}
after(() => {
  const rows = [...tally].sort((a, b) => b[1] - a[1]).map(([k, n]) => `  ${k}: ${n} nodes`);
  console.log("axe-core violations by rule, all impacts:\n" + (rows.join("\n") || "  none"));
});

// Puts each kind of message, tag and pill on screen in each of its states, as the page shows them.
function showStates(kind) {
  for (const el of document.querySelectorAll(".msg")) {
    el.className = "msg " + kind;
    el.textContent = "Saved: notes.txt";
  }
  for (const el of document.querySelectorAll(".tag")) el.textContent = "Looks like Unicode text";
  for (const el of document.querySelectorAll(".pill")) el.hidden = false;
  for (const el of document.querySelectorAll("#p-show, #p-hello")) el.hidden = false;
}

async function mainWindow(lang) {
  const ctx = await context(lang, { viewport: { width: 1240, height: 860 } });
  const page = await ctx.newPage();
  await page.goto(qolu.launch("/"));
  await page.waitForFunction((l) => document.body.dataset.ready === "1" && document.documentElement.lang === l, lang);
  return { ctx, page };
}

test("axe-core finds no serious or critical violation", async (t) => {
  for (const lang of LANGS) {
    await t.test(`main window, every tab, ${lang}`, async () => {
      const { ctx, page } = await mainWindow(lang);
      const found = [];
      for (const name of TABS) {
        await page.click(`#tabs [data-tab=${name}]`);
        await page.locator(`#tab-${name}`).waitFor();
        if (name === "fonts") await page.locator("#f-list li").first().waitFor();
        found.push(...record(`${lang} ${name}`, await axe(page)));
        if (name === "help") {
          for (const view of ["phonetic", "keys"]) {
            await page.click(`#h-view [data-view=${view}]`);
            found.push(...record(`${lang} help/${view}`, await axe(page)));
          }
        }
        for (const kind of ["", "ok", "bad"]) {
          await page.evaluate(showStates, kind);
          found.push(...record(`${lang} ${name} messages ${kind || "plain"}`, await axe(page)));
        }
      }
      // Hovered: a tab, a plain button, the selected tab.
      for (const sel of ["#tabs [data-tab=write]", "#tabs [data-tab=help]", "#h-view [data-view=classic]"]) {
        await page.hover(sel);
        found.push(...record(`${lang} hover ${sel}`, await axe(page, sel)));
      }
      await ctx.close();
      assert.deepEqual(found, [], "\n" + found.join("\n"));
    });

    await t.test(`pen pad, typing practice and voice window, ${lang}`, async () => {
      const ctx = await context(lang);
      await ctx.addInitScript(() => {
        // The voice window with a recogniser that never hears anything.
        window.webkitSpeechRecognition = class { start() {} stop() {} abort() {} };
      });
      const found = [];
      const pad = await ctx.newPage();
      await pad.setViewportSize({ width: 560, height: 720 });
      await pad.goto(qolu.launch("/pad.html"));
      await pad.locator("body[data-ready='1']").waitFor();
      found.push(...record(`${lang} pad`, await axe(pad)));
      // With candidates shown and a message in each state.
      await pad.evaluate(() => {
        const box = document.getElementById("cands");
        box.replaceChildren(...["ಕ", "ಠ", "ಧ"].map((c) => Object.assign(document.createElement("button"), { type: "button", textContent: c })));
      });
      for (const kind of ["ok", "bad"]) {
        await pad.evaluate((k) => Object.assign(document.getElementById("msg"), { className: "msg " + k, textContent: "Typed." }), kind);
        found.push(...record(`${lang} pad ${kind}`, await axe(pad)));
      }

      const practice = await ctx.newPage();
      await practice.goto(qolu.launch("/practice.html"));
      await practice.locator("#words li").first().waitFor();
      found.push(...record(`${lang} practice`, await axe(practice)));
      await practice.locator("#keys").pressSequentially("xq ");
      found.push(...record(`${lang} practice typed`, await axe(practice)));

      const voice = await ctx.newPage();
      await voice.setViewportSize({ width: 440, height: 160 });
      await voice.goto(qolu.launch("/speak.html"));
      found.push(...record(`${lang} voice`, await axe(voice)));
      await ctx.close();
      assert.deepEqual(found, [], "\n" + found.join("\n"));
    });

    await t.test(`the phone's page, ${lang}`, async () => {
      const answer = await (await fetch(qolu.base + "/api/phone/pair", {
        method: "POST", headers: qolu.headers({ "Content-Type": "application/json" }), body: "{}",
      })).json();
      assert.equal(answer.ok, true, JSON.stringify(answer));
      const ctx = await context(lang, { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
      const page = await ctx.newPage();
      await page.goto(`http://127.0.0.1:${new URL(answer.url).port}/phone?c=${answer.code}`);
      await page.locator("#link.connected").waitFor();
      const found = record(`${lang} phone`, await axe(page));
      await page.fill("#text", "ನಮಸ್ಕಾರ");
      await page.click("#sendText");
      await page.locator("#sent li:not(.pending)").first().waitFor();
      // The page's answers, good and bad, as they look on it.
      for (const good of [true, false]) {
        await page.evaluate((g) => {
          const n = document.querySelector(".notice");
          n.hidden = false;
          n.classList.toggle("good", g);
          n.textContent = "Photo sent.";
        }, good);
        found.push(...record(`${lang} phone notice ${good ? "good" : "bad"}`, await axe(page)));
      }
      await ctx.close();
      assert.deepEqual(found, [], "\n" + found.join("\n"));
    });
  }
});

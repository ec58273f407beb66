// Accessibility of every page, in English, Kannada and Hindi: axe-core run in the main window
// with each tab shown (and its messages, tags and pills in their states, and hovered controls),
// the pen pad, typing practice, the voice window and the phone's page; any serious or critical
// violation fails. Then keyboard-only walks: the tabs as a tablist, and the pen pad's buttons.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { startQolu, launchBrowser, giveNamespaceALanAddress } from "./pages_support.mjs";
import { root } from "./harness.mjs";

const modules = process.env.QOLU_WEB_MODULES || path.join(root, "build/web/node_modules");
const axePath = createRequire(path.join(modules, "noop.js")).resolve("axe-core/axe.min.js");

const here = path.dirname(new URL(import.meta.url).pathname);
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

// axe-core over the page (or the element `within`), every rule or only those in `rules`;
// returns the violations.
async function axe(page, within = null, rules = null) {
  if (!(await page.evaluate(() => typeof window.axe === "object"))) await page.addScriptTag({ path: axePath });
  return page.evaluate(async ([sel, only]) => {
    const options = { resultTypes: ["violations"], ...(only ? { runOnly: { type: "rule", values: only } } : {}) };
    const r = await window.axe.run(sel ? document.querySelector(sel) : document, options);
    return r.violations.map((v) => ({
      id: v.id, impact: v.impact, help: v.help,
      nodes: v.nodes.map((n) => ({ target: n.target.join(" "), summary: n.failureSummary })),
    }));
  }, [within, rules]);
}
// What changes with a message's or a control's state is its colours.
const COLOURS = ["color-contrast"];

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

// What axe-core leaves out: disabled controls have no contrast rule there, but their labels
// must still be read. Text colour over the first opaque background behind it, through the
// opacity of the element and its ancestors; 4.5:1, or 3:1 for large text.
function disabledContrast() {
  const rgba = (c) => { const m = c.match(/[\d.]+/g).map(Number); return { r: m[0], g: m[1], b: m[2], a: m.length > 3 ? m[3] : 1 }; };
  const lum = ({ r, g, b }) => {
    const f = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
    return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
  };
  const bad = [];
  const shown = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== "hidden";
  for (const el of document.querySelectorAll("button:disabled, select:disabled, textarea:disabled, input:disabled, label.disabled, .disabled button, .disabled textarea")) {
    if (!shown(el) || !(el.value || el.textContent).trim()) continue;
    let bg = null, alpha = 1;
    for (let a = el; a; a = a.parentElement) {
      const cs = getComputedStyle(a);
      alpha *= Number(cs.opacity);
      if (!bg && rgba(cs.backgroundColor).a === 1) bg = rgba(cs.backgroundColor);
    }
    bg = bg || { r: 255, g: 255, b: 255 };
    const fg = rgba(getComputedStyle(el).color);
    const k = fg.a * alpha;
    const seen = { r: fg.r * k + bg.r * (1 - k), g: fg.g * k + bg.g * (1 - k), b: fg.b * k + bg.b * (1 - k) };
    const [hi, lo] = [lum(seen), lum(bg)].sort((x, y) => y - x);
    const ratio = (hi + 0.05) / (lo + 0.05);
    const size = parseFloat(getComputedStyle(el).fontSize), weight = Number(getComputedStyle(el).fontWeight);
    const need = size >= 24 || (size >= 18.66 && weight >= 700) ? 3 : 4.5;
    if (ratio < need) bad.push(`${el.id ? "#" + el.id : el.tagName.toLowerCase()} disabled: ${ratio.toFixed(2)}:1 < ${need}:1`);
  }
  return bad;
}

// Walks the page with Tab from the top until the focus comes round again; every stop must show
// a focus ring (an outline or a box shadow). Returns the stops and those without one.
async function tabWalk(page, limit = 80) {
  await page.evaluate(() => document.activeElement?.blur());
  const stops = [], bare = [];
  for (let i = 0; i < limit; i++) {
    await page.keyboard.press("Tab");
    const at = await page.evaluate(() => {
      const el = document.activeElement;
      if (!el || el === document.body) return null;
      if (!el.dataset.walk) el.dataset.walk = String(Math.random());
      const cs = getComputedStyle(el);
      const ring = (cs.outlineStyle !== "none" && parseFloat(cs.outlineWidth) > 0) || cs.boxShadow !== "none";
      return { key: el.dataset.walk, name: el.id ? "#" + el.id : el.tagName.toLowerCase() + ":" + (el.textContent || "").trim().slice(0, 12), ring };
    });
    if (!at) continue;
    if (stops.some((s) => s.key === at.key)) break;
    stops.push(at);
    if (!at.ring) bare.push(at.name);
  }
  return { stops: stops.map((s) => s.name), bare };
}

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
          found.push(...record(`${lang} ${name} messages ${kind || "plain"}`, await axe(page, null, COLOURS)));
        }
      }
      // Hovered: a tab, a plain button, the selected tab.
      for (const sel of ["#tabs [data-tab=write]", "#tabs [data-tab=help]", "#h-view [data-view=classic]"]) {
        await page.hover(sel);
        found.push(...record(`${lang} hover ${sel}`, await axe(page, sel, COLOURS)));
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
        found.push(...record(`${lang} pad ${kind}`, await axe(pad, null, COLOURS)));
      }

      const practice = await ctx.newPage();
      await practice.goto(qolu.launch("/practice.html"));
      await practice.locator("#words li").first().waitFor();
      found.push(...record(`${lang} practice`, await axe(practice)));
      await practice.locator("#keys").pressSequentially("xq ");
      found.push(...record(`${lang} practice typed`, await axe(practice)));
      // A word typed right, and the result line in each of its states.
      await practice.evaluate(() => {
        document.querySelector("#words li:not(.wrong)").classList.add("right");
        Object.assign(document.getElementById("result"), { textContent: "ಕನ್ನಡ" });
      });
      for (const kind of ["on-track", "match", "off"]) {
        await practice.evaluate((k) => { document.getElementById("result").className = "result " + k; }, kind);
        found.push(...record(`${lang} practice ${kind}`, await axe(practice, null, COLOURS)));
      }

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
        found.push(...record(`${lang} phone notice ${good ? "good" : "bad"}`, await axe(page, null, COLOURS)));
      }
      await ctx.close();
      assert.deepEqual(found, [], "\n" + found.join("\n"));
    });
  }
});

test("disabled controls stay legible and every stop of the Tab key shows a focus ring", async (t) => {
  const ctx = await context("en");
  const open = async (p, size, ready) => {
    const page = await ctx.newPage();
    await page.setViewportSize(size);
    await page.goto(qolu.launch(p));
    await page.locator(ready).first().waitFor();
    return page;
  };
  const main = await open("/", { width: 1240, height: 860 }, "body[data-ready='1']");
  const pages = [
    ["main window", main],
    ["pen pad", await open("/pad.html", { width: 560, height: 720 }, "body[data-ready='1']")],
    ["typing practice", await open("/practice.html", { width: 1240, height: 860 }, "#words li")],
  ];
  const answer = await (await fetch(qolu.base + "/api/phone/pair", {
    method: "POST", headers: qolu.headers({ "Content-Type": "application/json" }), body: "{}",
  })).json();
  const phone = await ctx.newPage();
  await phone.setViewportSize({ width: 390, height: 844 });
  await phone.goto(`http://127.0.0.1:${new URL(answer.url).port}/phone?c=${answer.code}`);
  await phone.locator("#link.connected").waitFor();
  await phone.fill("#text", "ನಮಸ್ಕಾರ");
  pages.push(["phone", phone]);
  await t.test("disabled controls: 4.5:1 (3:1 for large text)", async () => {
    const found = [];
    let disabled = 0;
    for (const [name, page] of pages) {
      disabled += await page.evaluate(() => document.querySelectorAll(":disabled").length);
      for (const tab of name === "main window" ? TABS : [null]) {
        if (tab) await page.click(`#tabs [data-tab=${tab}]`);
        found.push(...(await page.evaluate(disabledContrast)).map((b) => `${name} ${tab || ""}: ${b}`));
      }
    }
    assert.ok(disabled > 0, "some control is disabled on these pages");
    assert.deepEqual(found, []);
  });
  await t.test("focus rings", async () => {
    const found = [];
    for (const [name, page] of pages) {
      for (const tab of name === "main window" ? TABS : [null]) {
        if (tab) await page.click(`#tabs [data-tab=${tab}]`);
        const { stops, bare } = await tabWalk(page);
        assert.ok(stops.length >= 3, `${name} ${tab || ""}: the Tab key stops at ${stops.join(" ")}`);
        found.push(...bare.map((b) => `${name} ${tab || ""}: ${b}`));
      }
    }
    assert.deepEqual(found, []);
  });
  await ctx.close();
});

test("the tabs with the keyboard alone", async () => {
  const { ctx, page } = await mainWindow("en");
  const state = () => page.evaluate(() => {
    const tabs = [...document.querySelectorAll("#tabs [role=tab]")];
    const on = tabs.filter((b) => b.getAttribute("aria-selected") === "true");
    const panels = [...document.querySelectorAll("[role=tabpanel]")].filter((p) => !p.hidden);
    return {
      focused: document.activeElement.dataset.tab || null,
      selected: on.map((b) => b.dataset.tab),
      stops: tabs.filter((b) => b.tabIndex === 0).map((b) => b.dataset.tab),
      shown: panels.map((p) => p.id),
      controls: on.map((b) => b.getAttribute("aria-controls")),
      labelledBy: panels.map((p) => p.getAttribute("aria-labelledby") === on[0]?.id),
      onlyTabs: [...document.getElementById("tabs").children].every((c) => c.getAttribute("role") === "tab"),
    };
  });
  // Tab from the top of the page reaches the tablist once, at the selected tab.
  await page.evaluate(() => document.activeElement.blur());
  for (let i = 0; i < 10 && !(await state()).focused; i++) await page.keyboard.press("Tab");
  assert.deepEqual(await state(), {
    focused: "write", selected: ["write"], stops: ["write"], shown: ["tab-write"], controls: ["tab-write"],
    labelledBy: [true], onlyTabs: true,
  });
  for (const [key, to] of [["ArrowDown", "convert"], ["ArrowRight", "translate"], ["ArrowUp", "convert"],
    ["ArrowLeft", "write"], ["ArrowUp", "help"], ["ArrowDown", "write"], ["End", "help"], ["Home", "write"],
    ["End", "help"], ["ArrowLeft", "settings"]]) {
    await page.keyboard.press(key);
    assert.deepEqual(await state(), {
      focused: to, selected: [to], stops: [to], shown: ["tab-" + to], controls: ["tab-" + to],
      labelledBy: [true], onlyTabs: true,
    }, `${key} → ${to}`);
  }
  // Tab goes on into the shown panel, and Shift+Tab comes back to the selected tab.
  await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => document.activeElement.closest("[role=tabpanel]")?.id), "tab-settings");
  await page.keyboard.press("Shift+Tab");
  assert.equal((await state()).focused, "settings");
  // Letters and other keys leave the selection alone.
  await page.keyboard.press("a");
  assert.deepEqual((await state()).selected, ["settings"]);
  await ctx.close();
});

test("the pen pad with the keyboard: its candidates and buttons are Tab stops, Enter and Space pick", async () => {
  const letters = JSON.parse(fs.readFileSync(path.join(here, "pad-strokes.json"), "utf8")).letters;
  const strokes = letters.find((l) => l.text === "ನ").strokes;
  const ctx = await context("en", { viewport: { width: 560, height: 720 } });
  const page = await ctx.newPage();
  await page.goto(qolu.launch("/pad.html?lang=kn"));
  await page.locator("body[data-ready='1']").waitFor();
  const draw = async () => {
    const box = await page.locator("#pad").boundingBox();
    const pts = strokes.flat();
    const minX = Math.min(...pts.map((p) => p[0])), maxX = Math.max(...pts.map((p) => p[0]));
    const minY = Math.min(...pts.map((p) => p[1])), maxY = Math.max(...pts.map((p) => p[1]));
    const k = (0.7 * Math.min(box.width, box.height)) / Math.max(maxX - minX, maxY - minY);
    const ox = box.x + box.width / 2 - ((minX + maxX) / 2) * k, oy = box.y + box.height / 2 - ((minY + maxY) / 2) * k;
    for (const s of strokes) {
      await page.mouse.move(ox + s[0][0] * k, oy + s[0][1] * k);
      await page.mouse.down();
      for (const [x, y] of s.slice(1)) await page.mouse.move(ox + x * k, oy + y * k);
      await page.mouse.up();
    }
    await page.locator("#cands button").first().waitFor();
  };
  let line = "";
  for (const key of ["Enter", " "]) {
    await draw();
    const shown = await page.locator("#cands button").allTextContents();
    const { stops } = await tabWalk(page);
    for (const id of ["#undo", "#clear", "#text", "#space", "#back", "#type", "#copy"]) assert.ok(stops.includes(id), `${id} in ${stops.join(" ")}`);
    const cands = stops.filter((s) => s.startsWith("button:"));
    assert.deepEqual(cands, shown.map((c) => "button:" + c), "every candidate is a Tab stop, in order");
    // Tab to the second candidate and pick it from the keyboard.
    await page.evaluate(() => document.activeElement.blur());
    let at = "";
    for (let i = 0; i < 20 && at !== shown[1]; i++) {
      await page.keyboard.press("Tab");
      at = await page.evaluate(() => (document.activeElement.closest("#cands") ? document.activeElement.textContent : ""));
    }
    assert.equal(at, shown[1]);
    await page.keyboard.press(key);
    line += shown[1];
    assert.equal(await page.locator("#text").inputValue(), line, `${JSON.stringify(key)} picks the focused candidate`);
    assert.equal(await page.locator("#cands button").count(), 0);
    assert.equal(await page.evaluate(() => document.activeElement.id), "text", "the focus goes to the text line");
  }
  await ctx.close();
});

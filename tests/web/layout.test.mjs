// Layouts at the window sizes the program opens — the main window 1240×860 (and typing practice
// in it), the pen pad 560×720, the voice window 420×300, the phone's page 390×844 — each at 100 %
// and at 200 % zoom (half the CSS size at two device pixels per CSS pixel), in English and in
// Malayalam, whose labels run long. For every visible button and label: nothing is clipped
// (scrollWidth ≤ clientWidth + 1) and a button's label stays on one line. The text boxes that
// stand side by side start level. The small windows never scroll sideways; the main window keeps
// its 900 px minimum and scrolls below it.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { startQolu, launchBrowser, giveNamespaceALanAddress, screenshotDir } from "./pages_support.mjs";

let q, browser, phoneUrl;
before(async () => {
  assert.ok(giveNamespaceALanAddress(), "the phone's page needs a pairing, which needs a LAN interface");
  q = await startQolu();
  browser = await launchBrowser();
  const r = await fetch(q.base + "/api/phone/pair", {
    method: "POST", headers: q.headers({ "Content-Type": "application/json" }), body: "{}",
  });
  const answer = await r.json();
  assert.equal(answer.ok, true, JSON.stringify(answer));
  phoneUrl = `http://127.0.0.1:${new URL(answer.url).port}/phone?c=${answer.code}`;
});
after(async () => {
  await browser?.close();
  await q?.stop();
});

// Every visible button and label that clips its content or breaks a button's label over lines.
function faults() {
  const found = [];
  const name = (el) => el.tagName.toLowerCase() + (el.id ? "#" + el.id : "") +
    (el.dataset.tab ? `[data-tab=${el.dataset.tab}]` : "") + ` "${el.textContent.trim().slice(0, 40)}"`;
  for (const el of document.querySelectorAll("button, label, .button-like, .tag, .pill, [role=tab], a")) {
    if (!el.checkVisibility() || el.getClientRects().length === 0) continue;
    const style = getComputedStyle(el);
    // An inline box is as wide as its text: it cannot clip.
    if (style.display !== "inline" && el.scrollWidth > el.clientWidth + 1) {
      found.push(`${name(el)} clipped: ${el.scrollWidth} > ${el.clientWidth}`);
    }
    if (el.tagName === "BUTTON" && el.scrollHeight > el.clientHeight + 1) {
      found.push(`${name(el)} cut off below: ${el.scrollHeight} > ${el.clientHeight}`);
    }
    if (el.tagName === "BUTTON" && el.textContent.trim()) {
      const range = document.createRange();
      range.selectNodeContents(el);
      const tops = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
      const lineHeight = parseFloat(style.lineHeight) || parseFloat(style.fontSize) * 1.5;
      const span = range.getBoundingClientRect().height;
      if (tops.size > 1 && span > lineHeight * 1.5) found.push(`${name(el)} wraps over ${tops.size} lines`);
    }
  }
  return found;
}

// How far the page is wider than its window (0: it fits, no sideways scrolling).
const overflow = (page) => page.evaluate(() => Math.max(0, document.documentElement.scrollWidth - document.documentElement.clientWidth));

const topOf = (page, sel) => page.evaluate((s) => document.querySelector(s).getBoundingClientRect().top, sel);

// A window of the size given, at the zoom given, with the interface language chosen.
async function windowOf({ width, height }, zoom, lang, { mobile = false, init } = {}) {
  const ctx = await browser.newContext({
    viewport: { width: Math.round(width / zoom), height: Math.round(height / zoom) },
    deviceScaleFactor: (mobile ? 2 : 1) * zoom, isMobile: mobile, hasTouch: mobile,
  });
  await ctx.route((u) => new URL(u).hostname !== "127.0.0.1", (route) => route.abort());
  await ctx.addInitScript((l) => localStorage.setItem("qolu.uiLang", l), lang);
  if (init) await ctx.addInitScript(init);
  return { ctx, page: await ctx.newPage() };
}

const MAIN = { width: 1240, height: 860 };
const TABS = ["write", "convert", "translate", "scan", "phone", "voice", "fonts", "settings", "help"];

for (const lang of ["en", "ml"]) {
  for (const zoom of [1, 2]) {
    const at = `${lang}, ${zoom * 100} %`;

    test(`main window, every tab (${at})`, async () => {
      const { ctx, page } = await windowOf(MAIN, zoom, lang);
      await page.goto(q.launch("/"));
      await page.waitForFunction(() => document.body.dataset.ready === "1");
      const seen = [];
      for (const tab of TABS) {
        await page.click(`#tabs [data-tab=${tab}]`);
        if (tab === "convert") {
          // With legacy output and its hint beside it.
          await page.fill("#c-in", "ಕನ್ನಡ");
          await page.waitForFunction(() => !document.getElementById("c-hint").hidden);
          assert.equal(await topOf(page, "#c-in"), await topOf(page, "#c-out"));
        }
        if (tab === "translate") {
          // The result box starts level with the text box, detected language or not.
          assert.ok(Math.abs((await topOf(page, "#t-in")) - (await topOf(page, "#t-out"))) <= 2, "Translate boxes level");
          await page.evaluate(() => { document.getElementById("t-detected").textContent = "Detected: Kannada"; });
          assert.ok(Math.abs((await topOf(page, "#t-in")) - (await topOf(page, "#t-out"))) <= 2, "level with a detected language");
        }
        for (const f of await page.evaluate(faults)) seen.push(`${tab}: ${f}`);
      }
      assert.deepEqual(seen, []);
      await ctx.close();
    });

    test(`typing practice (${at})`, async () => {
      const { ctx, page } = await windowOf(MAIN, zoom, lang);
      await page.goto(q.launch("/practice.html"));
      await page.waitForLoadState("networkidle");
      assert.deepEqual(await page.evaluate(faults), []);
      assert.equal(await overflow(page), 0, "no sideways scrolling");
      await ctx.close();
    });

    test(`pen pad with a message beside its buttons (${at})`, async () => {
      const { ctx, page } = await windowOf({ width: 560, height: 720 }, zoom, lang);
      await page.goto(q.launch("/pad.html"));
      await page.fill("#text", "ಕ");
      await page.click("#type");
      await page.waitForFunction(() => document.getElementById("msg").textContent !== "");
      assert.deepEqual(await page.evaluate(faults), []);
      assert.equal(await overflow(page), 0, "no sideways scrolling");
      if (lang === "en") await page.screenshot({ path: join(screenshotDir, `pad-${zoom * 100}.png`) });
      await ctx.close();
    });

    test(`voice window after a failure (${at})`, async () => {
      const { ctx, page } = await windowOf({ width: 420, height: 300 }, zoom, lang, {
        init: () => { delete window.SpeechRecognition; delete window.webkitSpeechRecognition; },
      });
      await page.goto(q.launch("/app-icon.png"));
      await page.goto(q.base + "/speak.html?os=linux");
      await page.waitForFunction(() => !document.getElementById("acts").hidden);
      assert.deepEqual(await page.evaluate(faults), []);
      assert.equal(await overflow(page), 0, "no sideways scrolling");
      // The buttons can be reached: in the window, or scrolled into it.
      const bottom = await page.evaluate(() => {
        const close = document.getElementById("close");
        close.scrollIntoView({ block: "nearest" });
        return close.getBoundingClientRect().bottom;
      });
      assert.ok(bottom <= 300 / zoom, `the buttons end at ${bottom}`);
      await ctx.close();
    });

    test(`the phone's page (${at})`, async () => {
      const { ctx, page } = await windowOf({ width: 390, height: 844 }, zoom, lang, { mobile: true });
      await page.goto(phoneUrl);
      await page.locator("#sendText").waitFor();
      assert.deepEqual(await page.evaluate(faults), []);
      assert.equal(await overflow(page), 0, "no sideways scrolling");
      await ctx.close();
    });
  }
}

// The pen pad: letters drawn with real mouse moves (drawings of held-out fonts, pad-strokes.json)
// are read by hw.js against the embedded templates, picked into the text line and sent to
// /api/voice/text; Undo and Clear; the script follows the typing language; and, in node, every
// script's templates as the server delivers them read back as their own letters.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { startQolu, launchBrowser, screenshotDir } from "./pages_support.mjs";

const here = new URL(".", import.meta.url).pathname;
const require = createRequire(import.meta.url);
const hw = require(join(here, "../../assets/web/hw.js"));
const fixture = JSON.parse(fs.readFileSync(join(here, "pad-strokes.json"), "utf8")).letters;
const drawingOf = (text) => fixture.find((l) => l.text === text);

let qolu, browser;
before(async () => {
  qolu = await startQolu({});
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await qolu?.stop();
});

const post = async (path, body) =>
  (await fetch(qolu.base + path, {
    method: "POST",
    headers: qolu.headers({ "Content-Type": "application/json" }),
    body: JSON.stringify(body),
  })).json();

async function openPad(query = "", { permissions = [] } = {}) {
  const ctx = await browser.newContext({ viewport: { width: 560, height: 760 }, permissions });
  const page = await ctx.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(qolu.launch("/pad.html" + query));
  await page.locator("body[data-ready='1']").waitFor();
  return { ctx, page, errors };
}

// Draws the strokes with the mouse, fitted into the middle of the canvas.
async function draw(page, strokes) {
  const box = await page.locator("#pad").boundingBox();
  const pts = strokes.flat();
  const minX = Math.min(...pts.map((p) => p[0])), maxX = Math.max(...pts.map((p) => p[0]));
  const minY = Math.min(...pts.map((p) => p[1])), maxY = Math.max(...pts.map((p) => p[1]));
  const k = (0.7 * Math.min(box.width, box.height)) / Math.max(maxX - minX, maxY - minY);
  const ox = box.x + box.width / 2 - ((minX + maxX) / 2) * k;
  const oy = box.y + box.height / 2 - ((minY + maxY) / 2) * k;
  for (const s of strokes) {
    await page.mouse.move(ox + s[0][0] * k, oy + s[0][1] * k);
    await page.mouse.down();
    for (const [x, y] of s.slice(1)) await page.mouse.move(ox + x * k, oy + y * k);
    await page.mouse.up();
  }
}

// The candidates once the pause after the last stroke has passed and they changed from before.
async function candidatesAfter(page, before = null) {
  await page.waitForFunction((old) => {
    const now = [...document.querySelectorAll("#cands button")].map((b) => b.textContent).join("|");
    return now && now !== old;
  }, before === null ? "" : before.join("|"));
  return page.locator("#cands button").allTextContents();
}

const inkPixels = (page) => page.evaluate(() => {
  const c = document.getElementById("pad");
  const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
  let n = 0;
  for (let i = 0; i < d.length; i += 4) if (d[i + 3] > 200 && d[i] < 80) n++;
  return n;
});

test("a letter drawn with the mouse is read, picked and sent", async (t) => {
  const { ctx, page, errors } = await openPad("?lang=kn", { permissions: ["clipboard-read", "clipboard-write"] });
  assert.equal(await page.title(), "QOLU pen");
  assert.equal(await page.locator("#script").inputValue(), "kn");

  await t.test("the right letter is among the first five, and a click puts it into the line", async () => {
    for (const [text, line] of [["ನ", "ನ"], ["ಕ್ಷ", "ನಕ್ಷ"]]) {
      await draw(page, drawingOf(text).strokes);
      const shown = await candidatesAfter(page);
      assert.ok(shown.slice(0, 5).includes(text), `${text} not in ${shown.join(" ")}`);
      if (line !== text) await page.screenshot({ path: join(screenshotDir, "pad.png") });
      await page.locator("#cands button", { hasText: new RegExp("^" + text + "$") }).click();
      assert.equal(await page.locator("#text").inputValue(), line);
      assert.equal(await page.locator("#cands button").count(), 0);
      assert.equal(await inkPixels(page), 0);
    }
    const ms = await page.locator("#pad").getAttribute("data-read-ms");
    console.log(`# reading one Kannada letter in the page: ${ms} ms`);
  });

  await t.test("Undo takes back the last stroke and reads again; Clear empties the pad", async () => {
    await draw(page, drawingOf("ನ").strokes);
    const first = await candidatesAfter(page);
    const ink = await inkPixels(page);
    assert.ok(ink > 0);
    await draw(page, [[[0, 0], [60, 70], [120, 140]]]);   // a stray stroke across the letter
    const spoilt = await candidatesAfter(page, first);
    assert.ok(await inkPixels(page) > ink);
    await page.locator("#undo").click();
    assert.deepEqual(await candidatesAfter(page, spoilt), first);
    assert.equal(await inkPixels(page), ink);
    await page.locator("#clear").click();
    assert.equal(await page.locator("#cands button").count(), 0);
    assert.equal(await inkPixels(page), 0);
    assert.equal(await page.locator("#hint").isVisible(), true);
    assert.equal(await page.locator("#text").inputValue(), "ನಕ್ಷ");   // the line is kept
  });

  await t.test("the line goes to /api/voice/text; here nothing is typed and the page says so", async () => {
    const sent = page.waitForRequest((r) => r.url().endsWith("/api/voice/text"));
    const answered = page.waitForResponse((r) => r.url().endsWith("/api/voice/text"));
    await page.locator("#type").click();
    assert.deepEqual((await sent).postDataJSON(), { text: "ನಕ್ಷ" });
    assert.deepEqual(await (await answered).json(), { typed: false });
    await page.locator("#msg.bad").waitFor();
    assert.match(await page.locator("#msg").textContent(), /^Not typed/);
    assert.equal(await page.locator("#text").inputValue(), "ನಕ್ಷ");
    await page.locator("#copy").click();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "ನಕ್ಷ");
  });
  assert.deepEqual(errors, []);
  await ctx.close();
});

test("the script follows the typing language; the Write tab opens the pad", async (t) => {
  await t.test("without a lang the pad takes the language of the typing state", async () => {
    await post("/api/keys", { lang: "hi" });
    const { ctx, page } = await openPad();
    assert.equal(await page.locator("#script").inputValue(), "dev");
    // Until a script is picked on the pad, it follows changes of the typing language.
    await post("/api/keys", { lang: "bn" });
    await page.waitForFunction(() => document.getElementById("script").value === "bn");
    await post("/api/keys", { lang: "mr" });
    await page.waitForFunction(() => document.getElementById("script").value === "dev");
    await draw(page, drawingOf("अ").strokes);
    const shown = await candidatesAfter(page);
    assert.ok(shown.slice(0, 5).includes("अ"), shown.join(" "));
    // Another script reads the same drawing again, with its own letters.
    await page.locator("#script").selectOption("kn");
    const kn = await candidatesAfter(page, shown);
    assert.ok(kn.every((c) => /^[\u0C80-\u0CFF]+$/.test(c)), kn.join(" "));
    await ctx.close();
  });

  await t.test("the Write tab's button opens the pad in the typing language", async () => {
    await post("/api/keys", { lang: "ta" });
    const ctx = await browser.newContext({ viewport: { width: 1240, height: 860 } });
    const main = await ctx.newPage();
    await main.goto(qolu.launch("/"));
    await main.locator("body[data-ready='1']").waitFor();
    const [pad] = await Promise.all([ctx.waitForEvent("page"), main.locator("#w-pen").click()]);
    await pad.locator("body[data-ready='1']").waitFor();
    assert.equal(await pad.title(), "QOLU pen");
    assert.equal(await pad.locator("#script").inputValue(), "ta");
    await ctx.close();
  });
});

test("every script's delivered templates read back as their own letters", async () => {
  const index = await (await fetch(qolu.base + "/hw.json")).json();
  const bin = new Uint8Array(await (await fetch(qolu.base + "/hw.bin")).arrayBuffer());
  const model = hw.load(index, bin);
  const keys = Object.keys(model.scripts);
  assert.deepEqual(keys.sort(), ["bn", "dev", "gu", "kn", "ml", "or", "pa", "ta", "te"]);
  assert.equal(model.forLang("mr"), "dev");
  for (const key of keys) {
    const s = model.scripts[key];
    assert.equal(index.scripts[key].groups.reduce((a, b) => a + b, 0), s.labels.length, key);
    assert.ok(s.templates >= s.labels.length * 0.9, `${key}: ${s.templates} templates`);
    let misses = 0, tried = 0;
    // A clean template drawn at another size and place, strokes in the other order and the
    // other way round, is its own letter (order, direction and size must not matter).
    for (let i = 0; i < s.templates; i += 23) {
      const { text, strokes } = s.template(i);
      const moved = strokes.map((l) => l.map(([x, y]) => [300 + 1.7 * x, 40 + 1.7 * y]).reverse()).reverse();
      tried++;
      if (!s.recognise(moved, 5).some((c) => c.text === text)) misses++;
    }
    assert.equal(misses, 0, `${key}: ${misses} of ${tried} clean templates not in the top five`);
  }
  // Data that the index does not cover is refused, not misread.
  assert.throws(() => hw.load(index, bin.subarray(0, bin.length - 1)), /shorter/);
});

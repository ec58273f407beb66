// The typing practice page: words come from the language's lists on the local server, each word
// is typed through /api/compile with the program's engine, and speed and accuracy follow.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { startQolu, launchBrowser, screenshotDir } from "./pages_support.mjs";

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
const compile = async (keys, lang) => (await post("/api/compile", { keys, lang })).text;

async function openPractice(query = "", { words } = {}) {
  const ctx = await browser.newContext({ viewport: { width: 1000, height: 700 } });
  if (words) {
    // A known list in place of the common words, so that the test knows each word's keys.
    await ctx.route("**/common/*.txt", (route) =>
      route.fulfill({ status: 200, contentType: "text/plain; charset=utf-8", body: words.join(" ") + "\n" }),
    );
  }
  const page = await ctx.newPage();
  const compiles = [];
  page.on("request", (r) => {
    if (r.url().endsWith("/api/compile")) compiles.push(r.postDataJSON());
  });
  await page.goto(qolu.launch("/practice.html" + query));
  await page.locator("#words li").first().waitFor();
  return { ctx, page, compiles };
}

const shown = (page) => page.locator("#words li > span:first-child").allTextContents();
const stat = (page, id) => page.locator("#" + id).textContent();

test("the words of a round come from the language's list", async (t) => {
  await t.test("common words", async () => {
    const { ctx, page } = await openPractice("?lang=kn");
    const list = new Set((await (await fetch(qolu.base + "/common/kn.txt")).text()).split(/\s+/));
    const words = await shown(page);
    assert.equal(words.length, 12);
    for (const w of words) assert.ok(list.has(w), w);
    assert.equal(await page.locator("#words li.current").count(), 1);
    await page.screenshot({ path: join(screenshotDir, "practice-start.png") });
    await ctx.close();
  });

  await t.test("dictionary words, and a fixed-engine language has no method to choose", async () => {
    const { ctx, page } = await openPractice("?lang=ru");
    assert.equal(await page.locator("#source").inputValue(), "dict");
    assert.equal(await page.locator("#engine").isDisabled(), true);
    const list = new Set((await (await fetch(qolu.base + "/dict/ru.txt")).text()).split("\n"));
    for (const w of await shown(page)) assert.ok(list.has(w), w);
    await ctx.close();
  });

  await t.test("Urdu, which has no list on the server, gets the page's own words", async () => {
    const { ctx, page } = await openPractice("?lang=ur");
    const words = await shown(page);
    assert.equal(words.length, 12);
    for (const w of words) assert.match(w, /^[\u0600-\u06ff]+$/u);
    await ctx.close();
  });
});

test("typing a round", async (t) => {
  // Each word is what the engine makes of its keys, so the right keys are known.
  await post("/api/keys", { engine: "classic" });
  const keys = ["kannaDa", "mane", "naanu"];
  const words = await Promise.all(keys.map((k) => compile(k, "kn")));
  const { ctx, page, compiles } = await openPractice("?lang=kn", { words });
  const order = await shown(page);
  assert.deepEqual([...order].sort(), [...words].sort());
  const keysOf = (w) => keys[words.indexOf(w)];

  await t.test("the word in progress is shown as the engine writes it", async () => {
    await page.locator("#keys").pressSequentially(keysOf(order[0]));
    await page.locator("#result", { hasText: order[0] }).waitFor();
    assert.deepEqual(compiles.at(-1), { keys: keysOf(order[0]), lang: "kn" });
    assert.equal(await stat(page, "speed"), "—");
  });

  await t.test("a right word counts; speed and accuracy appear", async () => {
    await page.keyboard.press("Space");
    await page.locator("#words li.right").waitFor();
    assert.equal(await stat(page, "count"), "1 / 3");
    assert.equal(await stat(page, "accuracy"), "100%");
    assert.match(await stat(page, "speed"), /^\d+$/);
  });

  await t.test("a wrong word counts against accuracy and shows what came out", async () => {
    await page.locator("#keys").pressSequentially("xyz");
    await page.keyboard.press("Space");
    await page.locator("#words li.wrong").waitFor();
    assert.equal(await stat(page, "accuracy"), "50%");
    assert.equal(await page.locator("#words li.wrong .typed").textContent(), await compile("xyz", "kn"));
    await page.screenshot({ path: join(screenshotDir, "practice-typing.png") });
  });

  await t.test("the last word ends the round, and Enter starts the next one", async () => {
    await page.locator("#keys").pressSequentially(keysOf(order[2]));
    await page.keyboard.press("Enter");
    await page.locator("#done").waitFor();
    assert.equal(await stat(page, "count"), "3 / 3");
    assert.equal(await stat(page, "accuracy"), "67%");
    const clock = await stat(page, "clock");
    await page.waitForTimeout(1100);
    assert.equal(await stat(page, "clock"), clock, "the clock stops with the round");
    await page.screenshot({ path: join(screenshotDir, "practice-done.png") });
    await page.keyboard.press("Enter");
    await page.locator("#done").waitFor({ state: "hidden" });
    assert.equal(await stat(page, "count"), "0 / 3");
    assert.equal(await stat(page, "accuracy"), "—");
  });
  await ctx.close();
});

test("the method is the program's engine setting", async () => {
  await post("/api/keys", { engine: "classic" });
  const { ctx, page } = await openPractice("?lang=kn");
  assert.equal(await page.locator("#engine").inputValue(), "classic");
  const classic = await compile("kannada", "kn");
  await page.locator("#keys").pressSequentially("kannada");
  await page.locator("#result", { hasText: classic }).waitFor();
  await page.locator("#engine").selectOption("phonetic");
  await page.waitForFunction(async () => (await (await fetch("/api/keys")).json()).engine === "phonetic");
  // The same keys are compiled again with the new engine.
  const phonetic = await compile("kannada", "kn");
  assert.notEqual(phonetic, classic);
  await page.locator("#result", { hasText: phonetic }).waitFor();
  assert.equal(await page.locator("#result").textContent(), phonetic);
  // A change made elsewhere shows in the page.
  await post("/api/keys", { engine: "mobile" });
  await page.waitForFunction(() => document.getElementById("engine").value === "mobile");
  await ctx.close();
});

// The main window when the program cannot keep its settings: a settings.json that is a folder
// (nothing can be saved) and one that does not parse (kept aside, the user told once).
import { test, after, describe } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { startQolu, launchBrowser, openPage, api } from "./harness.mjs";

const NOT_SAVED = "The setting could not be saved.";
let browser, q;

after(async () => {
  if (browser) await browser.close();
  if (q) await q.stop();
});

const ready = (page) => page.waitForFunction(() => document.body.dataset.ready === "1", null, { timeout: 5000 });
const noticeText = (page) => page.locator("#notice span").textContent();

describe("settings notices", () => {
  test("a change that cannot be saved says so and still applies", async () => {
    q = await startQolu({ prepare: (folder) => fs.mkdirSync(path.join(folder, "settings.json")) });
    browser = await launchBrowser();
    const { page, errors } = await openPage(browser, q.base + "/");
    await ready(page);

    await page.selectOption("#lang", "hi");
    await page.waitForFunction((t) => {
      const n = document.querySelector("#notice span");
      return n && n.textContent === t && !document.getElementById("notice").hidden;
    }, NOT_SAVED, { timeout: 5000 });
    assert.equal((await api(q.base, "/api/keys")).data.lang, "hi", "the change holds for this run");
    assert.ok(fs.statSync(path.join(q.data, "QOLU by VantSila", "settings.json")).isDirectory());

    // Closed, then shown again by the next change that fails (an option this time).
    await page.click("#notice button");
    assert.ok(await page.isHidden("#notice"));
    await page.click("#tabs [data-tab=settings]");
    await page.click("#s-auto");
    await page.waitForSelector("#notice", { state: "visible", timeout: 5000 });
    assert.equal(await noticeText(page), NOT_SAVED);
    assert.deepEqual(errors, []);
    await page.context().close();
    await q.stop();
    q = null;
  });

  test("a settings file that does not parse is kept, and the first page is told once", async () => {
    const bad = '{\n "keysOn": false,\n "keysLang": "hi",\n}';
    q = await startQolu({ prepare: (folder) => fs.writeFileSync(path.join(folder, "settings.json"), bad) });
    const folder = path.join(q.data, "QOLU by VantSila");
    const kept = fs.readdirSync(folder).filter((n) => n.startsWith("settings.json.bad-"));
    assert.equal(kept.length, 1);
    assert.match(kept[0], /^settings\.json\.bad-\d{8}-\d{6}$/);
    assert.equal(fs.readFileSync(path.join(folder, kept[0]), "utf8"), bad);

    browser = browser || (await launchBrowser());
    const { page } = await openPage(browser, q.base + "/");
    await ready(page);
    await page.waitForSelector("#notice", { state: "visible", timeout: 5000 });
    assert.equal(await noticeText(page),
      "Your settings file could not be read, so QOLU started with its defaults. " +
      `The old file is kept as ${kept[0]}.`);
    await page.reload();
    await ready(page);
    assert.equal(await page.locator("#notice").count(), 0, "told once");
    // Saving works again, and the kept file stays as it was.
    await page.selectOption("#lang", "ta");
    await page.waitForFunction(() => document.getElementById("lang").value === "ta");
    for (let i = 0; i < 50 && !fs.existsSync(path.join(folder, "settings.json")); i++) {
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.match(fs.readFileSync(path.join(folder, "settings.json"), "utf8"), /"keysLang": "ta"/);
    assert.equal(fs.readFileSync(path.join(folder, kept[0]), "utf8"), bad);
    assert.equal(await page.locator("#notice").count(), 0);
  });
});

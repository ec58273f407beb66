// Mobile typing learns from the Write tab: a picked candidate, or a word kept as its best
// candidate, comes first the next time its keys are typed; Settings' "Forget the words I typed"
// asks first, empties what was learnt and its file, and says so, a failure as a failure.
import { test, before, after, describe } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { startQolu, launchBrowser, openPage, api } from "./harness.mjs";

const HEADER = "qolu-learnt-words\t1\n";
let q, browser, page, errors;
let dictionary;  // the dictionary's own candidates for "mane", before anything is learnt
const until = (fn, arg, timeout = 5000) => page.waitForFunction(fn, arg, { timeout });
const area = "#w-text";
const candTexts = () => page.$$eval("#w-cands .cand", (bs) => bs.map((b) => b.lastChild.textContent));
const learntFile = () => path.join(q.data, "QOLU by VantSila", "learnt-words.tsv");
const readLearnt = () => (fs.existsSync(learntFile()) ? fs.readFileSync(learntFile(), "utf8") : "");
const best = async (keys) => (await api(q.base, "/api/mobile", { keys, lang: "kn" })).data.cands[0];

// Waits (up to 10 s) for the file to satisfy ok; the store writes about a second after a change.
async function fileWhen(ok) {
  for (let i = 0; i < 100 && !ok(readLearnt()); i++) await new Promise((r) => setTimeout(r, 100));
  return readLearnt();
}

async function typeKeys(keys) {
  await page.keyboard.type(keys);
  await until((n) => document.querySelectorAll("#w-cands .cand").length > n, 1);
  await until(() => write.busy === 0);
}

before(async () => {
  q = await startQolu();
  browser = await launchBrowser();
  ({ page, errors } = await openPage(browser, q.base + "/"));
  await until(() => document.body.dataset.ready === "1");
  await api(q.base, "/api/keys", { lang: "kn", engine: "mobile" });
  await until(() => document.getElementById("engine").value === "mobile" && document.getElementById("lang").value === "kn");
  // The dictionary's index is built on first use.
  for (let i = 0; i < 50; i++) {
    const { data } = await api(q.base, "/api/mobile", { keys: "mane", lang: "kn" });
    if (data.ready) break;
  }
});

after(async () => {
  if (browser) await browser.close();
  if (q) await q.stop();
});

describe("learning in the Write tab", () => {
  test("a candidate picked once is shown first the next time", async () => {
    dictionary = (await api(q.base, "/api/mobile", { keys: "mane", lang: "kn" })).data.cands;
    assert.ok(dictionary.length >= 3, JSON.stringify(dictionary));
    await page.focus(area);
    await typeKeys("mane");
    assert.deepEqual(await candTexts(), dictionary);
    await page.keyboard.press("2");
    await until(() => write.busy === 0);
    assert.equal(await page.inputValue(area), dictionary[1]);

    await page.keyboard.type(" ");
    await typeKeys("mane");
    const next = await candTexts();
    assert.equal(next[0], dictionary[1], "the picked word leads");
    assert.deepEqual([...next].sort(), [...dictionary].sort(), "the same words, none twice");
    await page.keyboard.press("Space");
    await until(() => write.busy === 0);
    assert.equal(await page.inputValue(area), `${dictionary[1]} ${dictionary[1]} `);
    // A click picks and teaches as well: the third word, now kept once, passes the first.
    await typeKeys("mane");
    const third = (await candTexts()).indexOf(dictionary[2]);
    await page.click(`#w-cands .cand:nth-child(${third + 1})`);
    await until(() => write.busy === 0);
    assert.equal(await page.inputValue(area), `${dictionary[1]} ${dictionary[1]} ${dictionary[2]}`);
    assert.equal(await best("mane"), dictionary[1], "kept twice beats kept once");

    // Written to the data folder soon after: the counts of each word for these keys.
    const file = await fileWhen((t) => t.includes(`\t${dictionary[2]}\t1\t`));
    assert.ok(file.startsWith(HEADER), JSON.stringify(file.slice(0, 40)));
    assert.match(file, new RegExp(`^kn\\t[^\\t]+\\t${dictionary[1]}\\t2\\t\\d+$`, "m"));
    assert.match(file, new RegExp(`^kn\\t[^\\t]+\\t${dictionary[2]}\\t1\\t\\d+$`, "m"));
    assert.deepEqual(errors, []);
  });

  test("a word typed and kept as its best candidate is learnt", async () => {
    const kannada = (await api(q.base, "/api/mobile", { keys: "kannada", lang: "kn" })).data.cands;
    await page.fill(area, "");
    await page.focus(area);
    await typeKeys("kannada");
    await page.keyboard.press("Space");
    await until(() => write.busy === 0);
    assert.equal(await page.inputValue(area), kannada[0] + " ");
    await fileWhen((t) => t.includes(`\t${kannada[0]}\t1\t`));
    assert.match(readLearnt(), new RegExp(`\\t${kannada[0]}\\t1\\t`));
  });
});

describe("Forget the words I typed", () => {
  test("asks first; keeping changes nothing", async () => {
    await page.click("#tabs [data-tab=settings]");
    const button = page.getByRole("button", { name: "Forget the words I typed", exact: true });
    await button.click();
    assert.ok(await page.isVisible("#s-forget-ask"));
    await page.click("#s-forget-no");
    assert.ok(await page.isHidden("#s-forget-ask"));
    assert.notEqual(readLearnt(), HEADER);
    assert.equal(await best("mane"), dictionary[1]);
    assert.equal(await page.textContent("#s-forget-msg"), "");
  });

  test("empties the learnt words and their file, and says so", async () => {
    await page.getByRole("button", { name: "Forget the words I typed", exact: true }).click();
    await page.click("#s-forget-yes");
    await until(() => document.getElementById("s-forget-msg").textContent !== "");
    assert.equal(await page.textContent("#s-forget-msg"), "Done: the words you typed are forgotten.");
    assert.equal(await page.getAttribute("#s-forget-msg", "class"), "msg ok");
    assert.equal(readLearnt(), HEADER);
    assert.equal(await best("mane"), dictionary[0], "the dictionary's own first word again");

    // The Write tab offers the dictionary's order again.
    await page.click("#tabs [data-tab=write]");
    await page.fill(area, "");
    await page.focus(area);
    await typeKeys("mane");
    assert.deepEqual(await candTexts(), dictionary);
    assert.deepEqual(errors, []);
  });

  test("a file that cannot be emptied is said as a failure", async () => {
    await browser.close();
    await q.stop();
    // A folder where the file would be: nothing can be written in its place.
    q = await startQolu({ prepare: (folder) => fs.mkdirSync(path.join(folder, "learnt-words.tsv")) });
    browser = await launchBrowser();
    ({ page, errors } = await openPage(browser, q.base + "/"));
    await until(() => document.body.dataset.ready === "1");
    await page.click("#tabs [data-tab=settings]");
    await page.getByRole("button", { name: "Forget the words I typed", exact: true }).click();
    await page.click("#s-forget-yes");
    await until(() => document.getElementById("s-forget-msg").textContent !== "");
    assert.equal(await page.textContent("#s-forget-msg"),
      "The words you typed could not be forgotten: the file of learnt words could not be emptied.");
    assert.equal(await page.getAttribute("#s-forget-msg", "class"), "msg bad");
    assert.ok(fs.statSync(learntFile()).isDirectory());
    assert.deepEqual(errors, []);
  });
});

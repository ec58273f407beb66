// The main window (index.html) in headless chromium against the real qolu: every control, its
// effect on the program's API and on the page, and the page's view of changes made elsewhere.
import { test, before, after, describe } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import vm from "node:vm";
import zlib from "node:zlib";
import { startQolu, launchBrowser, openPage, screenshot, api } from "./harness.mjs";

let q, browser, page, context, errors;
const until = (fn, arg, timeout = 5000) => page.waitForFunction(fn, arg, { timeout });
const text = (sel) => page.locator(sel).textContent();
const keys = async () => (await api(q.base, "/api/keys")).data;
const setKeys = (change) => api(q.base, "/api/keys", change);
const tab = (name) => page.click(`#tabs [data-tab=${name}]`);

// The main window as the Windows program's answers make it: /api/hello says "windows".
async function windowsView() {
  const ctx = await browser.newContext({ viewport: { width: 1240, height: 860 } });
  await ctx.route((u) => new URL(u).hostname !== "127.0.0.1", (route) => route.abort());
  await ctx.route("**/api/hello", async (route) => {
    const res = await route.fetch();
    await route.fulfill({ response: res, json: { ...(await res.json()), platform: "windows" } });
  });
  const p = await ctx.newPage();
  await p.goto(q.launch("/"));
  await p.waitForFunction(() => document.body.dataset.ready === "1");
  return { ctx, p };
}

before(async () => {
  q = await startQolu();
  browser = await launchBrowser();
  const t0 = performance.now();
  ({ page, context, errors } = await openPage(browser, q.base + "/", {
    permissions: ["clipboard-read", "clipboard-write"],
  }));
  await until(() => document.body.dataset.ready === "1" && document.getElementById("lang").value === "kn");
  const shown = await page.evaluate(() => performance.getEntriesByName("qolu-state-shown")[0].startTime);
  console.log(`time from opening to state shown: ${shown.toFixed(0)} ms from the page's navigation, ` +
    `${(performance.now() - t0).toFixed(0)} ms with the browser's new window (target 300 ms)`);
});

after(async () => {
  if (browser) await browser.close();
  if (q) await q.stop();
  // The pair goes with either end.
  try { execFileSync("ip", ["link", "del", "qw0"], { stdio: "ignore" }); } catch (_) { /* never made */ }
});

describe("header", () => {
  test("shows the program's state: catalogue, methods, output forms, hook", async () => {
    assert.equal(await page.title(), "QOLU by Vant Sila");
    const k = await keys();
    const langs = await page.$$eval("#lang option", (os) => os.map((o) => [o.value, o.textContent]));
    assert.deepEqual(langs, k.order.map((c) => [c, k.langs[c]]));
    assert.equal(langs.length, 20);
    assert.deepEqual(await page.$$eval("#engine option", (os) => os.map((o) => o.textContent)),
      ["Phonetic (type as it sounds)", "Classic layout", "Mobile typing (like a phone)"]);
    assert.equal(await page.inputValue("#engine"), k.engine);
    assert.equal(await page.inputValue("#mode"), "auto");
    // The Linux program has no keyboard hook: the page says so and cannot switch typing on.
    assert.equal(k.available, false);
    assert.ok(await page.isVisible("#hook"));
    assert.ok(await page.isDisabled("#power"));
    assert.equal((await setKeys({ on: true })).data.on, false);
    assert.equal(await page.getAttribute("#power", "aria-checked"), "false");
  });

  test("changes made in the page reach the program", async () => {
    for (const [sel, value, field] of [["#lang", "hi", "lang"], ["#engine", "phonetic", "engine"],
      ["#mode", "legacy", "mode"], ["#mode", "unicode", "mode"], ["#lang", "kn", "lang"],
      ["#engine", "classic", "engine"], ["#mode", "auto", "mode"]]) {
      await page.selectOption(sel, value);
      await until(async ([f, v]) => (await (await fetch("/api/keys")).json())[f] === v, [field, value]);
      assert.equal((await keys())[field], value, `${sel} → ${value}`);
    }
  });

  test("changes made elsewhere show at once through the event stream", async () => {
    for (const [change, sel, value] of [[{ lang: "ta" }, "#lang", "ta"], [{ engine: "mobile" }, "#engine", "mobile"],
      [{ engine: "kgp" }, "#engine", "classic"], [{ lang: "mr", mode: "legacy" }, "#mode", "legacy"],
      [{ lang: "kn", mode: "auto" }, "#lang", "kn"]]) {
      await setKeys(change);
      await until(([s, v]) => document.querySelector(s).value === v, [sel, value]);
    }
    // Output forms exist only for Kannada and Devanagari.
    await setKeys({ lang: "ru" });
    await until(() => document.getElementById("mode").disabled);
    assert.ok(await page.isDisabled("#w-legacy"));
    await setKeys({ lang: "kn" });
    await until(() => !document.getElementById("mode").disabled);
  });
});

describe("Write", () => {
  const area = "#w-text";
  async function typeWord(lang, engine, typed) {
    await setKeys({ lang, engine });
    await until(([l, e]) => document.getElementById("lang").value === l && document.getElementById("engine").value === e, [lang, engine]);
    await page.fill(area, "");
    await page.focus(area);
    await page.keyboard.type(typed);
    await until(() => write.busy === 0);
    return page.inputValue(area);
  }

  test("types words with the program's engines", async () => {
    await tab("write");
    const cases = [
      ["kn", "classic", "knfnwa", "ಕನ್ನಡ"],
      ["kn", "phonetic", "kannaDa", "ಕನ್ನಡ"],
      ["hi", "phonetic", "namaste", "नमस्ते"],
      ["hi", "classic", "nmsqe", "नमसटे"],
      ["ru", "classic", "privet", "привет"],
      // Typed at full speed: every word's text lands in its own place, spaces between.
      ["kn", "classic", "knfnwa knfnwa, kai", "ಕನ್ನಡ ಕನ್ನಡ, ಕಇ"],
      // A backslash passes the next key as it is; a digit ends the word.
      ["kn", "classic", "k\\f9k", "ಕf9ಕ"],
    ];
    for (const [lang, engine, typed, want] of cases) {
      assert.equal(await typeWord(lang, engine, typed), want, `${lang} ${engine} ${typed}`);
    }
  });

  test("Backspace retypes the word; a click starts a new word", async () => {
    assert.equal(await typeWord("kn", "phonetic", "kannaDa"), "ಕನ್ನಡ");
    await page.keyboard.press("Backspace");
    await until(() => document.getElementById("w-text").value === "ಕನ್ನಡ್");
    for (let i = 0; i < 6; i++) await page.keyboard.press("Backspace");
    await until(() => write.busy === 0);
    assert.equal(await page.inputValue(area), "");
    // With the word forgotten, Backspace is the text box's own again.
    await page.keyboard.type("ka ");
    await page.keyboard.press("Backspace");
    await until(() => document.getElementById("w-text").value === "ಕ");
    await page.click(area, { position: { x: 5, y: 5 } });
    await page.keyboard.press("End");
    await page.keyboard.type("ki");
    await until(() => document.getElementById("w-text").value === "ಕಕಿ");
  });

  test("the script can be switched off for Latin text", async () => {
    await page.fill(area, "");
    await page.uncheck("#w-script");
    await page.focus(area);
    await page.keyboard.type("kannada");
    assert.equal(await page.inputValue(area), "kannada");
    await page.check("#w-script");
  });

  test("key-to-text time (printed)", async () => {
    await setKeys({ lang: "kn", engine: "classic" });
    await until(() => document.getElementById("engine").value === "classic");
    await page.fill(area, "");
    const times = await page.evaluate(async () => {
      const a = document.getElementById("w-text");
      a.focus();
      const out = [];
      for (const key of "knfnwakannaDanamaskaara".split("")) {
        const t0 = performance.now();
        const done = new Promise((r) => a.addEventListener("qolu-word", r, { once: true }));
        a.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
        await done;
        out.push(performance.now() - t0);
      }
      return out;
    });
    times.sort((x, y) => x - y);
    const p = (f) => times[Math.min(times.length - 1, Math.floor(f * times.length))].toFixed(1);
    console.log(`key-to-text in Write: median ${p(0.5)} ms, p90 ${p(0.9)} ms, max ${p(1)} ms over ${times.length} keys (target 20 ms)`);
  });

  test("mobile typing shows candidates; Space and number keys pick", async () => {
    await setKeys({ lang: "kn", engine: "mobile" });
    const want = (await api(q.base, "/api/mobile", { keys: "namaskara", lang: "kn" })).data;
    assert.ok(want.ready && want.cands.length >= 2, JSON.stringify(want));
    assert.equal(await typeWord("kn", "mobile", "namaskara"), want.phon);
    assert.deepEqual(await page.$$eval("#w-cands .cand", (bs) => bs.map((b) => b.lastChild.textContent)), want.cands);
    assert.deepEqual(await page.$$eval("#w-cands .cand b", (bs) => bs.map((b) => b.textContent)),
      want.cands.map((_, i) => String(i + 1)));
    await page.keyboard.press("2");
    await until(() => write.busy === 0);
    assert.equal(await page.inputValue(area), want.cands[1]);
    assert.equal(await page.locator("#w-cands .cand").count(), 0);
    // The picked word was learnt: Space now takes it (tests/web/learn.test.mjs tests learning).
    await page.keyboard.type(" namaskara");
    await page.keyboard.press("Space");
    await page.keyboard.type(".");
    await until(() => write.busy === 0);
    assert.equal(await page.inputValue(area), `${want.cands[1]} ${want.cands[1]} .`);
    // A click on a candidate takes it too.
    await page.fill(area, "");
    await page.focus(area);
    await page.keyboard.type("namaskara");
    await until(() => document.querySelectorAll("#w-cands .cand").length > 1);
    await page.click("#w-cands .cand:nth-child(2)");
    await until(() => write.busy === 0);
    assert.equal(await page.inputValue(area), want.cands[0]);
    assert.equal((await api(q.base, "/api/mobile/forget", {})).data.forgotten, true);
    await setKeys({ engine: "classic" });
  });

  test("copy, copy as legacy, counts, save as a text file", async () => {
    await page.fill(area, "");
    await typeWord("kn", "classic", "knfnwa nudi");
    assert.equal(await text("#w-counts"), "2 words · 10 characters");
    await page.click("#w-copy");
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "ಕನ್ನಡ ನುದಿ");
    await page.click("#w-legacy");
    await until(() => document.getElementById("w-msg").textContent !== "Copied.");
    const legacy = (await api(q.base, "/api/legacy", { text: "ಕನ್ನಡ ನುದಿ", to: "legacy", script: "kn" })).data.text;
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), legacy);
    await page.fill("#w-name", "notes");
    await page.click("#w-save");
    await until(() => document.getElementById("w-msg").textContent.startsWith("Saved: "));
    const saved = (await text("#w-msg")).slice("Saved: ".length);
    assert.equal(saved, path.join(q.documents, "notes.txt"));
    assert.equal(fs.readFileSync(saved, "utf8"), "ಕನ್ನಡ ನುದಿ");
    await screenshot(page, "write");
  });
});

describe("Convert", () => {
  async function convert(input) {
    await page.evaluate(() => {
      document.getElementById("c-out").value = "";
      document.getElementById("c-detect").textContent = "";
    });
    await page.fill("#c-in", input);
    await until(() => document.getElementById("c-detect").textContent !== "" && document.getElementById("c-out").value !== "");
    return { tag: await text("#c-detect"), out: await page.inputValue("#c-out"), script: await page.inputValue("#c-script") };
  }

  test("detects the kind of text and converts both ways", async () => {
    await tab("convert");
    for (const [unicode, script] of [["ಕನ್ನಡ ನುಡಿ", "kn"], ["नमस्ते दुनिया", "dev"]]) {
      const want = (await api(q.base, "/api/legacy", { text: unicode, to: "legacy", script })).data.text;
      const there = await convert(unicode);
      assert.deepEqual(there, { tag: "Looks like Unicode text", out: want, script });
      // Legacy output reads as Latin letters in any Unicode font: the page says why, beside it.
      assert.ok(await page.isVisible("#c-hint"));
      assert.match(await text("#c-hint"), /needs a legacy \(ASCII\) font/);
      const back = await convert(want);
      assert.deepEqual(back, { tag: "Looks like legacy font text", out: unicode, script });
      assert.equal(await page.isVisible("#c-hint"), false);
      // The buttons convert whichever way the user asks.
      await page.click("#c-tolegacy");
      await until((w) => document.getElementById("c-out").value !== w, unicode);
    }
  });

  test("reads a dropped or opened .txt file in the old code page; its name stays text", async () => {
    const legacy = (await api(q.base, "/api/legacy", { text: "ಕನ್ನಡ", to: "legacy", script: "kn" })).data.text;
    const name = '<img src=x onerror="window.pwned=1">.txt';
    await page.selectOption("#c-script", "kn");
    await page.setInputFiles("#c-file", { name, mimeType: "text/plain", buffer: Buffer.from(legacy, "latin1") });
    await until(() => document.getElementById("c-out").value === "ಕನ್ನಡ");
    assert.equal(await text("#c-file-name"), name);
    assert.equal(await page.locator("#tab-convert img").count(), 0);
    // Dropped onto the text box, as UTF-8.
    await page.evaluate((t) => {
      const dt = new DataTransfer();
      dt.items.add(new File([t], "drop.txt", { type: "text/plain" }));
      document.getElementById("c-in").dispatchEvent(new DragEvent("drop", { dataTransfer: dt, bubbles: true, cancelable: true }));
    }, "नमस्ते");
    await until(() => document.getElementById("c-file-name").textContent === "drop.txt" && document.getElementById("c-script").value === "dev");
    await page.click("#c-save");
    await until(() => document.getElementById("c-msg").textContent.startsWith("Saved: "));
    const saved = (await text("#c-msg")).slice("Saved: ".length);
    assert.equal(path.basename(saved), "drop-converted.txt");
    assert.equal(fs.readFileSync(saved, "utf8"), await page.inputValue("#c-out"));
    await page.click("#c-copy");
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), await page.inputValue("#c-out"));
    assert.equal(await page.evaluate(() => window.pwned), undefined);
    await screenshot(page, "convert");
  });
});

describe("Translate", () => {
  test("says clearly that translation is offline; asks for text when there is none", async () => {
    await tab("translate");
    assert.equal(await page.inputValue("#t-from"), "");
    assert.equal(await page.locator("#t-to option").count(), 21);
    await page.fill("#t-in", "good morning");
    await page.selectOption("#t-to", "kn");
    const sent = page.waitForRequest((r) => r.url().endsWith("/api/translate"));
    await page.click("#t-go");
    assert.deepEqual(JSON.parse((await sent).postData()), { text: "good morning", from: "", to: "kn" });
    await until(() => document.getElementById("t-msg").textContent.includes("internet"));
    assert.match(await page.getAttribute("#t-msg", "class"), /bad/);
    assert.equal(await page.inputValue("#t-out"), "");
    await page.fill("#t-in", "   ");
    await page.click("#t-go");
    await until(() => document.getElementById("t-msg").textContent === "Type some text to translate.");
    await screenshot(page, "translate");
  });
});

describe("Phone", () => {
  let lanPort, code;
  // A 1×1 PNG, made here so that the test needs no file.
  function png() {
    const crc = (buf) => {
      let c = ~0;
      for (const b of buf) { c ^= b; for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xedb88320 & -(c & 1)); }
      return ~c >>> 0;
    };
    const chunk = (type, data) => {
      const len = Buffer.alloc(4); len.writeUInt32BE(data.length);
      const td = Buffer.concat([Buffer.from(type), data]);
      const c = Buffer.alloc(4); c.writeUInt32BE(crc(td));
      return Buffer.concat([len, td, c]);
    };
    const ihdr = Buffer.from([0, 0, 0, 3, 0, 0, 0, 2, 8, 2, 0, 0, 0]);
    const rows = Buffer.from([0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255]);
    return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", ihdr),
      chunk("IDAT", zlib.deflateSync(rows)), chunk("IEND", Buffer.alloc(0))]);
  }

  test("without a network the page says so", async () => {
    await tab("phone");
    await page.click("#p-pair");
    await until(() => document.getElementById("p-msg").textContent !== "");
    assert.equal(await text("#p-msg"), "This computer is not on a network. Connect it to Wi-Fi, then try again.");
    assert.ok(!(await page.isVisible("#p-qr")));
  });

  test("pairing shows the address as a QR code and as text", async (t) => {
    // A network of its own inside this namespace (nothing outside can be reached through it).
    try {
      execFileSync("ip", ["link", "add", "qw0", "type", "veth", "peer", "name", "qw1"]);
      execFileSync("ip", ["addr", "add", "10.211.7.2/24", "dev", "qw0"]);
      execFileSync("ip", ["addr", "add", "192.168.211.5/24", "dev", "qw1"]);
      execFileSync("ip", ["link", "set", "qw0", "up"]);
      execFileSync("ip", ["link", "set", "qw1", "up"]);
    } catch (e) {
      t.skip("no veth interface can be made here: " + e.message);
      return;
    }
    await page.click("#p-pair");
    await until(() => !document.getElementById("p-show").hidden);
    const url = await text("#p-url");
    const m = /^http:\/\/192\.168\.211\.5:(\d+)\/phone\?c=([0-9a-f]{16})$/.exec(url);
    assert.ok(m, url);
    [, lanPort, code] = m;
    assert.deepEqual(await page.$$eval("#p-others li", (ls) => ls.map((l) => l.textContent)),
      [`http://10.211.7.2:${lanPort}/phone?c=${code}`]);
    // The code drawn is the code of the address: compare every module with the library's own.
    const lib = await (await fetch(q.base + "/lib/qrcode.js")).text();
    const sandbox = {};
    vm.runInNewContext(lib + "\nthis.qrcode = qrcode;", sandbox);
    const qr = sandbox.qrcode(0, "M");
    qr.addData(url);
    qr.make();
    const n = qr.getModuleCount();
    const want = [];
    for (let r = 0; r < n; r++) for (let c = 0; c < n; c++) want.push(qr.isDark(r, c) ? 1 : 0);
    const drawn = await page.evaluate((n) => {
      const cv = document.getElementById("p-qr");
      const cell = Math.floor(cv.width / (n + 8));
      const off = Math.floor((cv.width - cell * n) / 2);
      const px = cv.getContext("2d").getImageData(0, 0, cv.width, cv.height).data;
      const out = [];
      for (let r = 0; r < n; r++) for (let c = 0; c < n; c++) {
        const i = ((off + r * cell + (cell >> 1)) * cv.width + off + c * cell + (cell >> 1)) * 4;
        out.push(px[i] < 128 ? 1 : 0);
      }
      return out;
    }, n);
    assert.deepEqual(drawn, want);
    // A new pairing replaces the code.
    await page.click("#p-pair");
    await until((u) => document.getElementById("p-url").textContent !== u, url);
    [, lanPort, code] = /:(\d+)\/phone\?c=([0-9a-f]{16})$/.exec(await text("#p-url"));
  });

  test("texts and photos from the phone arrive; markup stays text", async (t) => {
    if (!code) { t.skip("no pairing"); return; }
    const phone = `http://127.0.0.1:${lanPort}`;
    assert.equal((await api(phone, `/api/phone/hello?c=${code}`)).status, 200);
    await until(() => !document.getElementById("p-hello").hidden);
    const evil = '<b>bold</b> <img src=x onerror="window.pwned=1"> ಕನ್ನಡ';
    assert.equal((await api(phone, `/api/phone/text?c=${code}`, { text: "  " + evil + "\n" })).status, 200);
    await until(() => document.querySelectorAll("#p-list li[data-kind=text]").length === 1);
    assert.equal(await text("#p-list li[data-kind=text] .text"), evil);
    assert.equal(await page.locator("#p-list b, #p-list li[data-kind=text] img").count(), 0);

    const r = await fetch(`${phone}/api/phone/image?c=${code}`, { method: "POST", headers: { "Content-Type": "image/png" }, body: png() });
    assert.equal(r.status, 200);
    await until(() => {
      const img = document.querySelector("#p-list li[data-kind=image] img");
      return img && img.complete && img.naturalWidth === 3;
    });
    assert.match(await page.getAttribute("#p-list li[data-kind=image] img", "src"), /^blob:/);
    assert.equal(await page.evaluate(() => window.pwned), undefined);
    await screenshot(page, "phone");

    await page.click("#p-list li[data-kind=text] button:first-of-type");
    await until(() => !document.getElementById("tab-write").hidden);
    assert.ok((await page.inputValue("#w-text")).endsWith(evil));
  });

  test("too many wrong codes end the pairing and the Phone tab says so", async (t) => {
    if (!code) { t.skip("no pairing"); return; }
    await tab("phone");
    const phone = `http://127.0.0.1:${lanPort}`;
    for (let i = 0; i < 21; i++) assert.equal((await api(phone, `/api/phone/hello?c=${"0".repeat(16)}`)).status, 403);
    await until(() => document.getElementById("p-show").hidden);
    assert.equal(await text("#p-msg"), "Too many wrong codes: pairing stopped. Start pairing again.");
    assert.equal((await api(phone, `/api/phone/hello?c=${code}`)).status, 403);
  });
});

describe("Voice, Fonts, Settings", () => {
  test("voice opens speak.html in the typing language and says where the words go", async () => {
    await setKeys({ lang: "hi" });
    await tab("voice");
    await until(() => document.getElementById("v-lang").value !== "");
    assert.match(await text("#tab-voice"), /app you worked in last/);
    await page.selectOption("#v-lang", "ta");
    const popup = context.waitForEvent("page");
    await page.click("#v-start");
    const p = await popup;
    // The voice page learns the program's system from the main window, for its microphone advice.
    assert.equal(new URL(p.url()).pathname + new URL(p.url()).search, "/speak.html?lang=ta-IN&os=linux");
    await p.close();
    await screenshot(page, "voice");
    await setKeys({ lang: "kn" });
  });

  test("fonts: Linux installs none and says so; Windows shows the installer's state", async () => {
    await tab("fonts");
    const f = (await api(q.base, "/api/fonts")).data;
    assert.equal(f.available, false);
    assert.equal(await text("#f-what"), `QOLU brings ${f.total} fonts for Indian scripts, shown below. ` +
      "On Linux it does not install them; other apps use the system's fonts.");
    assert.equal(await text("#f-state"), "");
    for (const id of ["#f-bar", "#f-install", "#f-settings"]) assert.equal(await page.isVisible(id), false, id);
    await screenshot(page, "fonts");

    const { ctx, p } = await windowsView();
    await p.click("#tabs [data-tab=fonts]");
    assert.match(await p.textContent("#f-what"), /Install them for Word, Photoshop and other apps\.$/);
    assert.equal(await p.textContent("#f-state"), "The font files are not beside the program.");
    assert.equal(await p.getAttribute("#f-bar", "aria-valuenow"), "0");
    assert.ok(await p.isVisible("#f-bar"));
    assert.ok(await p.isDisabled("#f-install"));
    const sent = p.waitForRequest((r) => r.url().endsWith("/api/legacyfont") && r.method() === "POST");
    await p.click("#f-settings");
    await sent;
    // The start-up entry and the desktop icon are Windows' own; Linux's page has neither.
    await p.click("#tabs [data-tab=settings]");
    const posted = p.waitForRequest((r) => r.url().endsWith("/api/opts") && r.method() === "POST");
    await p.click("#s-login");
    assert.deepEqual(JSON.parse((await posted).postData()), { login: true });
    // The Linux program has no start-up entry: the box shows the program's answer.
    await p.waitForFunction(() => !document.getElementById("s-login").checked);
    await p.click("#s-shortcut");
    await p.waitForFunction(() => document.getElementById("s-msg").textContent !== "");
    assert.equal(await p.textContent("#s-msg"), "Could not make the desktop icon.");
    await ctx.close();
  });

  test("settings change the options both ways", async () => {
    await tab("settings");
    await page.check("#s-switch");
    await until(async () => (await (await fetch("/api/opts")).json()).showSwitch === true);
    await page.uncheck("#s-switch");
    await until(async () => (await (await fetch("/api/opts")).json()).showSwitch === false);
    assert.equal(await page.isChecked("#s-strip"), true, "the word choices are on by default");
    await page.uncheck("#s-strip");
    await until(async () => (await (await fetch("/api/opts")).json()).showStrip === false);
    await page.check("#s-auto");
    await until(async () => (await (await fetch("/api/opts")).json()).autoOn === true);
    await api(q.base, "/api/opts", { showStrip: true });
    await until(() => document.getElementById("s-strip").checked);
    // From the tray: the page follows.
    await api(q.base, "/api/opts", { autoOn: false, showSwitch: true });
    await until(() => !document.getElementById("s-auto").checked && document.getElementById("s-switch").checked);
    assert.equal(await page.isVisible("#s-login"), false, "no start-up entry on Linux");
    assert.equal(await page.isVisible("#s-shortcut"), false, "no desktop icon on Linux");
    // The exclusion list: the default clients, one added, a path refused, one removed.
    await until(() => document.querySelectorAll("#s-exclude li").length === 5);
    await page.fill("#s-exclude-name", "Game.EXE");
    await page.click("#s-exclude-button");
    await until(async () => (await (await fetch("/api/opts")).json()).exclude.includes("game.exe"));
    await until(() => [...document.querySelectorAll("#s-exclude li span")].some((s) => s.textContent === "game.exe"));
    await page.fill("#s-exclude-name", "C:\\Games\\x.exe");
    await page.click("#s-exclude-button");
    assert.equal(await text("#s-exclude-msg"), "A file name only (no folder), at most 64 characters; at most 64 programs.");
    await page.click('#s-exclude button.remove[data-name="mstsc.exe"]');
    await until(async () => !(await (await fetch("/api/opts")).json()).exclude.includes("mstsc.exe"));
    await screenshot(page, "settings");
  });
});

describe("Help", () => {
  test("key chart from the program's layouts, phonetic spellings, hot keys", async () => {
    await tab("help");
    const layouts = await (await fetch(q.base + "/layouts.json")).json();
    for (const lang of ["kn", "hi", "ta"]) {
      await page.selectOption("#h-lang", lang);
      await until((l) => document.querySelector(".key[data-key=k] .low")?.textContent === l, layouts[lang].cons.k);
      for (const k of ["k", "g", "t", "d", "n"]) {
        assert.equal(await text(`.key[data-key=${k}] .low`), layouts[lang].cons[k], `${lang} ${k}`);
        assert.equal(await text(`.key[data-key=${k}] .up`), layouts[lang].cons[k.toUpperCase()], `${lang} ${k.toUpperCase()}`);
      }
      assert.equal(await text(".key[data-key=i] .low"), layouts[lang].vow.i[0]);
    }
    await page.selectOption("#h-lang", "kn");
    await screenshot(page, "help");
    await page.click("#h-view [data-view=phonetic]");
    await until(() => document.querySelector(".spell") !== null);
    const cells = await page.$$eval(".spell div", (ds) => Object.fromEntries(ds.map((d) => [d.firstChild.textContent, d.lastChild.textContent])));
    assert.equal(cells.ksh, "ಕ್ಷ");
    assert.equal(cells.aa, "ಆ");
    await page.click("#h-view [data-view=keys]");
    assert.match(await text("#h-body"), /Scroll Lock/);
    await page.selectOption("#h-lang", "ne");
    await page.click("#h-view [data-view=classic]");
    await until(() => document.getElementById("h-body").textContent.includes("no classic layout"));
  });
});

describe("interface language", () => {
  test("switchable by the user, and kept", async () => {
    await tab("write");
    await page.selectOption("#uilang", "kn");
    assert.equal(await text("#tabs [data-tab=write]"), "ಬರೆಯಿರಿ");
    assert.equal(await page.getAttribute("#w-text", "placeholder"), "ಟೈಪ್ ಮಾಡಲು ಪ್ರಾರಂಭಿಸಿ…");
    await screenshot(page, "write-kn");
    await page.reload();
    await until(() => document.body.dataset.ready === "1");
    assert.equal(await text("#tabs [data-tab=write]"), "ಬರೆಯಿರಿ");
    await page.selectOption("#uilang", "en");
    assert.equal(await text("#tabs [data-tab=write]"), "Write");
  });

  test("keeps its event stream open and pings the program", async () => {
    const ping = await page.waitForRequest((r) => r.url().endsWith("/api/ping"), { timeout: 15000 });
    assert.ok(ping);
    assert.deepEqual(errors, []);
  });
});

describe("default interface language", () => {
  test("follows the program's default language; English when it has no texts", async () => {
    for (const [locale, want] of [["hi_IN.UTF-8", "लिखें"], ["zh_CN.UTF-8", "Write"]]) {
      await browser.close();
      await q.stop();
      q = await startQolu({ env: { LC_ALL: locale } });
      browser = await launchBrowser();
      ({ page, context, errors } = await openPage(browser, q.base + "/"));
      await until((w) => document.querySelector("#tabs [data-tab=write]").textContent === w, want);
      assert.deepEqual(errors, []);
    }
  });
});

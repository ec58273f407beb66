// The Scan section of the main window against the real qolu: the engine, its data and the
// document readers come from the program's own server, text images, a PDF and a TIFF that the
// test makes itself are read into text, the text goes into Write, and nothing is ever fetched
// from anywhere but 127.0.0.1.
import { test, before, after, describe } from "node:test";
import assert from "node:assert/strict";
import { startQolu, launchBrowser, openPage, screenshot } from "./harness.mjs";

// Tesseract's names of the 32 languages of the word lists.
const OCR_LANGS = ["ara", "ben", "deu", "ell", "eng", "spa", "fas", "fra", "guj", "heb", "hin", "ind",
  "ita", "kan", "kor", "mal", "mar", "nep", "nld", "ori", "pan", "pol", "por", "rus", "sin", "swe",
  "tam", "tel", "tha", "tur", "ukr", "vie"];

let q, browser, page, context, errors;
const requests = [];
const refused = [];  // answers of 400 and above
const until = (fn, arg, timeout = 10000) => page.waitForFunction(fn, arg, { timeout });
const words = (s) => s.replace(/\s+/g, " ").trim();

before(async () => {
  q = await startQolu();
  browser = await launchBrowser();
  ({ page, context, errors } = await openPage(browser, q.base + "/"));
  // Every request of the page and of its workers, from the first load on.
  context.on("request", (r) => requests.push(r.url()));
  context.on("response", (r) => { if (r.status() >= 400) refused.push(new URL(r.url()).pathname); });
  await page.reload();
  await until(() => document.body.dataset.ready === "1");
});

after(async () => {
  if (browser) await browser.close();
  if (q) await q.stop();
});

// ---------------------------------------------------------------- files the test makes

// Lines of text drawn black on white in the page's canvas; PNG or JPEG bytes.
async function textImage(lines, { font = "40px sans-serif", type = "image/png", width = 1100 } = {}) {
  const b64 = await page.evaluate(async ([lines, font, type, width]) => {
    await document.fonts.load(font, lines.join(" "));
    const size = parseInt(/(\d+)px/.exec(font)[1], 10);
    const c = document.createElement("canvas");
    c.width = width;
    c.height = Math.round(size * 1.8 * lines.length + size);
    const g = c.getContext("2d");
    g.fillStyle = "#fff";
    g.fillRect(0, 0, c.width, c.height);
    g.fillStyle = "#000";
    g.font = font;
    g.textBaseline = "top";
    lines.forEach((l, i) => g.fillText(l, size * 0.8, size * 0.6 + i * size * 1.8));
    const url = c.toDataURL(type, 0.95);
    return [url.slice(url.indexOf(",") + 1), c.width, c.height];
  }, [lines, font, type, width]);
  return { bytes: Buffer.from(b64[0], "base64"), width: b64[1], height: b64[2] };
}

// A PDF written by hand: each page is either a JPEG image filling most of it or lines of text in
// Helvetica, which the file does not carry (a reader draws it with a font of its own).
function makePdf(pages) {
  const objs = [];  // object number - 1 → Buffer
  const add = (b) => { objs.push(Buffer.isBuffer(b) ? b : Buffer.from(b, "latin1")); return objs.length; };
  const stream = (dict, data) => Buffer.concat([Buffer.from(`<< ${dict} /Length ${data.length} >>\nstream\n`, "latin1"),
    data, Buffer.from("\nendstream", "latin1")]);
  const catalog = add("");
  const pagesObj = add("");
  const font = add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  const kids = [];
  for (const p of pages) {
    let content;
    let resources;
    if (p.jpeg) {
      const img = add(stream(`/Type /XObject /Subtype /Image /Width ${p.jpeg.width} /Height ${p.jpeg.height} ` +
        "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", p.jpeg.bytes));
      const w = 520;
      const h = Math.round((w * p.jpeg.height) / p.jpeg.width);
      content = `q ${w} 0 0 ${h} 46 ${760 - h} cm /Im1 Do Q`;
      resources = `<< /XObject << /Im1 ${img} 0 R >> >>`;
    } else {
      content = "BT /F1 30 Tf 72 700 Td " + p.lines.map((l) => `(${l}) Tj 0 -48 Td`).join(" ") + " ET";
      resources = `<< /Font << /F1 ${font} 0 R >> >>`;
    }
    const c = add(stream("", Buffer.from(content, "latin1")));
    kids.push(add(`<< /Type /Page /Parent ${pagesObj} 0 R /MediaBox [0 0 612 792] /Resources ${resources} /Contents ${c} 0 R >>`));
  }
  objs[catalog - 1] = Buffer.from(`<< /Type /Catalog /Pages ${pagesObj} 0 R >>`, "latin1");
  objs[pagesObj - 1] = Buffer.from(`<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(" ")}] /Count ${kids.length} >>`, "latin1");
  const parts = [Buffer.from("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n", "latin1")];
  let at = parts[0].length;
  const offsets = [];
  objs.forEach((o, i) => {
    offsets.push(at);
    const b = Buffer.concat([Buffer.from(`${i + 1} 0 obj\n`, "latin1"), o, Buffer.from("\nendobj\n", "latin1")]);
    parts.push(b);
    at += b.length;
  });
  const xref = [`xref\n0 ${objs.length + 1}\n`, "0000000000 65535 f \n",
    ...offsets.map((o) => `${String(o).padStart(10, "0")} 00000 n \n`),
    `trailer\n<< /Size ${objs.length + 1} /Root ${catalog} 0 R >>\nstartxref\n${at}\n%%EOF\n`].join("");
  parts.push(Buffer.from(xref, "latin1"));
  return Buffer.concat(parts);
}

// A baseline TIFF, little-endian, uncompressed 8-bit grey, one page per image.
async function makeTiff(images) {
  const greys = [];
  for (const img of images) {
    greys.push(await page.evaluate(async (b64) => {
      const bmp = await createImageBitmap(await (await fetch("data:image/png;base64," + b64)).blob());
      const c = new OffscreenCanvas(bmp.width, bmp.height);
      const g = c.getContext("2d");
      g.drawImage(bmp, 0, 0);
      const px = g.getImageData(0, 0, bmp.width, bmp.height).data;
      const out = new Uint8Array(bmp.width * bmp.height);
      for (let i = 0; i < out.length; i++) out[i] = px[4 * i];
      let s = "";
      for (let i = 0; i < out.length; i += 8192) s += String.fromCharCode(...out.subarray(i, i + 8192));
      return btoa(s);
    }, img.bytes.toString("base64")));
  }
  const chunks = [];
  let at = 8;
  const header = Buffer.alloc(8);
  header.write("II", 0, "latin1");
  header.writeUInt16LE(42, 2);
  chunks.push(header);
  const ifdLinks = [];  // where each IFD's "next" field is, to fill in
  images.forEach((img, i) => {
    const pixels = Buffer.from(greys[i], "base64");
    const dataAt = at;
    chunks.push(pixels);
    at += pixels.length;
    if (at % 2) { chunks.push(Buffer.alloc(1)); at += 1; }
    const entries = [[256, 4, img.width], [257, 4, img.height], [258, 3, 8], [259, 3, 1], [262, 3, 1],
      [273, 4, dataAt], [277, 3, 1], [278, 4, img.height], [279, 4, pixels.length]];
    const ifd = Buffer.alloc(2 + entries.length * 12 + 4);
    ifd.writeUInt16LE(entries.length, 0);
    entries.forEach(([tag, type, value], k) => {
      const o = 2 + k * 12;
      ifd.writeUInt16LE(tag, o);
      ifd.writeUInt16LE(type, o + 2);
      ifd.writeUInt32LE(1, o + 4);
      if (type === 3) ifd.writeUInt16LE(value, o + 8);
      else ifd.writeUInt32LE(value, o + 8);
    });
    ifdLinks.push({ ifd, at });
    chunks.push(ifd);
    at += ifd.length;
  });
  header.writeUInt32LE(ifdLinks[0].at, 4);
  for (let i = 0; i + 1 < ifdLinks.length; i++) {
    const { ifd } = ifdLinks[i];
    ifd.writeUInt32LE(ifdLinks[i + 1].at, ifd.length - 4);
  }
  return Buffer.concat(chunks);
}

// ---------------------------------------------------------------- driving the section

// Feeds files through the section's file input and waits until the recognition has ended; the
// page numbers it showed on the way and the time it took come back with the outcome.
async function scan(files, lang, timeout = 180000) {
  await page.click("#tabs [data-tab=scan]");
  if (lang) await page.selectOption("#sc-lang", lang);
  await page.evaluate(() => {
    window.scanPagesSeen = [];
    const tag = document.getElementById("sc-page");
    window.scanPageWatch?.disconnect();
    window.scanPageWatch = new MutationObserver(() => {
      const seen = window.scanPagesSeen;
      if (tag.textContent && seen[seen.length - 1] !== tag.textContent) seen.push(tag.textContent);
    });
    window.scanPageWatch.observe(tag, { childList: true, characterData: true, subtree: true });
  });
  const t0 = performance.now();
  await page.setInputFiles("#sc-file", files);
  await until(() => document.getElementById("tab-scan").dataset.state === "busy", undefined, 5000)
    .catch(() => { /* a bad file may end before the first look */ });
  await until(() => !["busy", "idle"].includes(document.getElementById("tab-scan").dataset.state), undefined, timeout);
  const ms = performance.now() - t0;
  return page.evaluate((ms) => ({
    state: document.getElementById("tab-scan").dataset.state,
    text: document.getElementById("sc-text").value,
    msg: document.getElementById("sc-msg").textContent,
    pageTag: document.getElementById("sc-page").textContent,
    pagesSeen: window.scanPagesSeen,
    ms,
  }), ms);
}

function hasWords(text, want, label) {
  const got = words(text);
  for (const w of want) assert.ok(got.includes(w), `${label}: "${w}" not in the recognised text "${got}"`);
}

// ---------------------------------------------------------------- tests

describe("assets", () => {
  test("the engine, its data and the readers are served with their types", async () => {
    const cases = [
      ["/ocr/tesseract.min.js", "text/javascript; charset=utf-8", "gzip"],
      ["/ocr/worker.min.js", "text/javascript; charset=utf-8", "gzip"],
      ["/ocr/core/tesseract-core-simd-lstm.wasm.js", "text/javascript; charset=utf-8", "gzip"],
      ["/doc/pdf.min.js", "text/javascript; charset=utf-8", "gzip"],
      ["/doc/pdf.worker.min.js", "text/javascript; charset=utf-8", "gzip"],
      ["/doc/UTIF.js", "text/javascript; charset=utf-8", "gzip"],
      ["/doc/pako_inflate.min.js", "text/javascript; charset=utf-8", "gzip"],
      ["/doc/pdfjs-LICENSE.txt", "text/plain; charset=utf-8", "gzip"],
      ["/doc/utif-LICENSE.txt", "text/plain; charset=utf-8", "gzip"],
      ["/doc/pako-LICENSE.txt", "text/plain; charset=utf-8", "gzip"],
      ["/ocr/tesseract-LICENSE.txt", "text/plain; charset=utf-8", "gzip"],
    ];
    for (const [p, type, encoding] of cases) {
      const r = await fetch(q.base + p, { headers: { "Accept-Encoding": "gzip" } });
      assert.equal(r.status, 200, p);
      assert.equal(r.headers.get("content-type"), type, p);
      assert.equal(r.headers.get("content-encoding"), encoding, p);
      assert.ok((await r.arrayBuffer()).byteLength > 200, p);
    }
    assert.match(await (await fetch(q.base + "/doc/pdfjs-LICENSE.txt")).text(), /Apache License/);
    assert.match(await (await fetch(q.base + "/doc/utif-LICENSE.txt")).text(), /MIT License/);

    // The language files are gzip files of their own: sent as they are, for the engine to unpack.
    const sizes = [];
    let total = 0;
    for (const code of OCR_LANGS) {
      const r = await fetch(q.base + `/ocr/lang/${code}.traineddata.gz`, { headers: { "Accept-Encoding": "gzip" } });
      assert.equal(r.status, 200, code);
      assert.equal(r.headers.get("content-type"), "application/gzip", code);
      assert.equal(r.headers.get("content-encoding"), null, code);
      const b = new Uint8Array(await r.arrayBuffer());
      assert.deepEqual([b[0], b[1]], [0x1f, 0x8b], code);
      sizes.push(`${code} ${(b.length / 1e6).toFixed(2)}`);
      total += b.length;
    }
    console.log(`language files (MB): ${sizes.join(", ")}; together ${(total / 1e6).toFixed(1)} MB`);
    assert.equal((await fetch(q.base + "/ocr/lang/xxx.traineddata.gz")).status, 404);
  });
});

describe("scan", () => {
  test("an image: the default language follows typing, the words come out and go into Write", async () => {
    await page.click("#tabs [data-tab=scan]");
    assert.equal(await page.inputValue("#lang"), "kn");
    assert.equal(await page.inputValue("#sc-lang"), "kan");
    assert.equal(await page.$$eval("#sc-lang option", (os) => os.length), 32);
    await page.selectOption("#lang", "hi");
    await until(() => document.getElementById("sc-lang").value === "hin");
    assert.ok(await page.isDisabled("#sc-write"), "nothing to put into Write yet");

    const img = await textImage(["The quick brown fox jumps", "over the lazy dog near Mysore"]);
    const r = await scan([{ name: "fox.png", mimeType: "image/png", buffer: img.bytes }], "eng");
    assert.equal(r.state, "done", r.msg);
    hasWords(r.text, ["quick brown fox jumps", "lazy dog near Mysore"], "png");
    console.log(`image ${img.width}x${img.height}, English, first run with the engine's start: ${r.ms.toFixed(0)} ms`);
    await screenshot(page, "scan-image");

    await page.click("#tabs [data-tab=write]");
    await page.fill("#w-text", "Before");
    await page.click("#tabs [data-tab=scan]");
    assert.ok(await page.isEnabled("#sc-write"));
    await page.click("#sc-write");
    assert.ok(await page.isVisible("#tab-write"));
    hasWords(await page.inputValue("#w-text"), ["Before", "The quick brown fox jumps", "over the lazy dog near Mysore"], "write");
    assert.ok((await page.inputValue("#w-text")).startsWith("Before\n"));
  });

  test("a Kannada line in Kannada", async () => {
    const img = await textImage(["ಕನ್ನಡ ನಾಡು ನುಡಿ"], { font: "56px 'Noto Sans Kannada'", width: 900 });
    const r = await scan([{ name: "kannada.png", mimeType: "image/png", buffer: img.bytes }], "kan");
    assert.equal(r.state, "done", r.msg);
    hasWords(r.text, ["ಕನ್ನಡ", "ನಾಡು"], "kannada");
    console.log(`Kannada line, with the language's data loaded: ${r.ms.toFixed(0)} ms`);
  });

  test("a PDF: a scanned page and two pages of text, one by one, with the page count", async () => {
    const scanned = await textImage(["Scanned letter from Hubli", "dated the fifth of March"], { type: "image/jpeg" });
    const pdf = makePdf([
      { jpeg: scanned },
      { lines: ["Second page bravo", "with more words"] },
      { lines: ["Third page charlie"] },
    ]);
    const r = await scan([{ name: "letter.pdf", mimeType: "application/pdf", buffer: pdf }], "eng");
    assert.equal(r.state, "done", r.msg);
    assert.deepEqual(r.pagesSeen, ["Page 1 of 3", "Page 2 of 3", "Page 3 of 3"]);
    const text = words(r.text);
    hasWords(text, ["Scanned letter from Hubli", "Second page bravo", "Third page charlie"], "pdf");
    assert.ok(text.indexOf("Hubli") < text.indexOf("bravo") && text.indexOf("bravo") < text.indexOf("charlie"), text);
    console.log(`PDF of 3 pages (${pdf.length} bytes): ${r.ms.toFixed(0)} ms`);
    await screenshot(page, "scan-pdf");
  });

  test("a TIFF of two pages", async () => {
    const one = await textImage(["Tagged image alpha"], { width: 800 });
    const two = await textImage(["Another sheet delta"], { width: 800 });
    const tiff = await makeTiff([one, two]);
    const r = await scan([{ name: "pages.tif", mimeType: "image/tiff", buffer: tiff }], "eng");
    assert.equal(r.state, "done", r.msg);
    assert.deepEqual(r.pagesSeen, ["Page 1 of 2", "Page 2 of 2"]);
    hasWords(r.text, ["Tagged image alpha", "Another sheet delta"], "tiff");
    console.log(`TIFF of 2 pages: ${r.ms.toFixed(0)} ms`);
  });

  test("files that cannot be read, and pages without text, say so", async () => {
    const blank = await textImage([""], { width: 600 });
    const cases = [
      [{ name: "broken.png", mimeType: "image/png", buffer: Buffer.from("not a picture at all") }, "error", /broken\.png could not be read/],
      [{ name: "cut.pdf", mimeType: "application/pdf", buffer: Buffer.from("%PDF-1.4\n1 0 obj\n<<") }, "error", /cut\.pdf could not be read/],
      [{ name: "cut.tif", mimeType: "image/tiff", buffer: Buffer.from("II*\0\x08\0\0\0\x05\0", "latin1") }, "error", /cut\.tif could not be read/],
      [{ name: "blank.png", mimeType: "image/png", buffer: blank.bytes }, "empty", /No text was found/],
    ];
    for (const [file, state, msg] of cases) {
      const r = await scan([file], "eng");
      assert.equal(r.state, state, file.name + ": " + r.msg);
      assert.match(r.msg, msg, file.name);
      assert.equal(r.text, "", file.name);
      assert.ok(await page.isDisabled("#sc-write"), file.name);
    }
    // The engine's language data cannot be had: missing, or not data at all. The first failure
    // comes while the engine runs (it changes language), the second while it starts afresh.
    for (const [code, answer] of [["swe", { status: 404, body: "404 page not found" }],
      ["tur", { status: 200, contentType: "application/gzip", body: Buffer.from("no data here") }]]) {
      const url = `**/ocr/lang/${code}.traineddata.gz`;
      await context.route(url, (route) => route.fulfill(answer));
      const img = await textImage(["Some words"]);
      const r = await scan([{ name: "words.png", mimeType: "image/png", buffer: img.bytes }], code, 60000);
      await context.unroute(url);
      assert.equal(r.state, "error", `${code}: ${r.msg}`);
      assert.equal(r.msg, "The text recognition could not start.", code);
    }
    // The section stays usable after an error.
    const img = await textImage(["Still working fine"]);
    const r = await scan([{ name: "ok.png", mimeType: "image/png", buffer: img.bytes }], "eng");
    assert.equal(r.state, "done", r.msg);
    hasWords(r.text, ["Still working fine"], "after errors");
  });

  test("Stop ends a long recognition at once", async () => {
    const pages = [];
    for (let i = 0; i < 6; i++) pages.push({ lines: [`Page number ${i + 1} of a long file`] });
    await page.click("#tabs [data-tab=scan]");
    await page.selectOption("#sc-lang", "deu");  // a language not loaded yet: the stop may come while it loads
    await page.setInputFiles("#sc-file", [{ name: "long.pdf", mimeType: "application/pdf", buffer: makePdf(pages) }]);
    await until(() => document.getElementById("tab-scan").dataset.state === "busy");
    assert.ok(await page.isVisible("#sc-stop"));
    await page.click("#sc-stop");
    await until(() => document.getElementById("tab-scan").dataset.state === "stopped", undefined, 3000);
    assert.equal(await page.textContent("#sc-msg"), "Stopped.");
    assert.ok(!(await page.isVisible("#sc-stop")));
    // A new file starts a new engine.
    const img = await textImage(["After the stop"]);
    const r = await scan([{ name: "again.png", mimeType: "image/png", buffer: img.bytes }], "eng");
    assert.equal(r.state, "done", r.msg);
    hasWords(r.text, ["After the stop"], "after stop");
  });

  test("the page and its workers asked for nothing but the program's own files", () => {
    const urls = requests.filter((u) => !u.startsWith("data:") && !u.startsWith("blob:"));
    const outside = urls.filter((u) => new URL(u).hostname !== "127.0.0.1");
    assert.deepEqual(outside, []);
    // The record does hold what the workers fetched, so it would have shown a fall-back too.
    const paths = new Set(urls.map((u) => new URL(u).pathname));
    for (const p of ["/ocr/tesseract.min.js", "/ocr/worker.min.js", "/ocr/core/tesseract-core-simd-lstm.wasm.js",
      "/ocr/lang/eng.traineddata.gz", "/ocr/lang/kan.traineddata.gz", "/doc/pdf.min.js", "/doc/pdf.worker.min.js",
      "/doc/UTIF.js", "/doc/pako_inflate.min.js"]) {
      assert.ok(paths.has(p), `${p} was not requested: ${[...paths].join(" ")}`);
    }
    // Nothing the section asked for was missing, but for the language file the test took away.
    assert.deepEqual([...new Set(refused)], ["/ocr/lang/swe.traineddata.gz"]);
    assert.deepEqual(errors, []);
  });
});

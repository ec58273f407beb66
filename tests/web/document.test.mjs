// "Convert a document" in the Convert tab: a .docx made here from literal XML, with a run in a
// made-up legacy font that the page adds to the settings' list, converted on the page with the
// progress bar, the report and the result's name; the result read back; the report's own "add
// this font"; the way back to the legacy form; a file that is no document; the upload cap (413
// before any byte of the body); and the result's folder opened through a stand-in xdg-open.
import { test, before, after, describe } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import { createRequire } from "node:module";
import { startQolu, launchBrowser, openPage, api, screenshot, root } from "./harness.mjs";

const texts = new Function(fs.readFileSync(path.join(root, "assets/web/i18n.js"), "utf8") + ";return QoluI18n;")().texts;
const modules = process.env.QOLU_WEB_MODULES || path.join(root, "build/web/node_modules");
const axePath = createRequire(path.join(modules, "noop.js")).resolve("axe-core/axe.min.js");

// axe-core's serious and critical findings within one element.
async function axeFindings(page, selector) {
  await page.addScriptTag({ path: axePath });
  return page.evaluate(async (sel) => {
    const r = await window.axe.run(document.querySelector(sel), { resultTypes: ["violations"] });
    return r.violations.filter((v) => v.impact === "serious" || v.impact === "critical")
      .map((v) => v.id + ": " + v.nodes.map((n) => n.target.join(" ")).join(", "));
  }, selector);
}

const LEGACY_FONT = "Test Kannada Legacy";
const OTHER_FONT = "Test Other Font";
const UNICODE = "ಕನ್ನಡ ನಾಡು";
const DOCX_TYPE = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";

// ---------------------------------------------------------------- zip, written and read here

const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// A zip of the entries in order, each stored as it is (the first, [Content_Types].xml, as a Word
// file has it).
function makeZip(entries) {
  const local = [];
  const central = [];
  let offset = 0;
  for (const [name, text] of entries) {
    const data = Buffer.from(text, "utf8");
    const nameBytes = Buffer.from(name, "utf8");
    const crc = crc32(data);
    const head = Buffer.alloc(30);
    head.writeUInt32LE(0x04034b50, 0);
    head.writeUInt16LE(20, 4);
    head.writeUInt16LE(0x0800, 6);  // UTF-8 names
    head.writeUInt16LE(0, 8);       // stored
    head.writeUInt32LE(crc, 14);
    head.writeUInt32LE(data.length, 18);
    head.writeUInt32LE(data.length, 22);
    head.writeUInt16LE(nameBytes.length, 26);
    local.push(head, nameBytes, data);
    const dir = Buffer.alloc(46);
    dir.writeUInt32LE(0x02014b50, 0);
    dir.writeUInt16LE(20, 4);
    dir.writeUInt16LE(20, 6);
    dir.writeUInt16LE(0x0800, 8);
    dir.writeUInt32LE(crc, 16);
    dir.writeUInt32LE(data.length, 20);
    dir.writeUInt32LE(data.length, 24);
    dir.writeUInt16LE(nameBytes.length, 28);
    dir.writeUInt32LE(offset, 42);
    central.push(dir, nameBytes);
    offset += head.length + nameBytes.length + data.length;
  }
  const dirBytes = Buffer.concat(central);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(dirBytes.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...local, dirBytes, end]);
}

// The entries of a zip by name, from its central directory (stored or deflated).
function readZip(buf) {
  const end = buf.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  assert.ok(end >= 0, "no end of central directory");
  const count = buf.readUInt16LE(end + 10);
  let at = buf.readUInt32LE(end + 16);
  const out = new Map();
  for (let i = 0; i < count; i++) {
    assert.equal(buf.readUInt32LE(at), 0x02014b50);
    const method = buf.readUInt16LE(at + 10);
    const size = buf.readUInt32LE(at + 20);
    const nameLen = buf.readUInt16LE(at + 28);
    const extraLen = buf.readUInt16LE(at + 30);
    const commentLen = buf.readUInt16LE(at + 32);
    const offset = buf.readUInt32LE(at + 42);
    const name = buf.subarray(at + 46, at + 46 + nameLen).toString("utf8");
    const start = offset + 30 + buf.readUInt16LE(offset + 26) + buf.readUInt16LE(offset + 28);
    const raw = buf.subarray(start, start + size);
    out.set(name, method === 8 ? zlib.inflateRawSync(raw) : Buffer.from(raw));
    at += 46 + nameLen + extraLen + commentLen;
  }
  return out;
}

const CONTENT_TYPES = `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>`;
const RELS = `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>`;
const run = (font, text) =>
  `<w:r><w:rPr><w:rFonts w:ascii="${font}" w:hAnsi="${font}" w:cs="${font}"/></w:rPr><w:t xml:space="preserve">${text}</w:t></w:r>`;
const escapeXml = (s) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
function letter(legacyText) {
  const body = `<w:p>${run(LEGACY_FONT, escapeXml(legacyText))}</w:p><w:p>${run(OTHER_FONT, "Dear reader, see you soon.")}</w:p>`;
  return makeZip([
    ["[Content_Types].xml", CONTENT_TYPES],
    ["_rels/.rels", RELS],
    ["word/document.xml", `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>${body}</w:body></w:document>`],
  ]);
}

// ---------------------------------------------------------------- the program and the page

let q, browser, opened, legacyText;
before(async () => {
  // A stand-in for the desktop's opener: it writes down what it was asked to open.
  const bin = fs.mkdtempSync(path.join(os.tmpdir(), "qolu-opener-"));
  opened = path.join(bin, "opened.txt");
  fs.writeFileSync(path.join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$@" >> '${opened}'\n`, { mode: 0o755 });
  q = await startQolu({ env: { PATH: bin + ":" + process.env.PATH } });
  browser = await launchBrowser();
  // The legacy form of the Kannada text, as the program's own converter gives it.
  const r = await api(q.base, "/api/legacy", { text: UNICODE, to: "legacy", script: "kn" });
  legacyText = r.data.text;
  assert.ok(legacyText && legacyText !== UNICODE && !/[\u0C80-\u0CFF]/.test(legacyText), JSON.stringify(r.data));
});
after(async () => {
  await browser?.close();
  await q?.stop();
});

const ready = (page) => page.waitForFunction(() => document.body.dataset.ready === "1", null, { timeout: 10000 });
const uploadsLeft = () =>
  fs.readdirSync(path.join(q.data, "QOLU by VantSila")).filter((n) => n.startsWith("document-upload-"));

// Every value the document bar takes from now on.
async function watchBar(page) {
  await page.evaluate(() => {
    window.barValues = [];
    const bar = document.getElementById("d-bar");
    new MutationObserver(() => {
      if (!bar.hidden) window.barValues.push(Number(bar.getAttribute("aria-valuenow")));
    }).observe(bar, { attributes: true });
  });
}

async function convertOnPage(page, name, bytes, { to = "unicode", script } = {}) {
  await page.setInputFiles("#d-file", { name, mimeType: DOCX_TYPE, buffer: bytes });
  assert.equal(await page.textContent("#d-name"), name);
  await page.selectOption("#d-to", to);
  if (script) await page.selectOption("#d-script", script);
  await watchBar(page);
  await page.click("#d-go");
  await page.waitForFunction(() => ["ok", "bad"].some((k) => document.getElementById("d-msg").classList.contains(k)),
    null, { timeout: 20000 });
}

describe("convert a document", () => {
  test("on the page: the legacy font from Settings, the bar, the report and the result", async () => {
    const { page, errors } = await openPage(browser, q.base + "/");
    await ready(page);

    // The made-up legacy font goes on the list in Settings, by keyboard.
    await page.click("#tabs [data-tab=settings]");
    await page.fill("#s-legacy-name", LEGACY_FONT);
    await page.selectOption("#s-legacy-script", "kn");
    await page.press("#s-legacy-name", "Enter");
    await page.locator("#s-legacy li", { hasText: LEGACY_FONT }).waitFor({ timeout: 5000 });
    assert.deepEqual((await api(q.base, "/api/opts")).data.legacyFonts, [{ name: LEGACY_FONT, script: "kn" }]);
    assert.equal(await page.inputValue("#s-uni-kn"), "Noto Sans Kannada");

    await page.click("#tabs [data-tab=convert]");
    const original = letter(legacyText);
    await convertOnPage(page, "Letter.docx", original);
    assert.equal(await page.getAttribute("#d-msg", "class"), "msg ok", await page.textContent("#d-msg"));
    const values = await page.evaluate(() => window.barValues);
    assert.ok(values.some((v) => v > 0 && v < 100), "the bar moved through the upload and conversion: " + values);
    assert.equal(values.at(-1), 100);
    assert.equal(await page.textContent("#d-saved"), "Saved as Letter (Unicode).docx");
    assert.equal(await page.textContent("#d-summary"), "Pieces of text converted: 1 · words: 2");
    // The fonts found: the listed one marked, the other with a way onto the list.
    const fonts = page.locator("#d-fonts li");
    assert.equal(await fonts.count(), 2);
    await page.locator("#d-fonts li", { hasText: LEGACY_FONT }).locator(".tag").waitFor();
    const addOther = page.getByRole("button", { name: `Add to legacy fonts: ${OTHER_FONT}` });
    assert.ok(await addOther.isVisible());
    assert.ok(await page.isVisible("#d-open"));
    assert.deepEqual(await axeFindings(page, "#d-area"), [], "the report is accessible");
    // The report follows a switch of the interface language.
    await page.selectOption("#uilang", "kn");
    assert.equal(await page.textContent("#d-saved"), texts.kn["d.savedAs"].replace("{name}", "Letter (Unicode).docx"));
    assert.equal(await page.textContent("#d-summary"),
      texts.kn["d.summary"].replace("{runs}", "1").replace("{words}", "2"));
    assert.equal(await page.textContent("#d-fonts button"), texts.kn["d.addFont"]);
    await page.selectOption("#uilang", "en");
    await page.waitForTimeout(400);  // the bar's own easing
    await screenshot(page, "convert-document");

    // The result: the legacy run in Unicode and in the Unicode font, the rest as it was.
    const out = path.join(q.documents, "Letter (Unicode).docx");
    const before = readZip(original);
    const after = readZip(fs.readFileSync(out));
    assert.deepEqual([...after.keys()], [...before.keys()]);
    assert.ok(after.get("[Content_Types].xml").equals(before.get("[Content_Types].xml")));
    assert.ok(after.get("_rels/.rels").equals(before.get("_rels/.rels")));
    const xml = after.get("word/document.xml").toString("utf8");
    assert.ok(xml.includes(UNICODE), xml);
    assert.ok(xml.includes("Noto Sans Kannada"), xml);
    assert.ok(!xml.includes(escapeXml(legacyText)), xml);
    assert.ok(xml.includes(run(OTHER_FONT, "Dear reader, see you soon.")), "the English run stays as it was");
    assert.deepEqual(uploadsLeft(), [], "the upload is gone");

    // Open folder: the folder of the result, through the desktop's opener.
    await page.click("#d-open");
    for (let i = 0; i < 50 && !fs.existsSync(opened); i++) await page.waitForTimeout(100);
    assert.equal(fs.readFileSync(opened, "utf8").trim(), q.documents);

    // The report's own way onto the list: the other font becomes a Kannada legacy font.
    await addOther.click();
    await page.locator("#d-fonts li", { hasText: OTHER_FONT }).locator(".tag").waitFor({ timeout: 5000 });
    assert.deepEqual((await api(q.base, "/api/opts")).data.legacyFonts.map((f) => f.name), [LEGACY_FONT, OTHER_FONT]);

    // And back to the legacy form: the first Kannada legacy font of the list, the text as it was.
    await convertOnPage(page, "Letter (Unicode).docx", fs.readFileSync(out), { to: "legacy", script: "kn" });
    assert.equal(await page.getAttribute("#d-msg", "class"), "msg ok", await page.textContent("#d-msg"));
    assert.equal(await page.textContent("#d-saved"), "Saved as Letter (Unicode) (legacy).docx");
    const back = readZip(fs.readFileSync(path.join(q.documents, "Letter (Unicode) (legacy).docx")));
    const backXml = back.get("word/document.xml").toString("utf8");
    assert.ok(backXml.includes(escapeXml(legacyText)) && !backXml.includes(UNICODE), backXml);
    assert.ok(backXml.includes(LEGACY_FONT), backXml);
    assert.deepEqual(errors, []);
    await page.context().close();
  });

  test("a file that is no document is refused, on the page and by the program", async () => {
    const { page, errors } = await openPage(browser, q.base + "/");
    await ready(page);
    await page.click("#tabs [data-tab=convert]");
    const written = fs.readdirSync(q.documents).length;

    // Not even sent: the wrong kind of name.
    await page.setInputFiles("#d-file", { name: "notes.txt", mimeType: "text/plain", buffer: Buffer.from("hello") });
    assert.equal(await page.textContent("#d-msg"), "This is not a Word (.docx) or OpenDocument (.odt) document.");
    assert.ok(await page.isDisabled("#d-go"));

    // Sent: a document's name on plain text. The program's answer is a failure, never "done".
    await convertOnPage(page, "notes.docx", Buffer.from("just some text, not a zip"));
    assert.equal(await page.getAttribute("#d-msg", "class"), "msg bad");
    assert.equal(await page.textContent("#d-msg"), "This is not a Word (.docx) or OpenDocument (.odt) document.");
    assert.ok(await page.isHidden("#d-result"));
    assert.equal((await api(q.base, "/api/document")).data.state, "failed");
    assert.equal(fs.readdirSync(q.documents).length, written, "nothing written");
    assert.deepEqual(uploadsLeft(), []);
    assert.deepEqual(errors, []);
    await page.context().close();
  });

  test("an upload over the cap is answered 413 before its body is sent", async () => {
    const head = [
      "POST /api/document?name=big.docx&to=unicode HTTP/1.1",
      `Host: 127.0.0.1:${q.port}`,
      `X-QOLU-Token: ${q.token}`,
      "Content-Type: application/octet-stream",
      `Content-Length: ${256 * 1024 * 1024 + 1}`,
      "", "",
    ].join("\r\n");
    const answer = await new Promise((resolve, reject) => {
      const s = net.connect({ host: "127.0.0.1", port: q.port }, () => s.write(head));
      let got = "";
      s.on("data", (d) => { got += d; });
      s.on("end", () => resolve(got));
      s.on("error", reject);
      s.setTimeout(10000, () => { s.destroy(); resolve(got); });
    });
    assert.match(answer, /^HTTP\/1\.1 413 /);
    const body = JSON.parse(answer.slice(answer.indexOf("\r\n\r\n") + 4));
    assert.equal(body.message, "The document is larger than 256 MB, the most QOLU converts here.");
    assert.notEqual((await api(q.base, "/api/document")).data.state, "receiving");
    assert.deepEqual(uploadsLeft(), []);
  });
});

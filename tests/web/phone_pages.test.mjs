// The phone's page on a phone-sized touch screen, served by the real pairing server (reached
// through 127.0.0.1): it says hello, sends text and photos that arrive on the computer's event
// stream, shows what it sent as text, and explains a code that a newer pairing replaced.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { startQolu, launchBrowser, screenshotDir, giveNamespaceALanAddress, collectEvents } from "./pages_support.mjs";

let qolu, browser, stream;
before(async () => {
  assert.ok(giveNamespaceALanAddress(), "pairing needs an interface besides loopback in the test namespace");
  qolu = await startQolu({});
  browser = await launchBrowser();
  stream = await collectEvents(qolu.base);
});
after(async () => {
  stream?.close();
  await browser?.close();
  await qolu?.stop();
});

async function pair() {
  const answer = await (await fetch(qolu.base + "/api/phone/pair", {
    method: "POST",
    headers: qolu.headers({ "Content-Type": "application/json" }),
    body: "{}",
  })).json();
  assert.equal(answer.ok, true, JSON.stringify(answer));
  // The address names the LAN address; the test goes to the same port on loopback instead.
  const port = new URL(answer.url).port;
  return { code: answer.code, url: `http://127.0.0.1:${port}/phone?c=${answer.code}` };
}

async function openPhone(url) {
  const ctx = await browser.newContext({
    viewport: { width: 390, height: 844 },
    deviceScaleFactor: 2,
    isMobile: true,
    hasTouch: true,
  });
  const page = await ctx.newPage();
  await page.goto(url);
  return { ctx, page };
}

test("a paired phone", async (t) => {
  const { code, url } = await pair();
  const { ctx, page } = await openPhone(url);
  // A real photo of the page's own top corner.
  const png = await page.screenshot({ clip: { x: 0, y: 0, width: 24, height: 24 } });

  await t.test("says hello and shows that it is connected", async () => {
    await stream.waitFor((e) => e.type === "phone" && e.kind === "hello");
    await page.locator("#link", { hasText: "Connected to your computer" }).waitFor();
    await page.screenshot({ path: join(screenshotDir, "phone-start.png") });
  });

  await t.test("sends text, which arrives trimmed and is shown as text, never as markup", async () => {
    const words = '<img src=x onerror="window.hacked=1"> नमस्ते <b>ಕನ್ನಡ</b>';
    assert.equal(await page.locator("#sendText").isDisabled(), true);
    await page.locator("#text").fill("   ");
    assert.equal(await page.locator("#sendText").isDisabled(), true, "nothing but spaces is not sent");
    await page.locator("#text").fill("  " + words + "\n");
    await page.locator("#sendText").tap();
    const ev = await stream.waitFor((e) => e.kind === "text");
    assert.equal(ev.text, words);
    const item = page.locator("#sent li").first();
    await item.locator(".what", { hasText: "नमस्ते" }).waitFor();
    assert.equal(await item.locator(".what").textContent(), words);
    assert.equal(await page.locator("#sent img, #sent b").count(), 0);
    assert.equal(await page.evaluate(() => window.hacked), undefined);
    assert.equal(await page.locator("#text").inputValue(), "");
  });

  await t.test("sends a photo from the gallery, which the computer can fetch once", async () => {
    await page.locator("#gallery").setInputFiles({ name: "board.png", mimeType: "image/png", buffer: png });
    const ev = await stream.waitFor((e) => e.kind === "image");
    const res = await fetch(qolu.base + "/api/phone/img?id=" + ev.id, { headers: qolu.headers() });
    assert.equal(res.headers.get("content-type"), "image/png");
    assert.deepEqual(Buffer.from(await res.arrayBuffer()), png);
    await page.locator("#notice", { hasText: "Photo sent." }).waitFor();
    const item = page.locator("#sent li").first();
    assert.equal(await item.locator(".what").textContent(), "board.png");
    assert.equal(await item.locator("img").count(), 1);
    assert.equal(await item.evaluate((li) => li.classList.contains("failed")), false);
  });

  await t.test("sends a photo from the camera", async () => {
    const before = stream.events.filter((e) => e.kind === "image").length;
    await page.locator("#camera").setInputFiles({ name: "camera.png", mimeType: "image/png", buffer: png });
    await stream.waitFor(() => stream.events.filter((e) => e.kind === "image").length === before + 1);
    await page.locator("#sent li .what", { hasText: "camera.png" }).waitFor();
    await page.screenshot({ path: join(screenshotDir, "phone-sent.png") });
  });

  await t.test("a file that is no image is refused and said so", async () => {
    const before = stream.events.length;
    await page.locator("#gallery").setInputFiles({ name: "notes.txt", mimeType: "text/plain", buffer: Buffer.from("hello") });
    await page.locator("#notice", { hasText: "That file is not a photo the computer can take." }).waitFor();
    await page.locator("#sent li.failed .what", { hasText: "Not a photo: notes.txt" }).waitFor();
    assert.equal(stream.events.length, before);
  });

  await t.test("after a new pairing the old page explains that its code has expired", async () => {
    const fresh = await pair();
    assert.notEqual(fresh.code, code);
    await page.locator("#text").fill("too late");
    await page.locator("#sendText").tap();
    await page.locator("#expired").waitFor();
    assert.match(await page.locator("#expired").textContent(), /This pairing code has expired/);
    assert.match(await page.locator("#expired").textContent(), /scan the new QR code/);
    assert.equal(await page.locator("#link").textContent(), "Pairing code expired");
    assert.equal(await page.locator("#sendText").isDisabled(), true);
    assert.equal(await page.locator("#gallery").isDisabled(), true);
    assert.equal(stream.events.some((e) => e.kind === "text" && e.text === "too late"), false);
    await page.screenshot({ path: join(screenshotDir, "phone-expired.png") });
  });

  await ctx.close();
});

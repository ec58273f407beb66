// The voice page with a scripted speech recogniser in place of the browser's: phrases reach
// /api/voice/text, errors end listening by the page's rules with their messages, the level bar
// follows the microphone, and "voice" events stop the page or change its language.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { startQolu, launchBrowser, screenshotDir } from "./pages_support.mjs";

let qolu, browser;
before(async () => {
  qolu = await startQolu({});
  browser = await launchBrowser();
  // The voice windows here open and close one after another, and the program ends 6 to 8 s after
  // its watchdog last saw a page; the main window stays open, as it does for a user.
  const main = await (await browser.newContext()).newPage();
  await main.goto(qolu.launch("/"));
});
after(async () => {
  await browser?.close();
  await qolu?.stop();
});

// A recogniser the test drives: window.speech.rec is the live one; say() fires a result event,
// fail() an error event, end() the end event. Calls to start and stop are recorded.
function fakeRecognition({ none = false } = {}) {
  if (none) {
    delete window.SpeechRecognition;
    delete window.webkitSpeechRecognition;
    return;
  }
  const speech = (window.speech = { rec: null, made: 0, starts: [], stops: 0 });
  class Recognition {
    constructor() {
      speech.rec = this;
      speech.made++;
    }
    start() { speech.starts.push(this.lang); }
    stop() { speech.stops++; }
    abort() { speech.stops++; }
  }
  speech.say = (resultIndex, items) => {
    const results = items.map(([text, isFinal]) => Object.assign([{ transcript: text }], { isFinal }));
    speech.rec.onresult({ resultIndex, results });
  };
  speech.fail = (error) => speech.rec.onerror({ error });
  speech.end = () => speech.rec.onend();
  window.webkitSpeechRecognition = Recognition;
  delete window.SpeechRecognition;
}

// A microphone that the level bar can read: a silent stream, and an analyser whose samples are
// all `sample` (so the mean square is known).
function fakeMicrophone({ refuse = false, sample = 136 } = {}) {
  window.mic = { tracks: [], fft: 0 };
  navigator.mediaDevices.getUserMedia = async () => {
    if (refuse) throw new DOMException("denied", "NotAllowedError");
    const ctx = new AudioContext();
    const stream = ctx.createMediaStreamDestination().stream;
    window.mic.tracks.push(...stream.getTracks());
    return stream;
  };
  AnalyserNode.prototype.getByteTimeDomainData = function (a) {
    window.mic.fft = this.fftSize;
    a.fill(sample);
  };
}

// The page is opened as the main window opens it, by script from another page; a window that a
// script opened is one that the voice page may close.
async function openVoice(query = "", { none = false, mic = { refuse: true }, events = null, size } = {}) {
  const ctx = await browser.newContext({ viewport: size || { width: 440, height: 160 } });
  const posts = [];
  ctx.on("request", (r) => {
    if (r.method() === "POST" && r.url().includes("/api/voice/")) {
      posts.push({ path: new URL(r.url()).pathname, body: r.postDataJSON() });
    }
  });
  if (events !== null) {
    // No operation of the program sends "voice" events, so the stream is scripted here.
    await ctx.route("**/api/events", (route) =>
      route.fulfill({
        status: 200,
        headers: { "Content-Type": "text/event-stream", "Cache-Control": "no-cache" },
        body: "retry: 600000\n: hi\n\n" + events.map((e) => "data: " + e + "\n\n").join(""),
      }),
    );
  }
  await ctx.addInitScript(fakeRecognition, { none });
  await ctx.addInitScript(fakeMicrophone, mic);
  const opener = await ctx.newPage();
  // The launch address gives this context the token's cookie, as the main window has it.
  await opener.goto(qolu.launch("/app-icon.png"));
  const [page] = await Promise.all([
    ctx.waitForEvent("page"),
    opener.evaluate((url) => window.open(url, "voice", "popup,width=440,height=160"), qolu.base + "/speak.html" + query),
  ]);
  await page.waitForLoadState();
  // The page starts listening once its script has run; on a loaded machine that can come after
  // the load event, and a test that fails the recogniser before then would find none.
  if (!none) await page.waitForFunction(() => window.speech.starts.length > 0);
  await page.setViewportSize(size || { width: 440, height: 160 });
  return { ctx, page, posts };
}

const status = (page) => page.locator("#status").textContent();
const heard = (page) => page.locator("#heard").textContent();

test("phrases", async (t) => {
  await t.test("without lang it listens continuously in en-IN with interim results", async () => {
    const { ctx, page } = await openVoice();
    assert.equal(await page.title(), "QOLU voice");
    const rec = await page.evaluate(() => {
      const r = window.speech.rec;
      return { lang: r.lang, continuous: r.continuous, interim: r.interimResults, alt: r.maxAlternatives, starts: window.speech.starts };
    });
    assert.deepEqual(rec, { lang: "en-IN", continuous: true, interim: true, alt: 1, starts: ["en-IN"] });
    assert.equal(await status(page), "Listening — speak now");
    assert.equal(await heard(page), "What you say is typed where your cursor is.");
    await ctx.close();
  });

  await t.test("final phrases are posted trimmed, in order; blank ones and interim ones are not", async () => {
    const { ctx, page, posts } = await openVoice("?lang=hi-IN");
    assert.equal(await page.evaluate(() => window.speech.rec.lang), "hi-IN");
    const answer = page.waitForResponse((r) => r.url().endsWith("/api/voice/text"));
    await page.evaluate(() => window.speech.say(0, [["  good morning ", false]]));
    assert.equal(await heard(page), "good morning …");
    await page.evaluate(() => window.speech.say(0, [["  good morning ", true]]));
    assert.deepEqual(await (await answer).json(), { typed: false }); // Linux has no target window
    assert.equal(await heard(page), "✓ good morning");
    // The second sentence arrives beside the first; only results from resultIndex on are new.
    await page.evaluate(() => window.speech.say(1, [["good morning", true], ["   ", true]]));
    await page.evaluate(() => window.speech.say(1, [["good morning", true], ["<b>how</b> are you", true]]));
    await page.waitForTimeout(200);
    assert.deepEqual(posts, [
      { path: "/api/voice/text", body: { text: "good morning" } },
      { path: "/api/voice/text", body: { text: "<b>how</b> are you" } },
    ]);
    assert.equal(await heard(page), "✓ <b>how</b> are you");
    assert.equal(await page.locator("#heard b").count(), 0);
    await ctx.close();
  });

  await t.test("the recogniser is started again after it ends", async () => {
    const { ctx, page } = await openVoice("?lang=kn-IN");
    await page.evaluate(() => window.speech.end());
    await page.waitForFunction(() => window.speech.starts.length === 2);
    await page.evaluate(() => window.speech.end());
    await page.waitForFunction(() => window.speech.starts.length === 3);
    assert.deepEqual(await page.evaluate(() => window.speech.starts), ["kn-IN", "kn-IN", "kn-IN"]);
    assert.equal(await status(page), "Listening — speak now");
    await ctx.close();
  });
});

const messages = {
  "network": "Speaking needs the internet. Connect, or use the keyboard / pen offline.",
  // Opened without the main window's word, the page goes by its browser, here one on Linux.
  "not-allowed": "The microphone is blocked. Allow it in the browser's Settings > Privacy and security > Site settings > Microphone.",
  "service-not-allowed": "Speech is turned off in this browser.",
  "audio-capture": "No microphone found.",
  "language-not-supported": "This language is not available for speaking here. Try English or Hindi.",
};

async function assertFailed(page, posts, code, message) {
  assert.equal(await status(page), message);
  assert.equal(await heard(page), "");
  assert.equal(await page.locator("#dot.failed").count(), 1);
  assert.equal(await page.locator("#dot.listening").count(), 0);
  await page.waitForTimeout(150);
  assert.deepEqual(posts.filter((p) => p.path === "/api/voice/error"), [
    { path: "/api/voice/error", body: { error: code } },
  ]);
}

test("errors", async (t) => {
  await t.test("each code of the message table fails at once with its message", async () => {
    for (const [code, message] of Object.entries(messages)) {
      const { ctx, page, posts } = await openVoice();
      await page.evaluate((c) => window.speech.fail(c), code);
      await assertFailed(page, posts, code, message);
      // Errors after giving up report nothing more, and the end does not start listening again.
      await page.evaluate(() => { window.speech.fail("network"); window.speech.end(); });
      await page.waitForTimeout(300);
      assert.equal(posts.filter((p) => p.path === "/api/voice/error").length, 1, code);
      assert.equal(await page.evaluate(() => window.speech.starts.length), 1, code);
      await ctx.close();
    }
  });

  await t.test("the microphone advice is the system's: the main window says which", async () => {
    for (const [os, message] of [
      ["windows", "The microphone is blocked. Allow it in Windows Settings > Privacy > Microphone."],
      ["linux", messages["not-allowed"]],
    ]) {
      const { ctx, page, posts } = await openVoice("?lang=kn-IN&os=" + os);
      await page.evaluate(() => window.speech.fail("not-allowed"));
      await assertFailed(page, posts, "not-allowed", message);
      await ctx.close();
    }
    // In the interface language the main window chose.
    const { ctx, page } = await openVoice("?os=windows");
    await page.evaluate(() => { localStorage.setItem("qolu.uiLang", "kn"); });
    await page.reload();
    await page.waitForFunction(() => window.speech && window.speech.starts.length > 0);
    await page.evaluate(() => window.speech.fail("not-allowed"));
    assert.equal(await status(page), "ಮೈಕ್ರೊಫೋನ್ ತಡೆಹಿಡಿಯಲಾಗಿದೆ. Windows Settings > Privacy > Microphone ನಲ್ಲಿ ಅನುಮತಿಸಿ.");
    assert.deepEqual(await page.locator("#acts button").allTextContents(), ["ಮತ್ತೆ ಪ್ರಯತ್ನಿಸಿ", "ಮುಚ್ಚಿ"]);
    await page.evaluate(() => localStorage.removeItem("qolu.uiLang"));
    await ctx.close();
  });

  await t.test("a browser without speech recognition says so", async () => {
    const { ctx, page, posts } = await openVoice("", { none: true });
    await assertFailed(page, posts, "unsupported",
      "This browser cannot turn speech into text. Please install Microsoft Edge.");
    await page.screenshot({ path: join(screenshotDir, "speak-unsupported.png") });
    await ctx.close();
  });

  await t.test("six aborted errors are borne, the seventh ends listening", async () => {
    const { ctx, page, posts } = await openVoice();
    for (let i = 0; i < 6; i++) await page.evaluate(() => window.speech.fail("aborted"));
    assert.equal(await status(page), "Listening — speak now");
    // A phrase heard in between starts the count afresh.
    await page.evaluate(() => window.speech.say(0, [["hello", true]]));
    for (let i = 0; i < 6; i++) await page.evaluate(() => window.speech.fail("aborted"));
    for (let i = 0; i < 20; i++) await page.evaluate(() => window.speech.fail("no-speech"));
    assert.equal(await status(page), "Listening — speak now");
    await page.evaluate(() => window.speech.fail("aborted"));
    await assertFailed(page, posts, "aborted", "Speaking stopped (aborted)");
    await ctx.close();
  });

  await t.test("another code is borne four times, the fifth ends listening", async () => {
    const { ctx, page, posts } = await openVoice();
    for (let i = 0; i < 4; i++) await page.evaluate(() => window.speech.fail("bad-grammar"));
    assert.equal(await status(page), "Listening — speak now");
    await page.evaluate(() => window.speech.fail("bad-grammar"));
    await assertFailed(page, posts, "bad-grammar", "Speaking stopped (bad-grammar)");
    await page.screenshot({ path: join(screenshotDir, "speak-failed.png") });
    await ctx.close();
  });

  await t.test("after a failure the window stays until the user starts again or closes it", async () => {
    const { ctx, page } = await openVoice();
    assert.equal(await page.isVisible("#acts"), false, "no buttons while listening");
    await page.evaluate(() => window.speech.fail("network"));
    await page.evaluate(() => window.speech.end());
    // Longer than the old 2.5 s: the message is still there to read.
    await page.waitForTimeout(3500);
    assert.equal(page.isClosed(), false);
    assert.equal(await status(page), messages.network);
    assert.deepEqual(await page.locator("#acts button").allTextContents(), ["Try again", "Close"]);
    // The first button has the focus, so Enter starts again.
    assert.equal(await page.evaluate(() => document.activeElement.id), "again");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => window.speech && window.speech.starts.length === 1 && !document.getElementById("dot").classList.contains("failed"));
    assert.equal(await status(page), "Listening — speak now");
    assert.equal(await page.isVisible("#acts"), false);
    await page.evaluate(() => window.speech.fail("audio-capture"));
    const closed = page.waitForEvent("close", { timeout: 3000 });
    // The click closes the window it lands in, so it is not waited on past the press itself.
    await page.click("#close", { noWaitAfter: true }).catch((e) => {
      if (!/closed/.test(String(e))) throw e;
    });
    await closed;
    await ctx.close();
  });
});

test("level bar", async (t) => {
  await t.test("its width is 600 × the RMS of a 512-sample window, and the microphone stops on failure", async () => {
    // Every sample (136 − 128) / 128 = 0.0625, so the bar is 37.5 % wide.
    const { ctx, page } = await openVoice("", { mic: { sample: 136 } });
    await page.waitForFunction(() => document.getElementById("levelFill").style.width === "37.5%");
    assert.equal(await page.evaluate(() => window.mic.fft), 512);
    assert.equal(await page.locator("#level").isVisible(), true);
    await page.screenshot({ path: join(screenshotDir, "speak-listening.png") });
    await page.evaluate(() => window.speech.fail("audio-capture"));
    await page.waitForFunction(() => window.mic.tracks.length > 0 && window.mic.tracks.every((t) => t.readyState === "ended"));
    await ctx.close();
  });

  await t.test("a loud microphone fills the bar to 100 %", async () => {
    const { ctx, page } = await openVoice("", { mic: { sample: 255 } });
    await page.waitForFunction(() => document.getElementById("levelFill").style.width === "100%");
    await ctx.close();
  });

  await t.test("a refused microphone leaves no bar and listening goes on", async () => {
    const { ctx, page, posts } = await openVoice("", { mic: { refuse: true } });
    await page.waitForFunction(() => document.getElementById("level").hidden);
    await page.evaluate(() => window.speech.say(0, [["still here", true]]));
    assert.equal(await status(page), "Listening — speak now");
    await page.waitForTimeout(150);
    assert.deepEqual(posts, [{ path: "/api/voice/text", body: { text: "still here" } }]);
    await ctx.close();
  });
});

test("voice events", async (t) => {
  await t.test('{"voice": false} stops the recogniser and closes the window; bad events are skipped', async () => {
    const { ctx, page } = await openVoice("", { events: ["not json", '{"type":"keys"}', '{"voice":false}'] });
    await page.waitForEvent("close", { timeout: 3000 });
    await ctx.close();
  });

  await t.test('{"voice": true} with another lang restarts listening in it', async () => {
    const { ctx, page } = await openVoice("?lang=en-IN", { events: ['{"voice":true,"lang":"en-IN"}', '{"voice":true,"lang":"ta-IN"}'] });
    await page.waitForFunction(() => window.speech.stops === 1);
    await page.evaluate(() => window.speech.end());
    await page.waitForFunction(() => window.speech.starts.length === 2);
    assert.deepEqual(await page.evaluate(() => window.speech.starts), ["en-IN", "ta-IN"]);
    assert.equal(await page.evaluate(() => window.speech.stops), 1);
    assert.equal(page.isClosed(), false);
    await ctx.close();
  });
});

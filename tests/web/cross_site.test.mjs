// A page of another origin (a server of this test on 127.0.0.2, inside the test's own network
// namespace) tries every state-changing request a browser lets it make of the program's API:
// images, forms, fetches without CORS, beacons, frames and windows. Nothing may change: no saved
// text, no settings, no typing state, no pairing server, no window; and the API answers none of
// them with anything but a refusal.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { startQolu, launchBrowser, api } from "./harness.mjs";

const OTHER = "127.0.0.2";
let q, browser, other, otherBase, work, launched;

// Every route that changes something, with a body it would act on.
const changes = [
  ["/api/savetext", { name: "crossed", text: "from another site" }],
  ["/api/keys", { on: true, lang: "hi", mode: "unicode", engine: "mobile" }],
  ["/api/opts", { showSwitch: true, autoOn: true, login: true }],
  ["/api/phone/pair", {}],
  ["/api/show", {}],
  ["/api/shortcuts", {}],
  ["/api/fonts", {}],
  ["/api/legacyfont", {}],
  ["/api/voice/text", { text: "typed by another site" }],
];

// The other site's page: it fires everything at once and then says it is done.
function attackPage(target) {
  return `<!doctype html><meta charset="utf-8"><title>other site</title><body><script>
const target = ${JSON.stringify(target)};
const changes = ${JSON.stringify(changes)};
const tries = [];
for (const [route, body] of changes) {
  const json = JSON.stringify(body);
  const query = "?" + new URLSearchParams(Object.entries(body).map(([k, v]) => [k, String(v)]));
  const img = new Image();
  img.src = target + route + query;
  const frame = document.createElement("iframe");
  frame.name = "f" + route.replace(/\\W/g, "_");
  document.body.appendChild(frame);
  for (const enctype of ["text/plain", "application/x-www-form-urlencoded", "multipart/form-data"]) {
    const form = document.createElement("form");
    form.method = "POST";
    form.action = target + route;
    form.enctype = enctype;
    form.target = frame.name;
    const field = document.createElement("input");
    field.name = json.slice(0, -1) + ',"x":"';  // text/plain makes this a JSON body: {...,"x":"="}
    field.value = '"}';
    form.appendChild(field);
    document.body.appendChild(form);
    form.submit();
  }
  const link = document.createElement("iframe");
  link.src = target + route + query;
  document.body.appendChild(link);
  tries.push(fetch(target + route + query, { mode: "no-cors", credentials: "include" }).catch(() => {}));
  tries.push(fetch(target + route, { method: "POST", mode: "no-cors", credentials: "include",
    headers: { "Content-Type": "text/plain" }, body: json }).catch(() => {}));
  tries.push(fetch(target + route, { method: "POST", credentials: "include",
    headers: { "Content-Type": "application/json" }, body: json }).catch(() => {}));
  navigator.sendBeacon(target + route, json);
  navigator.sendBeacon(target + route, new Blob([json], { type: "text/plain" }));
}
const opened = window.open(target + "/api/show", "_blank");
Promise.all(tries).then(() => setTimeout(() => { if (opened) opened.close(); document.title = "done"; }, 1500));
</script>`;
}

function portOpen(port) {
  return new Promise((resolve) => {
    const s = net.connect({ host: "127.0.0.1", port });
    s.once("connect", () => { s.destroy(); resolve(true); });
    s.once("error", () => resolve(false));
  });
}

const settingsFile = () => path.join(q.data, "QOLU by VantSila", "settings.json");
const readOr = (file) => (fs.existsSync(file) ? fs.readFileSync(file, "utf8") : null);

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), "qolu-cross-"));
  // The only browser the program can find writes where it was asked to go; a window opened by
  // another site's request would show here.
  launched = path.join(work, "launched");
  fs.mkdirSync(path.join(work, "bin"));
  fs.writeFileSync(path.join(work, "bin", "chromium"), `#!/bin/sh\necho "$@" >> "${launched}"\n`, { mode: 0o755 });
  q = await startQolu({ env: { PATH: path.join(work, "bin") + ":" + process.env.PATH } });
  browser = await launchBrowser();
  other = http.createServer((req, res) => {
    res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
    res.end(attackPage(q.base));
  });
  await new Promise((resolve, reject) => {
    other.once("error", reject);
    other.listen(0, OTHER, resolve);
  });
  otherBase = `http://${OTHER}:${other.address().port}`;
});

after(async () => {
  await browser?.close();
  other?.close();
  await q?.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

test("a page of another origin changes nothing", async () => {
  // The user's own window is open, so the browser holds the token's cookie for 127.0.0.1.
  const context = await browser.newContext({ viewport: { width: 1240, height: 860 } });
  await context.route((u) => !["127.0.0.1", OTHER].includes(new URL(u).hostname), (route) => route.abort());
  const own = await context.newPage();
  await own.goto(q.launch("/"));
  await own.waitForFunction(() => document.body.dataset.ready === "1");

  const before = (await api(q.base, "/api/hello")).data;
  const settings = readOr(settingsFile());
  const answers = [];
  context.on("response", (r) => {
    const u = new URL(r.url());
    if (u.hostname === "127.0.0.1" && u.pathname.startsWith("/api/")) answers.push([r.request().method(), u.pathname, r.status()]);
  });

  const page = await context.newPage();
  await page.goto(otherBase + "/");
  await page.waitForFunction(() => document.title === "done", null, { timeout: 20000 });
  await new Promise((r) => setTimeout(r, 1000));  // a task a request might have started

  assert.ok(answers.length >= changes.length * 2, "the browser sent the requests: " + answers.length);
  const passed = answers.filter(([, , status]) => status !== 403);
  assert.deepEqual(passed, [], "every request from the other site is refused");
  const after = (await api(q.base, "/api/hello")).data;
  assert.deepEqual(after.keys, before.keys);
  assert.deepEqual(after.opts, before.opts);
  assert.equal(readOr(settingsFile()), settings, "settings.json is as it was");
  assert.ok(!fs.existsSync(q.documents) || fs.readdirSync(q.documents).length === 0, "nothing saved in Documents/QOLU");
  assert.equal(await portOpen(47822), false, "no pairing server started");
  assert.equal(fs.existsSync(launched), false, "no window opened");

  // The same requests from the program's own page act: the checks above can see a change.
  await own.evaluate(async () => {
    const post = (p, b) => fetch(p, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(b) });
    await post("/api/savetext", { name: "own", text: "from the window" });
    await post("/api/opts", { showSwitch: true });
    await post("/api/show", {});
  });
  assert.deepEqual(fs.readdirSync(q.documents), ["own.txt"]);
  assert.notEqual(readOr(settingsFile()), settings);
  for (let i = 0; i < 50 && !fs.existsSync(launched); i++) await new Promise((r) => setTimeout(r, 100));
  assert.equal(fs.existsSync(launched), true, "the window's own request opens a window");
  assert.ok(!fs.readFileSync(launched, "utf8").includes("127.0.0.2"));
  await context.close();
});

// What the browser tests of the pages share: the Linux qolu started hidden with a home of its
// own and every online service pointed at a closed port on 127.0.0.1, and a headless chromium.
// run.sh runs every test file inside a network namespace that holds nothing but loopback.
import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, "../..");
// The npm packages live in the build tree (run.sh installs them there), not beside the test files.
const modules = process.env.QOLU_WEB_MODULES || path.join(root, "build/web/node_modules");
const require = createRequire(path.join(modules, "noop.js"));
const { chromium } = require("playwright-core");

export const qoluPath = process.env.QOLU_BIN || path.join(root, "build/linux/qolu");
export const screenshotDir = path.join(root, "build/web/screenshots");
const FIXED_PORT = 47821;
// Nothing listens here: every translation service and connectivity probe fails at once.
const CLOSED = "127.0.0.1:9";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function portAnswers(port) {
  return new Promise((resolve) => {
    const s = net.connect({ host: "127.0.0.1", port });
    s.once("connect", () => { s.destroy(); resolve(true); });
    s.once("error", () => resolve(false));
  });
}

// The loopback port a process listens on, from its socket descriptors and the kernel's table.
function listenPorts(pid) {
  const inodes = new Set();
  for (const fd of fs.readdirSync(`/proc/${pid}/fd`)) {
    try {
      const m = /^socket:\[(\d+)\]$/.exec(fs.readlinkSync(`/proc/${pid}/fd/${fd}`));
      if (m) inodes.add(m[1]);
    } catch (_) { /* closed meanwhile */ }
  }
  const ports = [];
  for (const line of fs.readFileSync("/proc/net/tcp", "utf8").split("\n").slice(1)) {
    const f = line.trim().split(/\s+/);
    if (f.length < 10 || f[3] !== "0A" || !inodes.has(f[9])) continue;
    const [addr, port] = f[1].split(":");
    ports.push({ addr, port: parseInt(port, 16) });
  }
  return ports;
}

// The API asks for the start's token, which the program leaves in its data folder; node's
// requests carry it in a header, as the program's own hand-over does.
const tokens = new Map();
export function tokenHeaders(base, headers = {}) {
  const token = tokens.get(base);
  return token ? { ...headers, "X-QOLU-Token": token } : headers;
}

export function fetchLocal(base, p, init = {}) {
  return fetch(base + p, { ...init, headers: tokenHeaders(base, init.headers) });
}

// A page address with the launch token, as the program opens its window: the server turns it
// into the cookie and sends the browser on to the address without it.
export function launchAddress(base, p = "/") {
  const token = tokens.get(base);
  if (!token) return base + p;
  return base + p + (p.includes("?") ? "&" : "?") + "t=" + token;
}

export async function api(base, p, body) {
  const init = body === undefined ? {} : {
    method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body),
  };
  const r = await fetchLocal(base, p, init);
  const text = await r.text();
  let data = null;
  try { data = JSON.parse(text); } catch (_) { /* not JSON */ }
  return { status: r.status, data, text };
}

// Starts qolu --hidden; resolves when its local server answers. args and env add to the defaults;
// prepare(folder) may put things in the program's data folder before it starts.
export async function startQolu({ args = [], env = {}, prepare } = {}) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "qolu-web-"));
  const home = path.join(work, "home");
  const data = path.join(work, "data");
  fs.mkdirSync(path.join(home, "Documents"), { recursive: true });
  fs.mkdirSync(data, { recursive: true });
  if (prepare) {
    const folder = path.join(data, "QOLU by VantSila");
    fs.mkdirSync(folder, { recursive: true });
    await prepare(folder);
  }
  const origin = "http://" + CLOSED;
  const services = path.join(work, "services.json");
  fs.writeFileSync(services, JSON.stringify({
    google: origin, google2: origin, myMemory: origin, lingvaHosts: [origin],
    probes: [CLOSED], timeoutMs: 1000,
  }));
  // A qolu on the fixed port would take our hand-overs: wait for it to go, as a user would.
  for (let i = 0; i < 120 && (await portAnswers(FIXED_PORT)); i++) await sleep(500);
  if (await portAnswers(FIXED_PORT)) throw new Error(`port ${FIXED_PORT} stays in use`);

  const child = spawn(qoluPath, ["--hidden", ...args], {
    env: {
      PATH: process.env.PATH, LC_ALL: "C", ...env,
      HOME: home, XDG_DATA_HOME: data, QOLU_SERVICES: services, QOLU_NO_FONTS: "1",
      // Not the machine's input methods: the Linux program's typing in every app stays unavailable.
      IBUS_COMPONENT_PATH: path.join(home, "no-components"),
    },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (d) => { stderr += d; });
  let exited = false;
  let stopping = false;
  child.once("exit", (code, signal) => {
    exited = true;
    // A qolu that ends while a test still uses it: say how, with what it wrote (counts and codes
    // only: it logs no text), so the failure that follows can be told from a page's fault.
    if (!stopping) console.error(`qolu ended during the test: code ${code}, signal ${signal}\n${stderr}`);
  });

  let port = 0;
  for (let i = 0; i < 100 && !port; i++) {
    if (exited) throw new Error("qolu ended at start: " + stderr);
    try {
      const local = listenPorts(child.pid).find((p) => p.addr === "0100007F");
      if (local && (await portAnswers(local.port))) port = local.port;
    } catch (_) { /* not yet */ }
    if (!port) await sleep(100);
  }
  if (!port) {
    stopping = true;
    child.kill();
    throw new Error("qolu's local server did not come up");
  }
  const base = `http://127.0.0.1:${port}`;
  const tokenFile = path.join(data, "QOLU by VantSila", "api-token");
  for (let i = 0; i < 50 && !fs.existsSync(tokenFile); i++) await sleep(100);
  const token = fs.readFileSync(tokenFile, "utf8").trim();
  tokens.set(base, token);
  return {
    port, base, home, data, pid: child.pid, token,
    launch: (p) => launchAddress(base, p),
    headers: (h) => tokenHeaders(base, h),
    documents: path.join(home, "Documents", "QOLU"),
    async stop() {
      stopping = true;
      if (!exited) {
        child.kill("SIGTERM");
        for (let i = 0; i < 50 && !exited; i++) await sleep(100);
        if (!exited) child.kill("SIGKILL");
      }
      fs.rmSync(work, { recursive: true, force: true });
    },
  };
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.QOLU_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      "--no-pings", "--disable-domain-reliability", "--no-first-run", "--no-default-browser-check",
    ],
  });
}

// A page at the window's size; every request that is not for 127.0.0.1 is refused.
export async function openPage(browser, url, { width = 1240, height = 860, permissions = [] } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, permissions });
  await context.route((u) => new URL(u).hostname !== "127.0.0.1", (route) => route.abort());
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  const u = new URL(url);
  await page.goto(launchAddress(u.origin, u.pathname + u.search));
  return { context, page, errors };
}

export async function screenshot(page, name) {
  fs.mkdirSync(screenshotDir, { recursive: true });
  const file = path.join(screenshotDir, name + ".png");
  await page.screenshot({ path: file });
  return file;
}

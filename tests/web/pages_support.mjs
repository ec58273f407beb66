// What the voice, phone and practice page tests need from the harness: the Linux qolu on
// 127.0.0.1 with a home of its own, a headless chromium, and, for phone pairing, a network
// interface besides loopback inside the test's own network namespace. startQolu and
// launchBrowser come from harness.mjs when it is there.
import { spawn, execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, "../..");

async function ownHarness() {
  const { chromium } = await import("playwright-core");

  async function startQolu({ args = ["--hidden"], env = {} } = {}) {
    const bin = resolve(process.env.QOLU_BIN || join(repo, "build/linux/qolu"));
    const home = mkdtempSync(join(tmpdir(), "qolu-web-"));
    const child = spawn(bin, args, {
      env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "data"), LC_ALL: "C",
             IBUS_COMPONENT_PATH: join(home, "no-components"), ...env },
      stdio: ["ignore", "ignore", "inherit"],
    });
    let exited = false;
    const gone = new Promise((done) => child.once("exit", () => { exited = true; done(); }));
    const port = 47821;
    const base = `http://127.0.0.1:${port}`;
    for (let i = 0; ; i++) {
      if (exited) throw new Error("qolu ended before it answered");
      try {
        await fetch(base + "/api/ping");  // any answer: the server is up (the API wants its token)
        break;
      } catch (_) {}
      if (i > 100) throw new Error("qolu did not answer on " + base);
      await new Promise((r) => setTimeout(r, 100));
    }
    return {
      port,
      base,
      async stop() {
        if (!exited) child.kill("SIGTERM");
        await gone;
        rmSync(home, { recursive: true, force: true });
      },
    };
  }

  function launchBrowser() {
    return chromium.launch({
      executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
      headless: true,
      args: ["--no-sandbox"],
    });
  }
  return { startQolu, launchBrowser };
}

const harness = existsSync(join(here, "harness.mjs")) ? await import("./harness.mjs") : await ownHarness();
export const { startQolu, launchBrowser } = harness;
const noToken = (base, h = {}) => h;
// Headers that carry the start's token for node's own requests to the local API.
export const tokenHeaders = harness.tokenHeaders || noToken;

export const screenshotDir = join(repo, "build/web/screenshots");

// Pairing answers "no-network" while loopback is the only interface, which it is in the tests'
// namespace. A veth pair with a private address gives the program a LAN address to name; the
// tests still reach the pairing server only through 127.0.0.1. Done only when loopback is really
// the only interface, so that this never touches a real network.
export function giveNamespaceALanAddress() {
  let names;
  try {
    // Not /sys/class/net: /sys still shows the host's interfaces inside a new namespace.
    names = execFileSync("ip", ["-o", "link", "show"], { encoding: "utf8" })
      .split("\n").filter(Boolean).map((l) => l.split(":")[1].trim().split("@")[0]);
  } catch (_) {
    return false;
  }
  if (names.includes("qolu-t0")) return true;
  if (names.length !== 1 || names[0] !== "lo") return false;
  try {
    execFileSync("ip", ["link", "add", "qolu-t0", "type", "veth", "peer", "name", "qolu-t1"]);
    execFileSync("ip", ["addr", "add", "10.213.7.1/30", "dev", "qolu-t0"]);
    execFileSync("ip", ["link", "set", "qolu-t0", "up"]);
    return true;
  } catch (_) {
    return false;
  }
}

// The event stream of the local server as a list that fills while the test runs.
export async function collectEvents(base) {
  const events = [];
  const abort = new AbortController();
  const res = await fetch(base + "/api/events", { signal: abort.signal, headers: tokenHeaders(base) });
  const reader = res.body.getReader();
  const decoder = new TextDecoder();
  let buffer = "";
  (async () => {
    try {
      for (;;) {
        const { value, done } = await reader.read();
        if (done) return;
        buffer += decoder.decode(value, { stream: true });
        let cut;
        while ((cut = buffer.indexOf("\n\n")) >= 0) {
          const block = buffer.slice(0, cut);
          buffer = buffer.slice(cut + 2);
          if (block.startsWith("data: ")) events.push(JSON.parse(block.slice(6)));
        }
      }
    } catch (_) {}
  })();
  return {
    events,
    async waitFor(pred, ms = 5000) {
      const until = Date.now() + ms;
      for (;;) {
        const hit = events.find(pred);
        if (hit) return hit;
        if (Date.now() > until) throw new Error("event not received: " + JSON.stringify(events));
        await new Promise((r) => setTimeout(r, 25));
      }
    },
    close: () => abort.abort(),
  };
}

// How well the pen pad's recogniser (assets/web/hw.js) reads letters it has never seen: drawings
// made from the held-out fonts with jitter (tools/build_hw.py --eval), run through hw.js against
// the built templates. Prints top-1 and top-5 per script, for all labels and by group.
//
// Usage: node tools/hw_eval.mjs [CACHEDIR]     (default build/hw; builds what is missing there)
import { execFileSync } from "node:child_process";
import { createRequire } from "node:module";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const cache = path.resolve(process.argv[2] || path.join(root, "build/hw"));
const tool = path.join(root, "tools/build_hw.py");
const require = createRequire(import.meta.url);
const hw = require(path.join(root, "assets/web/hw.js"));

execFileSync("/usr/bin/python3", [tool, cache], { stdio: "inherit" });
const key = fs.readFileSync(path.join(cache, "hw.key"), "utf8").trim();
const evalFile = path.join(cache, "eval.json");
const evalKey = path.join(cache, "eval.key");
if (!fs.existsSync(evalFile) || !fs.existsSync(evalKey) || fs.readFileSync(evalKey, "utf8").trim() !== key) {
  const t0 = Date.now();
  execFileSync("/usr/bin/python3", [tool, "--eval", evalFile], { stdio: "inherit" });
  fs.writeFileSync(evalKey, key + "\n");
  console.log(`held-out drawings made in ${((Date.now() - t0) / 1000).toFixed(1)} s`);
}
const index = JSON.parse(fs.readFileSync(path.join(cache, "hw.json"), "utf8"));
const model = hw.load(index, fs.readFileSync(path.join(cache, "hw.bin")));
const heldOut = JSON.parse(fs.readFileSync(evalFile, "utf8"));

const pct = (a, b) => (b ? ((100 * a) / b).toFixed(1) : "-").padStart(5);
const rows = [];
let all = { n: 0, top1: 0, top5: 0 };
for (const [key, set] of Object.entries(heldOut.scripts)) {
  const script = model.scripts[key];
  if (!script || !set.items.length) continue;
  const groups = index.scripts[key].groups || [script.labels.length];
  const groupOf = (label) => {
    let acc = 0;
    for (let g = 0; g < groups.length; g++) if (label < (acc += groups[g])) return g;
    return groups.length - 1;
  };
  const by = groups.map(() => ({ n: 0, top1: 0, top5: 0 }));
  const t0 = process.hrtime.bigint();
  script.recognise([[[0, 0], [1, 1]]]);  // prepares the templates outside the timing
  const t1 = process.hrtime.bigint();
  for (const [label, strokes] of set.items) {
    const want = set.labels[label];
    const got = script.recognise(strokes, 5).map((c) => c.text);
    const g = by[groupOf(label)];
    g.n++;
    if (got[0] === want) g.top1++;
    if (got.includes(want)) g.top5++;
  }
  const t2 = process.hrtime.bigint();
  const sum = by.reduce((a, g) => ({ n: a.n + g.n, top1: a.top1 + g.top1, top5: a.top5 + g.top5 }), { n: 0, top1: 0, top5: 0 });
  all = { n: all.n + sum.n, top1: all.top1 + sum.top1, top5: all.top5 + sum.top5 };
  rows.push([
    key.padEnd(4), String(script.templates).padStart(5), String(sum.n).padStart(6),
    pct(sum.top1, sum.n), pct(sum.top5, sum.n),
    ...by.map((g) => pct(g.top1, g.n) + " /" + pct(g.top5, g.n)),
    (Number(t2 - t1) / 1e6 / sum.n).toFixed(1).padStart(5),
    (Number(t1 - t0) / 1e6).toFixed(0).padStart(5),
    (set.sameFont ? "(same font) " : "") + set.fonts.join(" "),
  ]);
}
console.log("script templ  drawn top-1 top-5  letters 1/5    conjuncts 1/5  syllables 1/5  ms/dr  prep  held-out fonts");
for (const r of rows) console.log(r.join("  "));
console.log(`all            ${String(all.n).padStart(6)}  ${pct(all.top1, all.n)} ${pct(all.top5, all.n)}`);

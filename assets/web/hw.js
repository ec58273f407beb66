// Handwriting recognition for the pen pad: a drawing (strokes of pointer positions) is compared
// with the templates of hw.bin, which are the pen paths of the script's letters as the fonts of
// the collection draw them (hw.json names them). Runs in the page and in node, without help.
//
// A drawing and a template go through the same steps: centred on the ink and scaled into a unit
// box by its spread (keeping part of the aspect), resampled to points at equal distances along
// the strokes, each point with its direction (modulo 180°, since a pen may draw a line either
// way). Two measures rank the templates: a map of the directions over a coarse grid, blurred
// (fast, over all templates, first pooled, then in full for the closest), then, for the closest
// templates, the mean distance from each point to the nearest point of the other shape with a
// similar direction (both ways). Stroke order and count do not matter. Each template is also
// tried slanted either way.
"use strict";
(function (root, make) {
  const api = make();
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.QoluHw = api;
})(typeof self !== "undefined" ? self : this, function () {
  const POINTS = 96;        // resampled points per shape
  const GRID = 8;           // direction map: GRID x GRID cells ...
  const DIRS = 4;           // ... times DIRS direction planes over 180°
  const FEAT = GRID * GRID * DIRS;
  const COARSE = FEAT / 4;  // the map pooled over 2 x 2 cells
  const PREFILTER = 1200;   // templates whose full map is looked at after the pooled one
  const SHORTLIST = 100;    // templates that the second measure looks at
  const STEP = 1;           // ... with every STEP-th point of each shape
  const DOT = 0.06;         // a stroke shorter than this (of the box) is a dot
  const TURN = 0.05;        // weight of a direction difference against a distance
  const MIX = 20;           // weight of the point distance against the map distance
  const SPREAD = 2.5;       // the box spans this many standard deviations of the ink
  const ASPECT = 0.5;       // how much of a shape's aspect the box keeps (1 all, 0 none)
  const VOTE = 2;           // a label scores the mean of its best this many templates
  // Each template is also matched leaning left and right, as hands slant.
  const SLANTS = [0, -0.2, 0.2];

  const EMPTY = { n: 0, xs: new Float32Array(0), ys: new Float32Array(0), cs: new Float32Array(0), ss: new Float32Array(0) };

  // Strokes as arrays of [x, y] (or {x, y}) → unit-box points with directions.
  function normalise(strokes) {
    const lines = [];
    let minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
    for (const s of strokes || []) {
      const line = [];
      for (const p of s || []) {
        const x = Array.isArray(p) ? +p[0] : +p.x;
        const y = Array.isArray(p) ? +p[1] : +p.y;
        if (!Number.isFinite(x) || !Number.isFinite(y)) continue;
        const last = line[line.length - 1];
        if (last && last[0] === x && last[1] === y) continue;
        line.push([x, y]);
        if (x < minX) minX = x;
        if (x > maxX) maxX = x;
        if (y < minY) minY = y;
        if (y > maxY) maxY = y;
      }
      if (line.length) lines.push(line);
    }
    if (!lines.length) return null;
    // The ink's centre and spread, as if the strokes were wires of even weight: a stray tail
    // or a long head line moves them less than it moves the bounding box. A dot weighs as much
    // as a short dash.
    const dotWeight = 0.03 * (Math.max(maxX - minX, maxY - minY) || 1);
    let m = 0, mx = 0, my = 0, mxx = 0, myy = 0;
    for (const line of lines) {
      if (line.length === 1) {
        const [x, y] = line[0];
        m += dotWeight; mx += dotWeight * x; my += dotWeight * y;
        mxx += dotWeight * x * x; myy += dotWeight * y * y;
        continue;
      }
      for (let i = 1; i < line.length; i++) {
        const [xa, ya] = line[i - 1], [xb, yb] = line[i];
        const len = Math.hypot(xb - xa, yb - ya);
        m += len;
        mx += (len * (xa + xb)) / 2;
        my += (len * (ya + yb)) / 2;
        mxx += (len * (xa * xa + xa * xb + xb * xb)) / 3;
        myy += (len * (ya * ya + ya * yb + yb * yb)) / 3;
      }
    }
    const cx = mx / m, cy = my / m;
    const w = SPREAD * Math.sqrt(Math.max(0, mxx / m - cx * cx));
    const h = SPREAD * Math.sqrt(Math.max(0, myy / m - cy * cy));
    // The wider way fills the box; the other keeps part of the aspect (its share of the wider
    // way to the power ASPECT), so that a drawing a bit narrower or wider than the letter still
    // meets it while a tall letter stays unlike a wide one.
    const size = Math.max(w, h) || 1;
    const fill = (side) => (side > 0 ? (Math.pow(side / size, ASPECT) * size) / side : 1);
    const kx = fill(w) / size, ky = fill(h) / size;
    for (const line of lines) {
      for (const p of line) {
        p[0] = (p[0] - cx) * kx + 0.5;
        p[1] = (p[1] - cy) * ky + 0.5;
      }
    }
    return lines;
  }

  function lineLength(line) {
    let len = 0;
    for (let i = 1; i < line.length; i++) {
      len += Math.hypot(line[i][0] - line[i - 1][0], line[i][1] - line[i - 1][1]);
    }
    return len;
  }

  // POINTS points at equal steps along all strokes: x, y, and the direction as the unit vector
  // of twice its angle (so that opposite directions are the same); a dot has no direction (0, 0).
  function resample(lines) {
    const lens = lines.map(lineLength);
    const total = lens.reduce((a, b) => a + b, 0);
    const xs = new Float32Array(POINTS), ys = new Float32Array(POINTS);
    const cs = new Float32Array(POINTS), ss = new Float32Array(POINTS);
    let n = 0;
    const put = (x, y, dx, dy) => {
      if (n >= POINTS) return;
      xs[n] = x;
      ys[n] = y;
      const d = Math.hypot(dx, dy);
      if (d > 0) {
        const c = dx / d, s = dy / d;
        cs[n] = c * c - s * s;   // cos 2θ
        ss[n] = 2 * c * s;       // sin 2θ
      }
      n++;
    };
    // Each stroke starts with a point of its own, so the step leaves room for those.
    const dots = lines.filter((l, i) => lens[i] < DOT).length;
    const drawn = lines.length - dots;
    const step = (total - lines.reduce((a, l, i) => a + (lens[i] < DOT ? lens[i] : 0), 0)) /
      Math.max(1, POINTS - dots - drawn);
    lines.forEach((line, li) => {
      if (lens[li] < DOT || step <= 0) {
        let sx = 0, sy = 0;
        for (const p of line) { sx += p[0]; sy += p[1]; }
        put(sx / line.length, sy / line.length, 0, 0);
        return;
      }
      let want = 0;   // arc length of the next point, from this stroke's start
      let at = 0;
      for (let i = 1; i < line.length; i++) {
        const [x0, y0] = line[i - 1], [x1, y1] = line[i];
        const seg = Math.hypot(x1 - x0, y1 - y0);
        if (!seg) continue;
        while (want <= at + seg) {
          const f = (want - at) / seg;
          put(x0 + (x1 - x0) * f, y0 + (y1 - y0) * f, x1 - x0, y1 - y0);
          want += step;
        }
        at += seg;
      }
    });
    return { n, xs, ys, cs, ss };
  }

  // The direction map: each point adds itself to the two nearest direction planes and,
  // bilinearly, to the four nearest cells; then a [1 2 1] blur both ways, a square root and
  // unit length.
  function directionMap(r, out) {
    const raw = new Float32Array(FEAT);
    for (let i = 0; i < r.n; i++) {
      const gx = Math.min(GRID - 1, Math.max(0, r.xs[i] * GRID - 0.5));
      const gy = Math.min(GRID - 1, Math.max(0, r.ys[i] * GRID - 0.5));
      const x0 = Math.floor(gx), y0 = Math.floor(gy);
      const fx = gx - x0, fy = gy - y0;
      const x1 = Math.min(GRID - 1, x0 + 1), y1 = Math.min(GRID - 1, y0 + 1);
      let k0 = 0, k1 = 0, w0 = 1 / DIRS, w1 = 0, all = true;
      if (r.cs[i] !== 0 || r.ss[i] !== 0) {
        let a = Math.atan2(r.ss[i], r.cs[i]) / 2;   // back to θ in (-90°, 90°]
        if (a < 0) a += Math.PI;
        const u = (a / Math.PI) * DIRS;
        k0 = Math.floor(u) % DIRS;
        k1 = (k0 + 1) % DIRS;
        w1 = u - Math.floor(u);
        w0 = 1 - w1;
        all = false;
      }
      for (let k = 0; k < DIRS; k++) {
        const w = all ? w0 : k === k0 ? w0 : k === k1 ? w1 : 0;
        if (!w) continue;
        const base = k * GRID * GRID;
        raw[base + y0 * GRID + x0] += w * (1 - fx) * (1 - fy);
        raw[base + y0 * GRID + x1] += w * fx * (1 - fy);
        raw[base + y1 * GRID + x0] += w * (1 - fx) * fy;
        raw[base + y1 * GRID + x1] += w * fx * fy;
      }
    }
    const tmp = new Float32Array(FEAT);
    for (let k = 0; k < DIRS; k++) {
      const b = k * GRID * GRID;
      for (let y = 0; y < GRID; y++) {
        for (let x = 0; x < GRID; x++) {
          const l = x > 0 ? raw[b + y * GRID + x - 1] : 0;
          const rr = x < GRID - 1 ? raw[b + y * GRID + x + 1] : 0;
          tmp[b + y * GRID + x] = 2 * raw[b + y * GRID + x] + l + rr;
        }
      }
      for (let y = 0; y < GRID; y++) {
        for (let x = 0; x < GRID; x++) {
          const u = y > 0 ? tmp[b + (y - 1) * GRID + x] : 0;
          const d = y < GRID - 1 ? tmp[b + (y + 1) * GRID + x] : 0;
          raw[b + y * GRID + x] = 2 * tmp[b + y * GRID + x] + u + d;
        }
      }
    }
    let sum = 0;
    for (let i = 0; i < FEAT; i++) {
      raw[i] = Math.sqrt(raw[i]);
      sum += raw[i] * raw[i];
    }
    const inv = sum > 0 ? 1 / Math.sqrt(sum) : 0;
    for (let i = 0; i < FEAT; i++) out[i] = raw[i] * inv;
    return out;
  }

  // A drawing ready for matching, or null when it holds no points.
  function prepare(strokes) {
    const lines = normalise(strokes);
    if (!lines) return null;
    const r = resample(lines);
    return { r, map: directionMap(r, new Float32Array(FEAT)) };
  }

  // Mean over a's points (every STEP-th) of the distance to the nearest point of b, a
  // direction difference counting as a distance (a dot, without direction, differs by half).
  function oneWay(a, b) {
    const ax = a.xs, ay = a.ys, ac = a.cs, as = a.ss;
    const bx = b.xs, by = b.ys, bc = b.cs, bs = b.ss;
    const half = TURN / 2;
    let total = 0, count = 0;
    for (let i = 0; i < a.n; i += STEP) {
      const x = ax[i], y = ay[i], c = ac[i] * half, s = as[i] * half;
      let best = Infinity;
      for (let j = 0; j < b.n; j += STEP) {
        const dx = x - bx[j], dy = y - by[j];
        const d = dx * dx + dy * dy + half - c * bc[j] - s * bs[j];
        if (d < best) best = d;
      }
      total += best > 0 ? Math.sqrt(best) : 0;   // rounding can leave a hair below zero
      count++;
    }
    return count ? total / count : 0;
  }

  function chamfer(a, b) {
    return (oneWay(a, b) + oneWay(b, a)) / 2;
  }

  // The map pooled over 2 x 2 cells, at unit length: the first, cheap look at every template.
  function coarseMap(map, out, at) {
    const half = GRID / 2;
    let sum = 0;
    for (let k = 0; k < DIRS; k++) {
      for (let y = 0; y < half; y++) {
        for (let x = 0; x < half; x++) {
          const b = k * GRID * GRID + 2 * y * GRID + 2 * x;
          const v = map[b] + map[b + 1] + map[b + GRID] + map[b + GRID + 1];
          out[at + (k * half + y) * half + x] = v;
          sum += v * v;
        }
      }
    }
    const inv = sum > 0 ? 1 / Math.sqrt(sum) : 0;
    for (let i = 0; i < COARSE; i++) out[at + i] *= inv;
    return out;
  }

  // The indexes of the n greatest (or least) values, in index order.
  function closest(values, n, greatest) {
    if (values.length <= n) return Array.from(values.keys());
    const sorted = values.slice().sort();
    const limit = greatest ? sorted[sorted.length - n] : sorted[n - 1];
    const out = [];
    for (let i = 0; i < values.length && out.length < n; i++) {
      if (greatest ? values[i] >= limit : values[i] <= limit) out.push(i);
    }
    return out;
  }

  // One script's templates, prepared when first asked for.
  function makeScript(key, info, bytes) {
    const view = new DataView(bytes.buffer, bytes.byteOffset + info.offset, info.size);
    const labelOf = [];
    const shapes = [];
    let maps = null;
    let coarse = null;
    let pos = 0;
    const end = info.size;
    const raw = [];
    while (pos + 4 <= end) {
      const label = view.getUint16(pos, true);
      const font = view.getUint8(pos + 2);
      const count = view.getUint8(pos + 3);
      pos += 4;
      const strokes = [];
      for (let s = 0; s < count && pos < end; s++) {
        const n = view.getUint8(pos++);
        if (pos + 2 * n > end) throw new Error("hw.bin: template data cut short");
        const line = [];
        for (let k = 0; k < n; k++) line.push([view.getUint8(pos + 2 * k), view.getUint8(pos + 2 * k + 1)]);
        pos += 2 * n;
        strokes.push(line);
      }
      if (label >= info.labels.length) throw new Error("hw.bin: label out of range");
      raw.push([label, font, strokes]);
    }
    const ready = () => {
      if (maps) return;
      maps = new Float32Array(raw.length * SLANTS.length * FEAT);
      coarse = new Float32Array(raw.length * SLANTS.length * COARSE);
      let t = 0;
      for (const [label, , strokes0] of raw) {
        for (const k of SLANTS) {
          const strokes = k ? strokes0.map((l) => l.map(([x, y]) => [x + k * (255 - y), y])) : strokes0;
          const p = prepare(strokes);
          labelOf.push(label);
          shapes.push(p ? p.r : EMPTY);
          if (p) {
            maps.set(p.map, t * FEAT);
            coarseMap(p.map, coarse, t * COARSE);
          }
          t++;
        }
      }
    };

    // The best labels for a drawing, best first: [{text, score}], at most max of them.
    function recognise(strokes, max = 8) {
      ready();
      const d = prepare(strokes);
      if (!d) return [];
      const q = d.map;
      const qc = coarseMap(q, new Float32Array(COARSE), 0);
      const count = labelOf.length;
      // First the coarse maps of all templates, then the full maps of the closest of those.
      const near = new Float32Array(count);
      const cm = coarse;
      for (let t = 0, o = 0; t < count; t++, o += COARSE) {
        let dot = 0;
        for (let i = 0; i < COARSE; i++) dot += qc[i] * cm[o + i];
        near[t] = dot;
      }
      const pre = closest(near, PREFILTER, true);
      const all = maps;
      const dist = new Float32Array(pre.length);
      for (let k = 0; k < pre.length; k++) {
        const o = pre[k] * FEAT;
        let dot = 0;
        for (let i = 0; i < FEAT; i++) dot += q[i] * all[o + i];
        dist[k] = Math.sqrt(Math.max(0, 2 - 2 * dot));
      }
      const scores = new Map();   // label → its templates' scores
      for (const k of closest(dist, SHORTLIST, false)) {
        const t = pre[k];
        const score = dist[k] + MIX * chamfer(d.r, shapes[t]);
        const l = labelOf[t];
        if (!scores.has(l)) scores.set(l, []);
        scores.get(l).push(score);
      }
      // A label that only one template of the shortlist stands for counts that one a little
      // worse for the places it lacks.
      const best = new Map();
      for (const [l, list] of scores) {
        list.sort((a, b) => a - b);
        let sum = 0;
        for (let k = 0; k < VOTE; k++) sum += k < list.length ? list[k] : list[list.length - 1] * 1.15;
        best.set(l, sum / VOTE);
      }
      return [...best.entries()]
        .sort((a, b) => a[1] - b[1])
        .slice(0, max)
        .map(([l, score]) => ({ text: info.labels[l], score: +score.toFixed(4) }));
    }

    return {
      key,
      name: info.name,
      langs: info.langs || [],
      labels: info.labels,
      fonts: info.fonts || [],
      get templates() { return raw.length; },
      template(i) { return { text: info.labels[raw[i][0]], font: raw[i][1], strokes: raw[i][2] }; },
      recognise,
    };
  }

  // The recogniser over hw.json (parsed) and hw.bin (ArrayBuffer or byte array).
  function load(index, bin) {
    if (!index || index.format !== 1 || !index.scripts) throw new Error("hw.json: unknown format");
    const bytes = bin instanceof Uint8Array ? bin : new Uint8Array(bin);
    const scripts = {};
    for (const [key, info] of Object.entries(index.scripts)) {
      if (info.offset + info.size > bytes.length) throw new Error("hw.bin: shorter than hw.json says");
      let made = null;
      Object.defineProperty(scripts, key, {
        enumerable: true,
        get: () => made || (made = makeScript(key, info, bytes)),
      });
    }
    // The script for a language code (hi, mr and ne share Devanagari), or null.
    const forLang = (lang) => {
      for (const [key, info] of Object.entries(index.scripts)) {
        if (key === lang || (info.langs || []).includes(lang)) return key;
      }
      return null;
    };
    return { scripts, forLang, heldOut: index.heldOut || {} };
  }

  // In a page: fetch both files from the server.
  async function fetchModel(base = "") {
    const [index, bin] = await Promise.all([
      fetch(base + "hw.json").then((r) => { if (!r.ok) throw new Error("hw.json: " + r.status); return r.json(); }),
      fetch(base + "hw.bin").then((r) => { if (!r.ok) throw new Error("hw.bin: " + r.status); return r.arrayBuffer(); }),
    ]);
    return load(index, bin);
  }

  return { load, fetchModel, prepare, chamfer, POINTS };
});

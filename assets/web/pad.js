// The pen pad: one letter is written on the canvas (mouse, pen or finger), hw.js reads it after
// a short pause, and the best letters appear under the pad; a click puts one into the text line.
// The text line goes to the app the user worked in through /api/voice/text, as voice typing does.
"use strict";
(() => {
  const $ = (id) => document.getElementById(id);
  const canvas = $("pad");
  const ctx = canvas.getContext("2d");
  const scriptSel = $("script");
  const cands = $("cands");
  const textLine = $("text");
  const state = $("state");
  const msg = $("msg");
  const hint = $("hint");

  const PAUSE_MS = 350;   // after the last stroke, then the letters are read
  const SHOWN = 8;        // candidates under the pad
  const NATIVE = {
    kn: "ಕನ್ನಡ", ta: "தமிழ்", te: "తెలుగు", ml: "മലയാളം", dev: "देवनागरी", bn: "বাংলা",
    gu: "ગુજરાતી", pa: "ਗੁਰਮੁਖੀ", or: "ଓଡ଼ିଆ",
  };

  let model = null;
  let script = null;
  let strokes = [];       // each an array of [x, y] in CSS pixels of the canvas
  let current = null;     // the stroke being drawn, with its pointer id
  let timer = 0;

  const tm = (key, vars) => QoluI18n.msg(key, vars);
  const setMsg = (text, kind) => {
    QoluI18n.show(msg, text);
    msg.className = "msg" + (kind ? " " + kind : "");
  };

  // ------------------------------------------------------------ drawing

  function fitCanvas() {
    const r = canvas.getBoundingClientRect();
    const dpr = window.devicePixelRatio || 1;
    canvas.width = Math.max(1, Math.round(r.width * dpr));
    canvas.height = Math.max(1, Math.round(r.height * dpr));
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    redraw();
  }

  function redraw() {
    const w = canvas.width / (window.devicePixelRatio || 1);
    const h = canvas.height / (window.devicePixelRatio || 1);
    ctx.clearRect(0, 0, w, h);
    ctx.save();
    ctx.strokeStyle = "#e8ebf0";
    ctx.lineWidth = 1;
    ctx.setLineDash([4, 6]);
    ctx.beginPath();
    ctx.moveTo(0, h / 2);
    ctx.lineTo(w, h / 2);
    ctx.moveTo(w / 2, 0);
    ctx.lineTo(w / 2, h);
    ctx.stroke();
    ctx.restore();
    ctx.strokeStyle = "#1d2330";
    ctx.fillStyle = "#1d2330";
    ctx.lineWidth = 5;
    ctx.lineCap = "round";
    ctx.lineJoin = "round";
    for (const s of strokes) drawStroke(s);
    hint.hidden = strokes.length > 0;
  }

  function drawStroke(s) {
    if (s.length === 1) {
      ctx.beginPath();
      ctx.arc(s[0][0], s[0][1], 3, 0, 2 * Math.PI);
      ctx.fill();
      return;
    }
    ctx.beginPath();
    ctx.moveTo(s[0][0], s[0][1]);
    for (let i = 1; i < s.length; i++) ctx.lineTo(s[i][0], s[i][1]);
    ctx.stroke();
  }

  const at = (e) => {
    const r = canvas.getBoundingClientRect();
    return [Math.round((e.clientX - r.left) * 10) / 10, Math.round((e.clientY - r.top) * 10) / 10];
  };

  canvas.addEventListener("pointerdown", (e) => {
    if (e.button !== 0 && e.pointerType === "mouse") return;
    if (current) return;   // a second finger does not start a second stroke
    e.preventDefault();
    clearTimeout(timer);
    canvas.setPointerCapture(e.pointerId);
    current = { id: e.pointerId, points: [at(e)] };
    strokes.push(current.points);
    redraw();
  });

  canvas.addEventListener("pointermove", (e) => {
    if (!current || e.pointerId !== current.id) return;
    const events = e.getCoalescedEvents ? e.getCoalescedEvents() : [];
    for (const ev of events.length ? events : [e]) {
      const p = at(ev);
      const last = current.points[current.points.length - 1];
      if (p[0] !== last[0] || p[1] !== last[1]) current.points.push(p);
    }
    redraw();
  });

  const endStroke = (e) => {
    if (!current || e.pointerId !== current.id) return;
    current = null;
    clearTimeout(timer);
    timer = setTimeout(read, PAUSE_MS);
  };
  canvas.addEventListener("pointerup", endStroke);
  canvas.addEventListener("pointercancel", endStroke);

  function clearPad() {
    clearTimeout(timer);
    strokes = [];
    current = null;
    redraw();
    showCandidates([]);
  }

  function undo() {
    clearTimeout(timer);
    if (current) return;
    strokes.pop();
    redraw();
    if (strokes.length) read();
    else showCandidates([]);
  }

  // ------------------------------------------------------------ reading

  function read() {
    if (!script || !strokes.length) return;
    const t0 = performance.now();
    const found = script.recognise(strokes, SHOWN);
    canvas.dataset.readMs = String(Math.round(performance.now() - t0));
    showCandidates(found);
  }

  function showCandidates(found) {
    cands.replaceChildren();
    for (const c of found) {
      const b = document.createElement("button");
      b.type = "button";
      b.textContent = c.text;
      b.title = c.text;
      b.addEventListener("click", () => pick(c.text));
      cands.append(b);
    }
  }

  function pick(text) {
    insert(text);
    clearPad();
  }

  // Puts text at the caret of the text line (at its end when it was never focused).
  function insert(text) {
    const v = textLine.value;
    const focused = document.activeElement === textLine;
    const a = focused ? textLine.selectionStart : v.length;
    const b = focused ? textLine.selectionEnd : v.length;
    textLine.value = v.slice(0, a) + text + v.slice(b);
    const caret = a + text.length;
    textLine.setSelectionRange(caret, caret);
    setMsg("");
  }

  // ------------------------------------------------------------ the text line

  $("undo").addEventListener("click", undo);
  $("clear").addEventListener("click", clearPad);
  $("space").addEventListener("click", () => insert(" "));
  $("back").addEventListener("click", () => {
    const chars = Array.from(textLine.value);
    chars.pop();
    textLine.value = chars.join("");
    setMsg("");
  });

  $("copy").addEventListener("click", async () => {
    const text = textLine.value;
    if (!text) return;
    let ok = false;
    try {
      await navigator.clipboard.writeText(text);
      ok = true;
    } catch (_) {
      textLine.select();
      ok = document.execCommand("copy");
    }
    setMsg(tm(ok ? "copied" : "copyFailed"), ok ? "ok" : "bad");
  });

  $("type").addEventListener("click", async () => {
    const text = textLine.value;
    if (!text.trim()) {
      setMsg(tm("pd.empty"), "bad");
      return;
    }
    let answer = null;
    let status = 0;
    try {
      const r = await fetch("/api/voice/text", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ text }),
      });
      status = r.status;
      answer = await r.json();
    } catch (_) {
      setMsg(tm("pd.noAnswer"), "bad");
      return;
    }
    if (status === 413 && answer && answer.message) {
      setMsg(String(answer.message), "bad");
    } else if (answer && answer.typed === true) {
      textLine.value = "";
      setMsg(tm("pd.typed"), "ok");
    } else {
      setMsg(tm("pd.notTyped"), "bad");
    }
  });

  document.addEventListener("keydown", (e) => {
    if (e.target === textLine || e.target === scriptSel) return;
    if (e.key === "Escape") clearPad();
    else if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "z") {
      e.preventDefault();
      undo();
    }
  });

  // ------------------------------------------------------------ start

  function useScript(key) {
    if (!model || !model.scripts[key]) return;
    script = model.scripts[key];
    scriptSel.value = key;
    QoluI18n.show(state, "");
    if (strokes.length) read();
    // Readies the script's templates before the first letter is written.
    else setTimeout(() => script && script.recognise([[[0, 0], [1, 1]]], 1), 0);
  }

  let chosen = false;   // the user picked a script here, so the typing language no longer leads
  scriptSel.addEventListener("change", () => {
    chosen = true;
    useScript(scriptSel.value);
  });

  // The event stream keeps the program from ending while the pad is open; a change of the
  // typing language changes the script until the user picks one here.
  function followEvents() {
    let events;
    try {
      events = new EventSource("/api/events");
    } catch (_) {
      return;
    }
    events.onmessage = (m) => {
      let ev;
      try {
        ev = JSON.parse(m.data);
      } catch (_) {
        return;
      }
      if (!chosen && ev && ev.type === "keys" && typeof ev.lang === "string" && model) {
        const key = model.forLang(ev.lang);
        if (key && (!script || key !== script.key)) useScript(key);
      }
    };
  }

  async function start() {
    QoluI18n.show(state, tm("pd.loading"));
    QoluI18n.follow();
    new ResizeObserver(fitCanvas).observe(canvas);
    fitCanvas();
    followEvents();
    setInterval(() => { fetch("/api/ping").catch(() => {}); }, 10000);
    const asked = new URLSearchParams(location.search);
    let lang = asked.get("lang") || "";
    const hello = fetch("/api/hello").then((r) => r.json()).catch(() => null);
    try {
      model = await QoluHw.fetchModel("");
    } catch (_) {
      QoluI18n.show(state, tm("pd.noData"));
      return;
    }
    for (const key of Object.keys(model.scripts)) {
      const name = model.scripts[key].name;
      scriptSel.add(new Option(NATIVE[key] ? NATIVE[key] + " · " + name : name, key));
    }
    scriptSel.disabled = false;
    let key = asked.get("script");
    if (!key || !model.scripts[key]) key = lang && model.forLang(lang);
    if (key) chosen = true;
    if (!key) {
      const h = await hello;
      lang = (h && h.keys && h.keys.lang) || "";
      key = model.forLang(lang);
    }
    useScript(key || Object.keys(model.scripts)[0]);
    document.body.dataset.ready = "1";
  }

  start();
})();

// Typing practice: words of a language are typed with the program's own engine, word by word,
// and the page counts the speed and how many came out right.
"use strict";
(() => {
  const $ = (id) => document.getElementById(id);
  const langSel = $("lang"), engineSel = $("engine"), sourceSel = $("source");
  const wordsList = $("words"), loading = $("loading"), keysBox = $("keys"), result = $("result");
  const doneLine = $("done"), methodNote = $("methodNote");

  const roundSize = 12;
  const indic = new Set(["kn", "hi", "mr", "ta", "te", "ml", "bn", "gu", "pa", "or", "ne"]);
  // Languages with one fixed way of typing: the method setting does not change their text.
  const fixedEngine = new Set(["ur", "ru", "uk", "el", "pt", "fr", "es", "de", "it"]);
  const t = (key, vars) => QoluI18n.text(key, vars);
  const tm = (key, vars) => QoluI18n.msg(key, vars);
  const engineNames = [
    ["phonetic", "engine.phonetic"],
    ["classic", "engine.classic"],
    ["mobile", "engine.mobile"],
  ];
  // The program carries no word list for Urdu; these everyday words need only the keys of the
  // Urdu layout.
  const urduWords = ("اور میں ہے کیا نہیں پانی کتاب دن گھر دوست شکریہ اچھا آپ ہم نام کام بات دل " +
    "سال لوگ زبان اردو شہر کل آج بھائی ہاں سب پھول رات").split(" ");

  const fallbackLangs = { kn: "Kannada · ಕನ್ನಡ" };
  let engine = "classic";
  const lists = new Map();  // "source:lang" → words

  const round = {
    words: [],     // targets
    typed: [],     // what each finished word came out as
    at: 0,         // index of the current word
    started: 0,    // time of the first key, 0 before it
    ended: 0,
    right: 0,
  };
  let ticker = 0;
  let compileSeq = 0;

  const postJSON = async (path, body) => {
    const res = await fetch(path, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
    if (!res.ok) throw new Error(String(res.status));
    return res.json();
  };

  const lang = () => langSel.value;

  // ---- words ----

  const sourcesFor = (code) => {
    if (code === "ur") return [["own", "pr.own"]];
    const s = [];
    if (indic.has(code)) s.push(["common", "pr.common"]);
    s.push(["dict", "pr.dict"]);
    return s;
  };

  const wordLike = /^[\p{L}\p{M}]+$/u;
  const loadList = async (source, code) => {
    const key = source + ":" + code;
    if (lists.has(key)) return lists.get(key);
    let words = [];
    if (source === "own") {
      words = urduWords;
    } else {
      const res = await fetch(source + "/" + code + ".txt");
      if (!res.ok) throw new Error(String(res.status));
      const text = await res.text();
      words = text.split(/\s+/).filter((w) => {
        if (!wordLike.test(w)) return false;
        const n = [...w].length;
        return source === "common" ? n >= 1 : n >= 2 && n <= 9;
      });
    }
    lists.set(key, words);
    return words;
  };

  const pick = (words, n) => {
    const out = [];
    const pool = words.slice();
    while (out.length < n && pool.length) {
      const i = Math.floor(Math.random() * pool.length);
      out.push(pool[i]);
      pool[i] = pool[pool.length - 1];
      pool.pop();
    }
    return out;
  };

  // ---- the round on screen ----

  const fmtTime = (ms) => {
    const s = Math.floor(ms / 1000);
    return Math.floor(s / 60) + ":" + String(s % 60).padStart(2, "0");
  };

  const finishedCount = () => round.typed.filter((t) => t !== undefined).length;

  const showStats = () => {
    const finished = finishedCount();
    const now = round.ended || Date.now();
    const ms = round.started ? now - round.started : 0;
    $("clock").textContent = fmtTime(ms);
    $("count").textContent = finished + " / " + round.words.length;
    $("accuracy").textContent = finished ? Math.round((100 * round.right) / finished) + "%" : "—";
    // Speed counts the words that came out right, so guessing fast does not pay.
    $("speed").textContent = finished && ms > 0 ? String(Math.round(round.right / (ms / 60000))) : "—";
  };

  const drawWords = () => {
    wordsList.replaceChildren();
    round.words.forEach((w, i) => {
      const li = document.createElement("li");
      const word = document.createElement("span");
      word.textContent = w;
      li.append(word);
      if (round.typed[i] !== undefined) {
        const ok = round.typed[i] === w.normalize("NFC");
        li.classList.add(ok ? "right" : "wrong");
        if (!ok) {
          const typed = document.createElement("span");
          typed.className = "typed";
          typed.textContent = round.typed[i] || t("pr.empty");
          li.append(typed);
        }
      } else if (i === round.at) {
        li.classList.add("current");
      }
      wordsList.append(li);
    });
  };

  const stopClock = () => {
    clearInterval(ticker);
    ticker = 0;
  };

  const newRound = async () => {
    stopClock();
    Object.assign(round, { words: [], typed: [], at: 0, started: 0, ended: 0, right: 0 });
    keysBox.value = "";
    showResult("");
    doneLine.hidden = true;
    loading.hidden = false;
    QoluI18n.show(loading, tm("pr.loading"));
    drawWords();
    showStats();
    const code = lang();
    try {
      const words = await loadList(sourceSel.value, code);
      if (code !== lang()) return;  // another language was chosen meanwhile
      round.words = pick(words, roundSize);
      loading.hidden = round.words.length > 0;
      if (!round.words.length) QoluI18n.show(loading, tm("pr.none"));
    } catch (_) {
      QoluI18n.show(loading, tm("pr.failed"));
    }
    drawWords();
    showStats();
    keysBox.disabled = !round.words.length;
    keysBox.focus();
  };

  const showResult = (text) => {
    result.textContent = text;
    const target = (round.words[round.at] || "").normalize("NFC");
    result.className = "result " + (!text ? "" : text === target ? "match" : target.startsWith(text) ? "on-track" : "off");
  };

  // ---- typing ----

  const compileKeys = (keys) => postJSON("/api/compile", { keys, lang: lang() }).then((a) => String(a.text ?? ""));

  // Mobile typing puts the best dictionary word in place when a word ends, as it does in every app.
  const finalText = async (keys) => {
    if (engine === "mobile" && indic.has(lang())) {
      const a = await postJSON("/api/mobile", { keys, lang: lang() });
      if (Array.isArray(a.cands) && a.cands.length) return String(a.cands[0]);
    }
    return compileKeys(keys);
  };

  keysBox.addEventListener("input", async () => {
    if (round.ended || !round.words.length) return;
    const keys = keysBox.value.replace(/\s+/g, "");
    if (keys !== keysBox.value) keysBox.value = keys;
    if (keys && !round.started) {
      round.started = Date.now();
      ticker = setInterval(showStats, 500);
    }
    const seq = ++compileSeq;
    if (!keys) {
      showResult("");
      return;
    }
    try {
      const text = await compileKeys(keys);
      if (seq === compileSeq) showResult(text.normalize("NFC"));
    } catch (_) {}
  });

  const finishWord = async () => {
    const keys = keysBox.value.trim();
    if (!keys || round.ended || round.at >= round.words.length) return;
    ++compileSeq;  // previews still on their way are out of date
    keysBox.value = "";
    // The next word is current at once, so that typing on does not wait for this answer.
    const index = round.at++;
    showResult("");
    drawWords();
    let text = "";
    try {
      text = (await finalText(keys)).normalize("NFC");
    } catch (_) {}
    round.typed[index] = text;
    if (text === round.words[index].normalize("NFC")) round.right++;
    if (finishedCount() === round.words.length) {
      round.ended = Date.now();
      stopClock();
      QoluI18n.show(doneLine, tm("pr.done"));
      doneLine.hidden = false;
    }
    drawWords();
    showStats();
  };

  keysBox.addEventListener("keydown", (e) => {
    if (e.key === " " || e.key === "Enter") {
      e.preventDefault();
      if (round.ended && e.key === "Enter") newRound();
      else finishWord();
    }
  });
  // Enter after a round also starts the next one while the box is not focused.
  document.addEventListener("keydown", (e) => {
    if (e.target !== keysBox && e.key === "Enter" && round.ended) newRound();
  });

  // ---- choices ----

  const fillSources = () => {
    const keep = sourceSel.value;
    sourceSel.replaceChildren();
    for (const [value, key] of sourcesFor(lang())) sourceSel.append(new Option(t(key), value));
    if ([...sourceSel.options].some((o) => o.value === keep)) sourceSel.value = keep;
    sourceSel.disabled = sourceSel.options.length < 2;
  };

  const showEngine = () => {
    engineSel.value = engine;
    const fixed = fixedEngine.has(lang());
    engineSel.disabled = fixed;
    QoluI18n.show(methodNote, tm(fixed ? "pr.fixed" : "pr.method"));
  };

  for (const [value, key] of engineNames) engineSel.append(new Option(t(key), value));

  // A change of the interface language relabels the choices and the words typed wrong.
  const relabel = () => {
    for (const [value, key] of engineNames) {
      const o = [...engineSel.options].find((x) => x.value === value);
      if (o) o.textContent = t(key);
    }
    for (const [value, key] of sourcesFor(lang())) {
      const o = [...sourceSel.options].find((x) => x.value === value);
      if (o) o.textContent = t(key);
    }
    drawWords();
  };
  QoluI18n.follow(relabel);

  langSel.addEventListener("change", () => {
    fillSources();
    showEngine();
    newRound();
  });
  sourceSel.addEventListener("change", newRound);
  $("again").addEventListener("click", newRound);
  engineSel.addEventListener("change", async () => {
    const wanted = engineSel.value;
    try {
      const state = await postJSON("/api/keys", { engine: wanted });
      if (typeof state.engine === "string") engine = state.engine;
    } catch (_) {}
    showEngine();
    keysBox.dispatchEvent(new Event("input"));
    keysBox.focus();
  });

  const followEvents = () => {
    const events = new EventSource("/api/events");
    events.onmessage = (m) => {
      let ev;
      try {
        ev = JSON.parse(m.data);
      } catch (_) {
        return;
      }
      if (ev && ev.type === "keys" && typeof ev.engine === "string" && ev.engine !== engine) {
        engine = ev.engine;
        showEngine();
      }
    };
  };

  const start = async () => {
    let keys = null;
    try {
      const hello = await (await fetch("/api/hello")).json();
      keys = hello.keys;
    } catch (_) {}
    const names = (keys && keys.langs) || fallbackLangs;
    const order = (keys && Array.isArray(keys.order) && keys.order) || Object.keys(names);
    for (const code of order) langSel.append(new Option(names[code] || code, code));
    if (keys && typeof keys.engine === "string") engine = keys.engine;
    const asked = new URLSearchParams(location.search).get("lang");
    const first = [asked, keys && keys.lang].find((c) => c && order.includes(c));
    if (first) langSel.value = first;
    fillSources();
    showEngine();
    followEvents();
    newRound();
  };

  start();
})();

// The Scan section of the main window: text recognition of images, PDFs and TIFFs, all in the
// page and offline. Images are decoded by the browser, PDF pages are drawn with PDF.js and TIFF
// pages decoded with UTIF.js, each onto a canvas that the recognition worker reads; the engine,
// its core and its language data come from the program itself, never from anywhere else. The
// readers and the engine are loaded on first use, and the worker goes again after a while idle.
"use strict";

const QoluScan = (() => {
  const byId = (id) => document.getElementById(id);
  const tr = (key, vars) => QoluI18n.text(key, vars);

  // Typing and word-list codes → the recognition data's names.
  const OCR_LANGS = {
    kn: "kan", hi: "hin", mr: "mar", ta: "tam", te: "tel", ml: "mal", bn: "ben", gu: "guj",
    pa: "pan", or: "ori", ne: "nep", en: "eng", ar: "ara", de: "deu", el: "ell", es: "spa",
    fa: "fas", fr: "fra", he: "heb", id: "ind", it: "ita", ko: "kor", nl: "nld", pl: "pol",
    pt: "por", ru: "rus", si: "sin", sv: "swe", th: "tha", tr: "tur", uk: "ukr", vi: "vie",
  };
  const INDIAN = ["kn", "hi", "mr", "ta", "te", "ml", "bn", "gu", "pa", "or", "ne"];
  const LSTM_ONLY = 1;
  // PDF pages are drawn at about 220 dots per inch, and no canvas side grows past MAX_SIDE.
  const PDF_SCALE = 3;
  const MAX_SIDE = 5000;
  // Small images (screenshots) are enlarged: the engine finds small letters badly.
  const SMALL_SIDE = 1200;
  const IDLE_MS = 120000;

  const abs = (p) => new URL(p, location.href).href;

  const scripts = {};
  function loadScript(src) {
    if (!scripts[src]) {
      scripts[src] = new Promise((resolve, reject) => {
        const s = document.createElement("script");
        s.src = src;
        s.onload = resolve;
        s.onerror = () => { delete scripts[src]; s.remove(); reject(new ScanError("sc.engine")); };
        document.head.append(s);
      });
    }
    return scripts[src];
  }

  class ScanError extends Error {
    constructor(key, vars) { super(key); this.key = key; this.vars = vars || {}; }
  }
  class Stopped extends Error {}

  // The recognition worker, kept between files and set to the language each file needs.
  const engine = {
    worker: null,
    lang: "",
    gen: 0,
    killStarting: null,
    onProgress: null,
    idleTimer: 0,

    async get(lang) {
      clearTimeout(this.idleTimer);
      await loadScript("ocr/tesseract.min.js");
      if (!this.worker) {
        const gen = this.gen;
        // The engine swallows a failure to load or set up its language data, and its start
        // then never ends: the error handler ends it here. The worker it spawns (at once, in
        // createWorker) is caught on the way, so that a failed start leaves no worker running.
        let fail;
        const broken = new Promise((_, reject) => { fail = reject; });
        broken.catch(() => {});
        const Native = window.Worker;
        let spawned = null;
        window.Worker = function (...args) { spawned = new Native(...args); return spawned; };
        let starting;
        try {
          starting = Tesseract.createWorker(lang, LSTM_ONLY, {
            // Every path the engine knows is one of ours: with all three given it has no other.
            workerPath: abs("ocr/worker.min.js"),
            corePath: abs("ocr/core/tesseract-core-simd-lstm.wasm.js"),
            langPath: abs("ocr/lang"),
            gzip: true,
            cacheMethod: "none",
            workerBlobURL: false,
            logger: (m) => { if (this.onProgress) this.onProgress(m); },
            errorHandler: (e) => fail(new Error(String(e))),
          });
        } finally {
          window.Worker = Native;
        }
        const kill = () => { if (spawned) spawned.terminate(); };
        this.killStarting = kill;
        let worker;
        try {
          worker = await Promise.race([starting, broken]);
        } catch (e) {
          kill();
          throw e;
        } finally {
          this.killStarting = null;
        }
        if (gen !== this.gen) {
          // Stopped while it started.
          worker.terminate().catch(() => {});
          throw new Stopped();
        }
        this.worker = worker;
        this.lang = lang;
      } else if (this.lang !== lang) {
        this.lang = "";
        await this.worker.reinitialize(lang, LSTM_ONLY);
        this.lang = lang;
      }
      return this.worker;
    },

    idle() {
      clearTimeout(this.idleTimer);
      this.idleTimer = setTimeout(() => this.stop(), IDLE_MS);
    },

    stop() {
      clearTimeout(this.idleTimer);
      this.gen += 1;
      if (this.killStarting) this.killStarting();
      if (this.worker) this.worker.terminate().catch(() => {});
      this.worker = null;
      this.lang = "";
    },
  };

  // What a file is, by its first bytes (names and types of dropped files are often wrong).
  function kindOf(bytes) {
    const head = new TextDecoder("latin1").decode(bytes.subarray(0, 1024));
    if (head.includes("%PDF-")) return "pdf";
    if (head.startsWith("II*\0") || head.startsWith("MM\0*")) return "tiff";
    return "image";
  }

  function whiteCanvas(w, h) {
    const c = document.createElement("canvas");
    c.width = Math.max(1, Math.round(w));
    c.height = Math.max(1, Math.round(h));
    const g = c.getContext("2d");
    g.fillStyle = "#fff";
    g.fillRect(0, 0, c.width, c.height);
    return c;
  }

  function fitScale(w, h) {
    const side = Math.max(w, h);
    if (side < SMALL_SIDE) return 2;
    return Math.min(1, MAX_SIDE / side);
  }

  async function* imagePages(bytes) {
    let bmp;
    try {
      bmp = await createImageBitmap(new Blob([bytes]));
    } catch (_) {
      throw new ScanError("sc.unreadable");
    }
    const s = fitScale(bmp.width, bmp.height);
    const c = whiteCanvas(bmp.width * s, bmp.height * s);
    const g = c.getContext("2d");
    g.imageSmoothingQuality = "high";
    g.drawImage(bmp, 0, 0, c.width, c.height);
    bmp.close();
    yield { canvas: c, k: 1, n: 1 };
  }

  async function* pdfPages(bytes, job) {
    await loadScript("doc/pdf.min.js");
    const lib = window.pdfjsLib;
    lib.GlobalWorkerOptions.workerSrc = abs("doc/pdf.worker.min.js");
    // Fonts a PDF does not carry are drawn with the system's fonts; nothing is fetched for them.
    const task = lib.getDocument({ data: bytes, isEvalSupported: false, useSystemFonts: true });
    job.onStop(() => task.destroy());
    let doc;
    try {
      doc = await task.promise;
    } catch (e) {
      if (job.stopped) throw new Stopped();
      throw new ScanError(e && e.name === "PasswordException" ? "sc.password" : "sc.unreadable");
    }
    try {
      for (let k = 1; k <= doc.numPages; k++) {
        const page = await doc.getPage(k);
        const base = page.getViewport({ scale: 1 });
        const scale = Math.min(PDF_SCALE, MAX_SIDE / Math.max(base.width, base.height));
        const vp = page.getViewport({ scale });
        const c = whiteCanvas(vp.width, vp.height);
        await page.render({ canvasContext: c.getContext("2d"), viewport: vp }).promise;
        page.cleanup();
        yield { canvas: c, k, n: doc.numPages };
      }
    } finally {
      doc.destroy();
    }
  }

  async function* tiffPages(bytes) {
    await loadScript("doc/pako_inflate.min.js");
    await loadScript("doc/UTIF.js");
    const buf = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
    let ifds;
    try {
      ifds = UTIF.decode(buf).filter((ifd) => ifd.t256 && ifd.t257);
    } catch (_) {
      throw new ScanError("sc.unreadable");
    }
    if (!ifds.length) throw new ScanError("sc.unreadable");
    for (let i = 0; i < ifds.length; i++) {
      const ifd = ifds[i];
      let rgba;
      try {
        UTIF.decodeImage(buf, ifd);
        rgba = UTIF.toRGBA8(ifd);
      } catch (_) {
        throw new ScanError("sc.unreadable");
      }
      const w = ifd.width;
      const h = ifd.height;
      if (!w || !h || rgba.length < w * h * 4) throw new ScanError("sc.unreadable");
      // Transparent parts become white paper, as they look on screen.
      const px = new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, w * h * 4);
      for (let p = 3; p < px.length; p += 4) {
        const a = px[p];
        if (a === 255) continue;
        const keep = a / 255;
        for (let ch = p - 3; ch < p; ch++) px[ch] = px[ch] * keep + 255 * (1 - keep);
        px[p] = 255;
      }
      const raw = whiteCanvas(w, h);
      raw.getContext("2d").putImageData(new ImageData(px, w, h), 0, 0);
      const s = fitScale(w, h);
      let c = raw;
      if (s !== 1) {
        c = whiteCanvas(w * s, h * s);
        c.getContext("2d").drawImage(raw, 0, 0, c.width, c.height);
      }
      yield { canvas: c, k: i + 1, n: ifds.length };
    }
  }

  function pagesOf(bytes, job) {
    switch (kindOf(bytes)) {
      case "pdf": return pdfPages(bytes, job);
      case "tiff": return tiffPages(bytes);
      default: return imagePages(bytes);
    }
  }

  // ---------------------------------------------------------------- the section

  const ui = {
    job: null,         // the running recognition, or null
    files: [],         // the files last recognised, for "Recognise again"
    chosenLang: false, // the user picked the language: it no longer follows the typing language

    init() {
      const section = byId("tab-scan");
      if (!section) return;
      this.section = section;
      byId("sc-file").addEventListener("change", (e) => {
        const files = Array.from(e.target.files || []);
        e.target.value = "";
        if (files.length) this.run(files);
      });
      section.addEventListener("dragover", (e) => {
        e.preventDefault();
        byId("sc-drop").classList.add("drop");
      });
      section.addEventListener("dragleave", (e) => {
        if (!section.contains(e.relatedTarget)) byId("sc-drop").classList.remove("drop");
      });
      section.addEventListener("drop", (e) => {
        e.preventDefault();
        byId("sc-drop").classList.remove("drop");
        const files = Array.from((e.dataTransfer && e.dataTransfer.files) || []);
        if (files.length) this.run(files);
      });
      // A screenshot pasted while the section is in view.
      document.addEventListener("paste", (e) => {
        if (section.hidden || e.target === byId("sc-text")) return;
        const files = Array.from((e.clipboardData && e.clipboardData.files) || [])
          .filter((f) => f.type.startsWith("image/"));
        if (files.length) {
          e.preventDefault();
          this.run(files);
        }
      });
      byId("sc-lang").addEventListener("change", () => { this.chosenLang = true; });
      byId("sc-again").addEventListener("click", () => { if (this.files.length) this.run(this.files); });
      byId("sc-stop").addEventListener("click", () => this.stop());
      byId("sc-write").addEventListener("click", () => this.toWrite());
      byId("sc-copy").addEventListener("click", async () => {
        const text = byId("sc-text").value;
        const ok = typeof copyText === "function" ? await copyText(text) : false;
        this.msg(QoluI18n.msg(ok ? "copied" : "copyFailed"));
      });
      byId("sc-text").addEventListener("input", () => this.buttons());
      // The typing language (set on the body by the header) gives the default language, and
      // the interface language the names in the list.
      new MutationObserver(() => this.followTypingLang())
        .observe(document.body, { attributes: true, attributeFilter: ["data-lang"] });
      new MutationObserver(() => this.fillLangs())
        .observe(document.documentElement, { attributes: true, attributeFilter: ["lang"] });
      this.fillLangs();
      this.followTypingLang();
      this.buttons();
      section.dataset.state = "idle";
    },

    fillLangs() {
      const sel = byId("sc-lang");
      const keep = sel.value;
      const uiLang = document.documentElement.lang || "en";
      const name = (code, inLang) => {
        try {
          return new Intl.DisplayNames([inLang], { type: "language" }).of(code) || code;
        } catch (_) {
          return code;
        }
      };
      const label = (code) => {
        const here = name(code, uiLang);
        const own = name(code, code);
        return own && own !== here ? `${here} · ${own}` : here;
      };
      const others = Object.keys(OCR_LANGS).filter((c) => !INDIAN.includes(c))
        .map((c) => [c, label(c)]).sort((a, b) => a[1].localeCompare(b[1], uiLang));
      sel.replaceChildren();
      for (const [c, l] of INDIAN.map((c) => [c, label(c)]).concat(others)) {
        sel.add(new Option(l, OCR_LANGS[c]));
      }
      sel.value = keep || "eng";
    },

    followTypingLang() {
      if (this.chosenLang) return;
      const code = OCR_LANGS[document.body.dataset.lang || ""];
      byId("sc-lang").value = code || "eng";
    },

    msg(text, kind) {
      const el = byId("sc-msg");
      QoluI18n.show(el, text);
      el.className = "msg" + (kind ? " " + kind : "");
    },

    setState(state) {
      this.section.dataset.state = state;
      const busy = state === "busy";
      byId("sc-stop").hidden = !busy;
      byId("sc-bar").hidden = !busy;
      byId("sc-file").disabled = busy;
      byId("sc-open").classList.toggle("disabled", busy);
      this.buttons();
    },

    buttons() {
      const busy = !!this.job;
      const empty = !byId("sc-text").value.trim();
      byId("sc-write").disabled = busy || empty;
      byId("sc-copy").disabled = busy || empty;
      byId("sc-again").disabled = busy || !this.files.length;
    },

    bar(fraction) {
      const pct = Math.max(0, Math.min(100, Math.round(100 * fraction)));
      byId("sc-fill").style.width = pct + "%";
      byId("sc-bar").setAttribute("aria-valuenow", String(pct));
    },

    preview(canvas) {
      const view = byId("sc-canvas");
      const box = byId("sc-drop");
      const s = Math.min(1, (box.clientWidth || 480) * 1.5 / canvas.width);
      view.width = Math.max(1, Math.round(canvas.width * s));
      view.height = Math.max(1, Math.round(canvas.height * s));
      view.getContext("2d").drawImage(canvas, 0, 0, view.width, view.height);
      view.hidden = false;
      byId("sc-hint").hidden = true;
    },

    stop() {
      if (this.job) this.job.stop();
    },

    async run(files) {
      if (this.job) {
        this.msg(QoluI18n.msg("sc.busy"), "bad");
        return;
      }
      const lang = byId("sc-lang").value || "eng";
      const out = byId("sc-text");
      const stops = [];
      const job = (this.job = {
        stopped: false,
        onStop: (fn) => stops.push(fn),
        stop: () => {
          if (job.stopped) return;
          job.stopped = true;
          for (const fn of stops) { try { fn(); } catch (_) { /* already gone */ } }
          engine.stop();
          wake();
        },
      });
      let wake = () => {};
      const stoppedNow = new Promise((_, reject) => { wake = () => reject(new Stopped()); });
      stoppedNow.catch(() => {});
      // Every wait ends at once when the user stops.
      const until = (p) => Promise.race([p, stoppedNow]);

      this.files = files;
      out.value = "";
      byId("sc-page").textContent = "";
      byId("sc-name").textContent = files.map((f) => f.name).join(", ");
      this.setState("busy");
      this.bar(0);
      this.msg(QoluI18n.msg("sc.loading"));
      const started = performance.now();
      const texts = [];
      let pages = 0;
      let current = { k: 1, n: 1 };
      engine.onProgress = (m) => {
        if (job.stopped) return;
        if (m.status === "recognizing text") {
          this.bar((current.k - 1 + m.progress) / current.n);
          this.msg(QoluI18n.msg("sc.working", { pct: Math.round(100 * m.progress) }));
        } else {
          this.msg(QoluI18n.msg("sc.loading"));
        }
      };
      try {
        const worker = await until(engine.get(lang));
        for (const file of files) {
          this.msg(QoluI18n.msg("sc.reading", { name: file.name }));
          let bytes;
          try {
            bytes = new Uint8Array(await until(file.arrayBuffer()));
          } catch (e) {
            if (e instanceof Stopped) throw e;
            throw new ScanError("sc.unreadable");
          }
          const source = pagesOf(bytes, job);
          try {
            for (;;) {
              const next = await until(source.next());
              if (next.done) break;
              const page = next.value;
              current = page;
              pages += 1;
              byId("sc-page").textContent = tr("sc.page", { k: page.k, n: page.n });
              this.preview(page.canvas);
              this.bar((page.k - 1) / page.n);
              const { data } = await until(worker.recognize(page.canvas));
              const text = (data && data.text ? data.text : "").replace(/\s+$/, "");
              if (text.trim()) {
                texts.push(text);
                out.value = texts.join("\n\n");
              }
              page.canvas.width = page.canvas.height = 0;
            }
          } catch (e) {
            if (e instanceof ScanError && !e.vars.name) e.vars.name = file.name;
            throw e;
          } finally {
            // Stops a reader still at work (a PDF document, mostly).
            if (job.stopped) source.return().catch(() => {});
          }
        }
        this.bar(1);
        if (!texts.length) {
          this.msg(QoluI18n.msg("sc.noText"), "bad");
          this.finish("empty");
        } else {
          const secs = ((performance.now() - started) / 1000).toFixed(1);
          this.msg(QoluI18n.msg("sc.done", { secs, pages }), "ok");
          this.finish("done");
        }
      } catch (e) {
        if (e instanceof Stopped || job.stopped) {
          this.msg(QoluI18n.msg("sc.stopped"));
          this.finish("stopped");
        } else if (e instanceof ScanError) {
          this.msg(QoluI18n.msg(e.key, e.vars), "bad");
          this.finish("error");
        } else {
          // The engine itself failed (it could not start, or its data could not be loaded).
          engine.stop();
          this.msg(QoluI18n.msg("sc.engine"), "bad");
          this.finish("error");
        }
      }
    },

    finish(state) {
      this.job = null;
      engine.onProgress = null;
      engine.idle();
      this.setState(state);
    },

    toWrite() {
      const text = byId("sc-text").value.trim();
      if (!text || typeof write === "undefined") return;
      write.insertText(text);
      if (typeof showTab === "function") showTab("write");
    },
  };

  ui.init();
  return { OCR_LANGS };
})();

// Whole documents in the Convert tab, and the fonts for them in Settings. The file goes to
// /api/document as it is (the browser reads it from disk while sending, so the upload's share of
// the bar is real); the conversion runs in the program, whose "document" messages on the event
// stream move the bar and bring the result. Names and texts from the document are put in as
// text, never as markup. Uses desktop.js's $, t, tm, api and setMsg.
"use strict";

const DOC_CAP = 256 * 1024 * 1024;
const DOC_TYPES = /\.(docx|odt)$/i;
// The failures the program names, in the page's own words; another comes as the program words it.
const DOC_REASONS = {
  notDocument: "d.e.notDocument", damaged: "d.e.damaged", encrypted: "d.e.encrypted",
  cannotWrite: "d.e.cannotWrite", exists: "d.e.cannotWrite", partTooLarge: "d.e.partTooLarge",
  noLegacyFont: "d.e.noLegacyFont", tooLarge: "d.e.tooLarge", cut: "d.e.cut", store: "d.e.store", busy: "d.e.busy", other: "d.e.other",
};

const documents = {
  file: null,
  // "idle", "sending", "running", "done", "failed": this page's view of the last document.
  phase: "idle",
  last: null,  // the last document message shown

  init() {
    const input = $("d-file");
    $("d-choose").addEventListener("click", () => input.click());
    input.addEventListener("change", () => {
      if (input.files[0]) this.pick(input.files[0]);
      input.value = "";
    });
    const zone = $("d-area");
    zone.addEventListener("dragover", (e) => {
      e.preventDefault();
      zone.classList.add("drop");
    });
    zone.addEventListener("dragleave", (e) => {
      if (!zone.contains(e.relatedTarget)) zone.classList.remove("drop");
    });
    zone.addEventListener("drop", (e) => {
      e.preventDefault();
      zone.classList.remove("drop");
      const f = e.dataTransfer.files && e.dataTransfer.files[0];
      if (f) this.pick(f);
    });
    $("d-to").addEventListener("change", () => { $("d-script-field").hidden = $("d-to").value !== "legacy"; });
    $("d-go").addEventListener("click", () => this.send());
    $("d-open").addEventListener("click", async () => {
      const answer = await api("/api/document/open", {});
      const ok = answer.status === 200 && answer.data && answer.data.ok;
      setMsg($("d-open-msg"), ok ? "" : tm("d.openFailed"), ok ? "" : "bad");
    });
    $("d-fonts").addEventListener("click", (e) => {
      const button = e.target.closest("button.add-font");
      if (button) this.addFont(button.dataset.name, button.parentElement.querySelector("select").value);
    });
    this.initSettings();
  },

  pick(file) {
    this.file = null;
    $("d-name").textContent = file.name;
    $("d-go").disabled = true;
    if (!DOC_TYPES.test(file.name)) return this.fail(tm("d.e.notDocument"));
    if (file.size > DOC_CAP) return this.fail(tm("d.e.tooLarge"));
    this.file = file;
    $("d-go").disabled = this.phase === "sending" || this.phase === "running";
    setMsg($("d-msg"), "", "");
  },

  bar(fraction, message) {
    const bar = $("d-bar");
    const percent = Math.max(0, Math.min(100, Math.round(fraction * 100)));
    bar.hidden = false;
    bar.setAttribute("aria-valuenow", String(percent));
    $("d-fill").style.width = percent + "%";
    setMsg($("d-msg"), message(percent), "");
  },

  fail(message) {
    $("d-bar").hidden = true;
    setMsg($("d-msg"), message, "bad");
  },

  failureOf(ev) {
    const key = DOC_REASONS[ev.reason];
    return key ? tm(key) : (ev.error || tm("d.e.other"));
  },

  send() {
    const file = this.file;
    if (!file || this.phase === "sending" || this.phase === "running") return;
    const to = $("d-to").value;
    const query = new URLSearchParams({ name: file.name, to });
    if (to === "legacy") query.set("script", $("d-script").value);
    this.phase = "sending";
    $("d-go").disabled = true;
    $("d-result").hidden = true;
    this.bar(0, (p) => tm("d.sending", { percent: p }));
    const xhr = new XMLHttpRequest();
    xhr.open("POST", "/api/document?" + query.toString());
    xhr.setRequestHeader("Content-Type", "application/octet-stream");
    xhr.upload.onprogress = (e) => {
      if (e.lengthComputable && this.phase === "sending") this.bar(e.loaded / e.total / 2, (p) => tm("d.sending", { percent: p * 2 }));
    };
    xhr.onload = () => {
      let data = null;
      try { data = JSON.parse(xhr.responseText); } catch (_) {}
      if (xhr.status === 202) {
        // The stream may have brought the outcome already; else it is on its way.
        if (this.phase === "sending") this.event(data || { type: "document", state: "running", done: 0, total: 1 });
        this.catchUp();
      } else {
        this.phase = "failed";
        this.fail(data && data.error in DOC_REASONS ? tm(DOC_REASONS[data.error])
          : xhr.status === 413 ? tm("d.e.tooLarge") : (data && data.message) || tm("d.e.other"));
        this.ready();
      }
    };
    xhr.onerror = () => {
      this.phase = "failed";
      this.fail(tm("d.e.cut"));
      this.ready();
    };
    xhr.send(file);
  },

  // The last state, for an outcome the stream did not bring (a reconnect).
  async catchUp() {
    if (this.phase !== "running") return;
    await new Promise((r) => setTimeout(r, 1500));
    if (this.phase !== "running") return;
    const { data } = await api("/api/document");
    if (data && data.type === "document" && this.phase === "running") this.event(data);
    if (this.phase === "running") this.catchUp();
  },

  ready() { $("d-go").disabled = !this.file; },

  // A "document" message of the event stream (or an answer of the same shape).
  event(ev) {
    if (!ev || ev.type !== "document") return;
    if (ev.state === "running") {
      this.phase = "running";
      const total = Number(ev.total) || 0;
      const part = total > 0 ? Math.min(1, Number(ev.done) / total) : 0;
      // The upload was the first half of the bar.
      this.bar(0.5 + part / 2, (p) => tm("d.converting", { percent: Math.max(0, p * 2 - 100) }));
    } else if (ev.state === "done") {
      this.phase = "done";
      this.last = ev;
      this.bar(1, () => tm("d.done"));
      setMsg($("d-msg"), tm("d.done"), "ok");
      this.showResult(ev);
      this.ready();
    } else if (ev.state === "failed") {
      this.phase = "failed";
      this.last = ev;
      $("d-result").hidden = true;
      this.fail(this.failureOf(ev));
      this.ready();
    }
  },

  showResult(ev) {
    const rep = ev.report || {};
    QoluI18n.show($("d-saved"), tm("d.savedAs", { name: ev.output || "" }));
    $("d-saved").title = (ev.folder || "") + "";
    QoluI18n.show($("d-summary"), Number(rep.runs) > 0
      ? tm("d.summary", { runs: Number(rep.runs), words: Number(rep.words) || 0 })
      : tm("d.nothing"));
    setMsg($("d-open-msg"), "", "");
    setMsg($("d-font-msg"), "", "");
    this.drawFonts(Array.isArray(rep.fonts) ? rep.fonts : []);
    const unsure = Array.isArray(rep.unsure) ? rep.unsure : [];
    $("d-unsure-box").hidden = unsure.length === 0;
    const list = $("d-unsure");
    list.replaceChildren();
    for (const u of unsure) {
      const li = document.createElement("li");
      const font = document.createElement("span");
      font.className = "doc-font";
      font.textContent = u.font || "";
      if (!u.font) QoluI18n.show(font, tm("d.noFont"));
      const sample = document.createElement("span");
      sample.className = "doc-text";
      sample.textContent = (u.text || "") + (u.cut ? "…" : "");
      const part = document.createElement("span");
      part.className = "muted";
      part.textContent = u.part || "";
      li.append(font, sample, part);
      list.append(li);
    }
    const more = (Number(rep.unsureCount) || 0) - unsure.length;
    if (more > 0) {
      const li = document.createElement("li");
      li.className = "muted";
      QoluI18n.show(li, tm("d.unsureMore", { n: more }));
      list.append(li);
    }
    $("d-result").hidden = false;
  },

  // The fonts of the document's runs; one that is not a legacy font of the list can be added.
  drawFonts(fonts) {
    const list = $("d-fonts");
    list.replaceChildren();
    const kept = new Set(((app.opts && app.opts.legacyFonts) || []).map((f) => String(f.name).toLowerCase()));
    for (const f of fonts) {
      const li = document.createElement("li");
      const name = document.createElement("span");
      name.className = "doc-font";
      name.textContent = f.name;
      const runs = document.createElement("span");
      runs.className = "muted";
      runs.textContent = "(" + Number(f.runs || 0) + ")";
      li.append(name, runs);
      if (f.listed || kept.has(String(f.name).toLowerCase())) {
        const tag = document.createElement("span");
        tag.className = "tag";
        tag.dataset.t = "d.listed";
        tag.textContent = t("d.listed");
        li.append(tag);
      } else {
        const script = document.createElement("select");
        script.setAttribute("aria-label", t("d.fontScript", { font: f.name }));
        script.add(new Option(t("c.kn"), "kn"));
        script.add(new Option(t("d.devShort"), "dev"));
        script.value = $("d-script").value;
        const add = document.createElement("button");
        add.type = "button";
        add.className = "add-font";
        add.dataset.name = f.name;
        add.textContent = t("d.addFont");
        // The visible words first, so that speaking them finds the button.
        add.setAttribute("aria-label", t("d.addFont") + ": " + f.name);
        li.append(script, add);
      }
      list.append(li);
    }
  },

  async addFont(name, script) {
    const fonts = ((app.opts && app.opts.legacyFonts) || []).slice();
    if (!fonts.some((f) => String(f.name).toLowerCase() === name.toLowerCase())) fonts.push({ name, script });
    const answer = await api("/api/opts", { legacyFonts: fonts });
    if (answer.status === 200 && answer.data) {
      applyOpts(answer.data);
      setMsg($("d-font-msg"), tm("d.added", { font: name }), "ok");
      if (this.last && this.last.report) this.drawFonts(this.last.report.fonts || []);
    } else {
      setMsg($("d-font-msg"), tm("s.legacyBad"), "bad");
    }
  },

  // ------------------------------------------------------------ Settings

  initSettings() {
    const current = () => ((app.opts && app.opts.legacyFonts) || []).slice();
    const msg = $("s-legacy-msg");
    const sendList = async (fonts) => {
      const answer = await api("/api/opts", { legacyFonts: fonts });
      if (answer.status === 200 && answer.data) {
        applyOpts(answer.data);
        return true;
      }
      setMsg(msg, tm("s.legacyBad"), "bad");
      return false;
    };
    $("s-legacy-add").addEventListener("submit", async (e) => {
      e.preventDefault();
      const box = $("s-legacy-name");
      const name = box.value.trim();
      const fonts = current();
      if (!validFontName(name) || fonts.length >= 64) {
        setMsg(msg, tm("s.legacyBad"), "bad");
        return;
      }
      setMsg(msg, "", "");
      if (fonts.some((f) => String(f.name).toLowerCase() === name.toLowerCase())) {
        box.value = "";
        return;
      }
      if (await sendList(fonts.concat([{ name, script: $("s-legacy-script").value }]))) box.value = "";
    });
    $("s-legacy").addEventListener("click", (e) => {
      const button = e.target.closest("button.remove");
      if (button) sendList(current().filter((f) => f.name !== button.dataset.name));
    });
    for (const input of document.querySelectorAll("input[data-font]")) {
      input.addEventListener("change", async () => {
        const value = input.value.trim();
        const key = input.dataset.font;
        const mayBeEmpty = key.startsWith("legacy");
        const fontMsg = $("s-fonts-msg");
        if (!(validFontName(value) || (mayBeEmpty && value === ""))) {
          setMsg(fontMsg, tm("s.fontBad"), "bad");
          return;
        }
        const answer = await api("/api/opts", { [key]: value });
        if (answer.status === 200 && answer.data) {
          applyOpts(answer.data);
          setMsg(fontMsg, answer.data.saved === false ? answer.data.message : tm("s.fontSaved"),
            answer.data.saved === false ? "bad" : "ok");
        } else {
          setMsg(fontMsg, tm("s.fontBad"), "bad");
        }
      });
    }
  },

  // The settings' part of an opts message.
  applyOpts(o) {
    const fonts = Array.isArray(o.legacyFonts) ? o.legacyFonts : [];
    const list = $("s-legacy");
    list.replaceChildren();
    if (fonts.length === 0) {
      const li = document.createElement("li");
      li.className = "none";
      li.textContent = t("s.legacyNone");
      list.append(li);
    }
    for (const f of fonts) {
      const li = document.createElement("li");
      const name = document.createElement("span");
      name.textContent = f.name;
      const script = document.createElement("span");
      script.className = "muted script";
      script.textContent = f.script === "dev" ? t("d.devShort") : t("c.kn");
      const remove = document.createElement("button");
      remove.type = "button";
      remove.className = "remove";
      remove.textContent = t("s.excludeRemove");
      remove.setAttribute("aria-label", t("s.excludeRemove") + " " + f.name);
      remove.dataset.name = f.name;
      li.append(name, script, remove);
      list.append(li);
    }
    for (const input of document.querySelectorAll("input[data-font]")) {
      if (document.activeElement !== input && typeof o[input.dataset.font] === "string") input.value = o[input.dataset.font];
    }
  },

  // A switch of the interface language: what this script drew itself.
  redraw() {
    if (app.opts) this.applyOpts(app.opts);
    if (this.last && this.last.state === "done" && this.last.report) this.drawFonts(this.last.report.fonts || []);
  },
};

// The checks the program makes: 1 to 128 bytes, no control character, no space at either end.
function validFontName(name) {
  if (!name || new TextEncoder().encode(name).length > 128) return false;
  if (/[\u0000-\u001f\u007f]/.test(name)) return false;
  return !/^ | $/.test(name);
}

documents.init();

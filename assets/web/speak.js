// Voice typing: the browser's speech recognition listens, and every finished phrase goes to the
// program, which types it into the window the user worked in last.
"use strict";
(() => {
  const query = new URLSearchParams(location.search);
  // The system the browser runs on decides where the microphone is allowed: the main window says
  // which one the program is built for; opened otherwise, the browser's own word is taken.
  const os = query.get("os") || (/Windows/.test(navigator.userAgent) ? "windows" : "linux");
  // The interface text of each failure the page explains.
  const messages = {
    "network": "sp.network",
    "not-allowed": os === "windows" ? "v.micWindows" : "v.micLinux",
    "service-not-allowed": "sp.serviceNotAllowed",
    "audio-capture": "sp.audioCapture",
    "language-not-supported": "sp.langNotSupported",
    "unsupported": "sp.unsupported",
  };
  const messageFor = (code) =>
    Object.hasOwn(messages, code) ? QoluI18n.msg(messages[code]) : QoluI18n.msg("sp.stopped", { code });

  const dot = document.getElementById("dot");
  const status = document.getElementById("status");
  const heard = document.getElementById("heard");
  const level = document.getElementById("level");
  const levelFill = document.getElementById("levelFill");
  const acts = document.getElementById("acts");
  const again = document.getElementById("again");
  const close = document.getElementById("close");

  let lang = query.get("lang") || "en-IN";
  let want = true;
  let rec = null;
  let fails = 0;
  let micStream = null;
  let audio = null;

  // The answers do not matter to the page: a lost post only loses its phrase.
  const post = (path, body) => {
    try {
      fetch(path, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(body),
      }).catch(() => {});
    } catch (_) {}
  };

  const closeSoon = (ms) => setTimeout(() => window.close(), ms);

  const stopMicrophone = () => {
    if (micStream) micStream.getTracks().forEach((t) => t.stop());
    micStream = null;
    if (audio) audio.close().catch(() => {});
    audio = null;
  };

  const stopWanting = () => {
    want = false;
    stopMicrophone();
  };

  const fail = (code) => {
    if (!want) return;  // the page gives up once
    stopWanting();
    dot.classList.remove("listening");
    dot.classList.add("failed");
    QoluI18n.show(status, messageFor(code));
    QoluI18n.show(heard, "");
    post("/api/voice/error", { error: code });
    // The window stays with its message until the user closes it or starts again.
    acts.hidden = false;
    level.hidden = true;
    again.focus();
    if (rec) try { rec.stop(); } catch (_) {}
  };

  const onResult = (e) => {
    for (let i = e.resultIndex; i < e.results.length; i++) {
      const result = e.results[i];
      const phrase = String(result[0].transcript || "").trim();
      if (result.isFinal) {
        if (!phrase) continue;
        fails = 0;
        post("/api/voice/text", { text: phrase });
        QoluI18n.show(heard, "✓ " + phrase);
      } else {
        QoluI18n.show(heard, phrase + " …");
      }
    }
  };

  const onError = (e) => {
    if (!want) return;
    const code = String(e.error || "");
    if (code === "no-speech") return;
    if (code === "aborted") {
      if (++fails > 6) fail(code);
      return;
    }
    if (Object.hasOwn(messages, code)) {
      fail(code);
      return;
    }
    if (++fails > 4) fail(code);
  };

  // Continuous recognition still ends now and then; while the page wants to listen, it starts
  // again with the language of that moment.
  const onEnd = () => {
    if (!want) return;
    setTimeout(() => {
      if (!want) return;
      try {
        rec.lang = lang;
        rec.start();
      } catch (_) {}
    }, 200);
  };

  const listen = () => {
    const Recognition = window.SpeechRecognition || window.webkitSpeechRecognition;
    if (!Recognition) {
      fail("unsupported");
      return;
    }
    rec = new Recognition();
    rec.lang = lang;
    rec.continuous = true;
    rec.interimResults = true;
    rec.maxAlternatives = 1;
    rec.onresult = onResult;
    rec.onerror = onError;
    rec.onend = onEnd;
    try {
      rec.start();
    } catch (_) {}
  };

  // The recogniser keeps the microphone to itself, so the level bar asks for it once more; without
  // it there is simply no bar.
  const showLevel = async () => {
    try {
      const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
      if (!want) {
        stream.getTracks().forEach((t) => t.stop());
        return;
      }
      micStream = stream;
      audio = new AudioContext();
      audio.resume().catch(() => {});
      const analyser = audio.createAnalyser();
      analyser.fftSize = 512;
      audio.createMediaStreamSource(stream).connect(analyser);
      const samples = new Uint8Array(analyser.fftSize);
      const frame = () => {
        if (!want) return;
        analyser.getByteTimeDomainData(samples);
        let sum = 0;
        for (const b of samples) {
          const v = (b - 128) / 128;
          sum += v * v;
        }
        const rms = Math.sqrt(sum / samples.length);
        levelFill.style.width = Math.min(100, 600 * rms) + "%";
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    } catch (_) {
      level.hidden = true;
    }
  };

  const followEvents = () => {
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
      if (!ev || typeof ev !== "object") return;
      if (ev.voice === false) {
        stopWanting();
        if (rec) try { rec.stop(); } catch (_) {}
        closeSoon(300);
      } else if (ev.voice === true && typeof ev.lang === "string" && ev.lang && ev.lang !== lang) {
        lang = ev.lang;
        if (rec) try { rec.stop(); } catch (_) {}
      }
    };
  };

  // Starting again is a fresh start of the page: a new recogniser, a new look at the microphone.
  again.addEventListener("click", () => location.reload());
  close.addEventListener("click", () => window.close());

  QoluI18n.follow();
  followEvents();
  listen();
  if (want) showLevel();
  else level.hidden = true;
})();

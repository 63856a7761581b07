"use strict";
// The recording indicator: a short dark capsule at rest that widens while a recording runs. Each
// active state has its own colour, sign and motion, so it reads at a glance: a pulsing red dot and
// thirteen bars following the input level while listening, a lavender wave while the text is being
// finished, and for a meeting its sign and running time, with an orange cloud when the service is
// out of reach. It only listens; a missed event is corrected by the next `status`, since each one
// sets the classes from scratch.

const BAR_COUNT = 13;
// Centre-weighted envelope: the middle bar 1, the outermost 0.25.
const SHAPE = Array.from({ length: BAR_COUNT }, (_, i) => 1 - Math.abs(i - 6) / 8);
// The dark ring the style sheet draws just outside the capsule (a spread shadow), which the
// window's shape must keep when nothing composites the desktop.
const RING = 1;

// One bar's height in pixels for a level (0 to 1) and a random r in [0, 1).
function pillBarHeight(level, i, r) {
  return Math.max(3, Math.round(3 + level * 22 * SHAPE[i] * (0.7 + r * 0.6)));
}

function pillActive(mode, message) {
  return mode === "listening" || mode === "transcribing" || (mode === "offline" && message === "meeting");
}

function isMeeting(mode, message) {
  return message === "meeting" && (mode === "listening" || mode === "offline");
}

// The translation target shown beside the bars: set by each "listening" status, kept otherwise.
function nextTarget(previous, mode, message) {
  if (mode !== "listening") return previous;
  return message.startsWith("translate:") ? message.slice("translate:".length).toUpperCase() : "";
}

// When the running meeting started (a time in ms), or null without one. A meeting starts with
// its "listening" status; losing the service later does not restart its clock.
function nextMeetingStart(previous, mode, message, now) {
  if (!isMeeting(mode, message)) return null;
  if (mode === "listening" || previous === null) return now;
  return previous;
}

// "0:07", "12:34", "1:02:03".
function formatElapsed(ms) {
  const total = Math.max(0, Math.floor(ms / 1000));
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const seconds = String(total % 60).padStart(2, "0");
  if (hours > 0) return hours + ":" + String(minutes).padStart(2, "0") + ":" + seconds;
  return minutes + ":" + seconds;
}

function pillClasses(mode, message, target) {
  const classes = ["pill"];
  if (pillActive(mode, message)) {
    classes.push("on", mode);
    if (isMeeting(mode, message)) classes.push("meeting");
    if (target) classes.push("tr");
  }
  return classes;
}

function startIndicator() {
  const root = document.documentElement;
  const pill = document.getElementById("pill");
  const label = document.getElementById("target");
  const clock = document.getElementById("clock");
  const bars = [...pill.querySelectorAll(".bar")];
  bars.forEach((bar, i) => bar.style.setProperty("--i", String(i)));
  let mode = "";
  let target = "";
  let meetingStart = null;
  let ticking = 0;

  // Without a compositor the window is cut to the capsule's outline, which the program takes from
  // here: the corners would otherwise show black instead of the desktop.
  const outlineChannel = window.webkit?.messageHandlers?.murmeloIndicator;
  function sendOutline() {
    if (!outlineChannel || !root.classList.contains("opaque")) return;
    const box = pill.getBoundingClientRect();
    const outline = [box.x - RING, box.y - RING, box.width + 2 * RING, box.height + 2 * RING];
    outlineChannel.postMessage(JSON.stringify(outline.map(Math.round)));
  }
  // Unblended, the engine repaints only what it thinks changed, and a few pixels of a larger
  // capsule may stay at the rounded ends of a smaller one: once the change and its fades are over,
  // the whole page is drawn again.
  let redrawing = 0;
  function redrawWhole() {
    if (!root.classList.contains("opaque")) return;
    clearTimeout(redrawing);
    redrawing = setTimeout(() => root.classList.toggle("redraw"), 250);
  }
  // Called by the program when the desktop starts or stops compositing.
  Object.defineProperty(window, "__murmeloOpaque", {
    value: (opaque) => {
      root.classList.toggle("opaque", opaque === true);
      sendOutline();
    },
  });

  // The clock only runs while a meeting does: nothing ticks at rest.
  function showClock() {
    clock.textContent = meetingStart === null ? "" : formatElapsed(Date.now() - meetingStart);
  }
  function followClock() {
    showClock();
    if (meetingStart !== null && !ticking) ticking = setInterval(showClock, 1000);
    if (meetingStart === null && ticking) {
      clearInterval(ticking);
      ticking = 0;
    }
  }

  murmelo.listen("status", (payload) => {
    mode = payload && typeof payload.state === "string" ? payload.state : "";
    const message = payload && typeof payload.message === "string" ? payload.message : "";
    target = nextTarget(target, mode, message);
    meetingStart = nextMeetingStart(meetingStart, mode, message, Date.now());
    pill.className = pillClasses(mode, message, target).join(" ");
    label.textContent = target ? "→ " + target : "";
    if (mode !== "listening") for (const bar of bars) bar.style.height = "";
    followClock();
    sendOutline();
    redrawWhole();
  });

  murmelo.listen("level", (level) => {
    if (mode !== "listening") return;
    bars.forEach((bar, i) => {
      bar.style.height = pillBarHeight(level, i, Math.random()) + "px";
    });
  });
}

if (typeof murmelo === "object" && typeof document === "object") startIndicator();

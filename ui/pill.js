"use strict";
// The recording indicator: a short dark bar at rest that widens while a recording runs, with
// thirteen bars following the input level. It only listens; a missed event is corrected by the
// next `status`, since each one sets the classes from scratch.

const BAR_COUNT = 13;
// Centre-weighted envelope: the middle bar 1, the outermost 0.25.
const SHAPE = Array.from({ length: BAR_COUNT }, (_, i) => 1 - Math.abs(i - 6) / 8);

// One bar's height in pixels for a level (0 to 1) and a random r in [0, 1).
function pillBarHeight(level, i, r) {
  return Math.max(3, Math.round(3 + level * 22 * SHAPE[i] * (0.7 + r * 0.6)));
}

function pillActive(mode, message) {
  return mode === "listening" || mode === "transcribing" || (mode === "offline" && message === "meeting");
}

// The translation target shown beside the bars: set by each "listening" status, kept otherwise.
function nextTarget(previous, mode, message) {
  if (mode !== "listening") return previous;
  return message.startsWith("translate:") ? message.slice("translate:".length).toUpperCase() : "";
}

function pillClasses(mode, message, target) {
  const classes = ["pill"];
  if (pillActive(mode, message)) {
    classes.push("on", mode);
    if (target) classes.push("tr");
  }
  return classes;
}

function startIndicator() {
  const pill = document.getElementById("pill");
  const label = document.getElementById("target");
  const bars = [...pill.querySelectorAll(".bar")];
  let mode = "";
  let target = "";

  murmelo.listen("status", (payload) => {
    mode = payload && typeof payload.state === "string" ? payload.state : "";
    const message = payload && typeof payload.message === "string" ? payload.message : "";
    target = nextTarget(target, mode, message);
    pill.className = pillClasses(mode, message, target).join(" ");
    label.textContent = target ? "→ " + target : "";
    if (mode !== "listening") for (const bar of bars) bar.style.height = "";
  });

  murmelo.listen("level", (level) => {
    if (mode !== "listening") return;
    bars.forEach((bar, i) => {
      bar.style.height = pillBarHeight(level, i, Math.random()) + "px";
    });
  });
}

if (typeof murmelo === "object" && typeof document === "object") startIndicator();

"use strict";
// The recording indicator: its colour follows the dictation state, its bars the input level.

const pill = document.getElementById("pill");
const bars = [...pill.querySelectorAll(".bar")];
const barShape = [0.5, 0.8, 1, 0.8, 0.5];

murmelo.listen("status", ({ state }) => {
  pill.dataset.state = state;
  if (state !== "listening") bars.forEach((bar) => bar.style.removeProperty("--level"));
});

murmelo.listen("level", (level) => {
  bars.forEach((bar, i) => bar.style.setProperty("--level", Math.max(0.15, level * barShape[i])));
});

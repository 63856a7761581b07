"use strict";
// Scratchpad: one free text, saved a moment after the typing stops.

const PAD_SAVE_MS = 600;

let padTimer = null;

async function savePad() {
  padTimer = null;
  try {
    await murmelo.invoke("save_scratchpad", { text: $("padText").value });
  } catch (error) {
    showAlert(error);
    return;
  }
  if (!padTimer) $("padStatus").textContent = t("saved");
}

async function loadPad() {
  if (padTimer) return;  // typing not yet saved: the field holds the newest text
  let text;
  try {
    text = await murmelo.invoke("scratchpad");
  } catch {
    return;
  }
  if (!padTimer) $("padText").value = text;
}

function onPadInput() {
  $("padStatus").textContent = "…";
  clearTimeout(padTimer);
  padTimer = setTimeout(savePad, PAD_SAVE_MS);
}

registerPage({
  name: "scratchpad",
  wire: () => $("padText").addEventListener("input", onPadInput),
  load: loadPad,
});

"use strict";
// What the window knows of the backend: the last `get_state` answer, which every page reads and
// the shell replaces on each load, and the one way a page saves the settings.

let state = null;  // the last get_state result
let meeting = false;  // this window started a meeting that has not ended

function currentOs() {
  return state && state.os ? state.os : "linux";
}

async function saveSettings(next) {
  await murmelo.invoke("save_settings", { settings: next });
  state.settings = next;
}

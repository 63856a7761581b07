"use strict";
// Playback of stored recordings: one at a time for the whole window, whichever list started it.

let player = null;  // { audio, id }

function isPlaying(id) {
  return !!player && player.id === id && !player.audio.paused && !player.audio.ended;
}

function playIcon(id) {
  return isPlaying(id) ? "pause" : "play";
}

function syncPlayButtons() {
  for (const button of document.querySelectorAll(".act-play")) {
    const playing = isPlaying(Number(button.dataset.id));
    setIcon(button, playing ? "pause" : "play");
    const label = t(playing ? "pause" : "play");
    button.title = label;
    button.setAttribute("aria-label", label);
    button.classList.toggle("on", playing);
    button.closest(".entry").classList.toggle("playing", playing);
  }
}

function stopPlayback() {
  if (!player) return;
  const { audio } = player;
  player = null;
  audio.pause();
  audio.removeAttribute("src");
  syncPlayButtons();
}

async function togglePlayback(id) {
  if (player && player.id === id) {
    if (isPlaying(id)) player.audio.pause();
    else player.audio.play().catch(showAlert);
    return;
  }
  stopPlayback();
  let address;
  try {
    address = await murmelo.invoke("history_audio", { id });
  } catch (error) {
    showAlert(error);
    return;
  }
  stopPlayback();  // another row may have started while this one waited
  const audio = new Audio(address);
  player = { audio, id };
  for (const name of ["play", "playing", "pause", "ended"]) audio.addEventListener(name, syncPlayButtons);
  audio.addEventListener("error", () => {
    if (player && player.audio === audio) stopPlayback();
  });
  try {
    await audio.play();
  } catch (error) {
    if (player && player.audio === audio) stopPlayback();
    showAlert(error && error.message ? error.message : error);
  }
}

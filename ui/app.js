"use strict";
// The main window's page: for now the account line and the live status of the last recording.

const statusText = {
  listening: "Listening…",
  transcribing: "Transcribing…",
  done: "Done",
  offline: "Offline: the recording is kept and sent later",
  idle: "Ready",
  error: "Something went wrong",
  signed_out: "Signed out",
};

function accountLine(state) {
  if (!state.signedIn) return "Not signed in.";
  return state.online ? "Signed in." : "Signed in · the service cannot be reached right now.";
}

function showStatus({ state, message }) {
  const line = document.getElementById("status");
  line.textContent = state === "error" && message ? message : statusText[state] ?? state;
  document.getElementById("status-dot").dataset.state = state;
}

async function refresh() {
  try {
    const state = await murmelo.invoke("get_state");
    document.getElementById("account").textContent = accountLine(state);
    document.getElementById("version").textContent = state.version;
  } catch (error) {
    document.getElementById("account").textContent = String(error);
  }
}

murmelo.listen("status", showStatus);
murmelo.listen("signed-in", refresh);
murmelo.listen("settings-changed", refresh);
murmelo.listen("online", refresh);
refresh();

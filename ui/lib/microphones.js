"use strict";
// The microphone lists of the setup and of Settings.

// The system's default first, then the devices; a saved device that is gone selects the default.
async function fillMicrophones(select, saved) {
  let devices = [];
  try {
    devices = await murmelo.invoke("microphones");
  } catch {
    devices = [];
  }
  select.replaceChildren(option("", t("systemDefault")), ...devices.map((name) => option(name, name)));
  select.value = devices.includes(saved) ? saved : "";
}

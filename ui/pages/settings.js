"use strict";
// Settings: the form over the settings record, the microphone test, running the setup again and
// signing out. The functions at the top are pure, so tests load this file as shipped.

let testing = false;  // the microphone test runs

// The field "languages": codes split at white space and commas, lower-cased, and only two- or
// three-letter a–z items kept.
function parseLanguages(text) {
  return String(text || "")
    .split(/[\s,]+/)
    .map((item) => item.trim().toLowerCase())
    .filter((item) => /^[a-z]{2,3}$/.test(item));
}

// The record Save sends: the current settings with the form's values.
function settingsFromForm(current, form) {
  return {
    ...current,
    ui_language: form.uiLanguage,
    mic: form.mic,
    translate_to: form.translateTo,
    cleanup: form.cleanup,
    polish: form.cleanup !== "none",
    shortcut: form.shortcut.trim(),
    transform_shortcut: form.transformShortcut.trim(),
    translate_shortcut: form.translateShortcut.trim(),
    paste_last_shortcut: form.pasteLastShortcut.trim(),
    hold_to_talk: form.holdToTalk,
    languages: parseLanguages(form.languages),
    mute_while_dictating: form.mute,
    keep_audio: form.keepAudio,
    sounds: form.sounds,
    launch_at_login: form.launchAtLogin,
    close_to_tray: form.closeToTray,
    save_history: form.saveHistory,
    meeting_system_audio: form.systemAudio,
  };
}

// The shortcut fields and the settings they fill, by their labels' keys. Each field refuses a
// combination another one of them holds.
const SHORTCUT_FIELDS = [
  ["setShortcut", "shortcut", "shortcut"],
  ["setTransform", "transform_shortcut", "transformShortcut"],
  ["setTranslateShortcut", "translate_shortcut", "translateShortcut"],
  ["setPasteLast", "paste_last_shortcut", "pasteLast"],
];

// What the other fields of the form hold now, as shortcutClash takes them.
function otherShortcutFields(id) {
  return SHORTCUT_FIELDS.filter(([other]) => other !== id).map(([other, , label]) => [label, $(other).dataset.value]);
}

// The shortcut fields, or the bindings where no field could work.
function fillShortcutRoad() {
  const binding = showBindingAdvice($("setBindingHelp"), $("setBinding"), bindingAdvice(state.shortcutRoad));
  $("setShortcutRow").classList.toggle("binding", binding);
  $("setShortcut").closest(".recorder-box").hidden = binding;
  $("setShortcutHelp").hidden = binding;
  for (const id of ["setTransform", "setTranslateShortcut", "setPasteLast"]) {
    $(id).closest(".set-row").hidden = binding;
  }
}

function fillSettings() {
  const s = state.settings;
  $("setUiLang").replaceChildren(...interfaceLanguages().map(([code, name]) => option(code, name)));
  $("setUiLang").value = s.ui_language || "auto";
  fillMicrophones($("setMic"), s.mic);
  fillTranslateSelect($("setTranslate"), s.translate_to);
  $("setCleanup").value = ["none", "light", "medium", "high"].includes(s.cleanup) ? s.cleanup : "medium";
  for (const [id, key] of SHORTCUT_FIELDS) setRecorderValue($(id), s[key]);
  fillShortcutRoad();
  $("setHold").checked = !!s.hold_to_talk;
  $("setLanguages").value = s.languages.join(", ");
  $("setMute").checked = s.mute_while_dictating !== false;
  $("setKeepAudio").checked = s.keep_audio !== false;
  $("setCloseTray").checked = s.close_to_tray !== false;
  $("setSounds").checked = !!s.sounds;
  $("setLaunch").checked = !!s.launch_at_login;
  $("setSaveHistory").checked = !!s.save_history;
  $("setSystemAudio").checked = !!s.meeting_system_audio;
  $("versionLine").textContent = "Murmelo " + state.version;
}

function readSettingsForm() {
  return {
    uiLanguage: $("setUiLang").value,
    mic: $("setMic").value,
    translateTo: $("setTranslate").value,
    cleanup: $("setCleanup").value,
    shortcut: $("setShortcut").dataset.value,
    transformShortcut: $("setTransform").dataset.value,
    translateShortcut: $("setTranslateShortcut").dataset.value,
    pasteLastShortcut: $("setPasteLast").dataset.value,
    holdToTalk: $("setHold").checked,
    languages: $("setLanguages").value,
    mute: $("setMute").checked,
    keepAudio: $("setKeepAudio").checked,
    sounds: $("setSounds").checked,
    launchAtLogin: $("setLaunch").checked,
    closeToTray: $("setCloseTray").checked,
    saveHistory: $("setSaveHistory").checked,
    systemAudio: $("setSystemAudio").checked,
  };
}

async function saveSettingsPage() {
  const status = $("saveStatus");
  const button = $("saveBtn");
  button.disabled = true;
  status.className = "save-status";
  try {
    await saveSettings(settingsFromForm(state.settings, readSettingsForm()));
    // The form shows what was stored (the languages cleaned up, say) by the time it says so.
    await load();
    status.textContent = " " + t("saved");
    status.classList.add("ok");
  } catch (error) {
    status.textContent = " " + String(error);
    status.classList.add("error");
  } finally {
    button.disabled = false;
  }
}

async function toggleMicTest() {
  if (testing) {
    testing = false;
    $("setMeterRow").hidden = true;
    $("testMicBtn").classList.remove("active");
    murmelo.invoke("mic_test_stop").catch(() => {});
    return;
  }
  try {
    await murmelo.invoke("mic_test_start", { mic: $("setMic").value });
  } catch (error) {
    showAlert(error);
    return;
  }
  testing = true;
  $("setMeter").style.width = "0%";
  $("setMeterRow").hidden = false;
  $("testMicBtn").classList.add("active");
}

async function signOut() {
  try {
    await murmelo.invoke("logout");
  } catch (error) {
    showAlert(error);
  }
  load();
}

function wireSettings() {
  for (const [id, key] of SHORTCUT_FIELDS) {
    // The dictation shortcut is the one way in; the others may be left without a key.
    attachRecorder($(id), { allowEmpty: key !== "shortcut", others: () => otherShortcutFields(id) });
  }
  $("saveBtn").addEventListener("click", saveSettingsPage);
  $("testMicBtn").addEventListener("click", toggleMicTest);
  $("copyBindingBtn").addEventListener("click", (event) => copyBindingLines(event.currentTarget));
  $("rerunSetup").addEventListener("click", () => openScreen("onboarding"));
  $("signoutBtn").addEventListener("click", signOut);
}

registerPage({
  name: "settings",
  wire: wireSettings,
  fill: fillSettings,
  events: {
    "mic-level": (level) => {
      $("setMeter").style.width = Math.round(level * 100) + "%";
    },
    "translate-chosen": (code) => {
      $("setTranslate").value = code;
    },
  },
});

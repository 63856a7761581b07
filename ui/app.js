"use strict";
// The main window's page. It keeps no data of its own: everything it shows comes from a command,
// every change goes through one, and it follows the backend through events.
//
// The functions at the top are pure (no document, no bridge), so tests load this file as shipped
// and call them; the page wires itself up at the bottom only where the bridge exists.

// ---------------------------------------------------------------------------------------------
// Constants

// Spoken languages offered by the setup.
const LANGS = [
  ["bg", "Български"], ["en", "English"], ["ru", "Русский"], ["de", "Deutsch"],
  ["fr", "Français"], ["es", "Español"], ["it", "Italiano"], ["tr", "Türkçe"],
  ["el", "Ελληνικά"], ["ro", "Română"], ["pl", "Polski"], ["uk", "Українська"],
  ["sr", "Српски"], ["nl", "Nederlands"], ["pt", "Português"],
];

// Translation targets, in menu order.
const TRANSLATE_LANGS = [
  ["en", "English"], ["bg", "Български"], ["ru", "Русский"], ["fr", "Français"],
  ["de", "Deutsch"], ["es", "Español"], ["it", "Italiano"], ["tr", "Türkçe"],
  ["el", "Ελληνικά"], ["ro", "Română"], ["pl", "Polski"], ["nl", "Nederlands"],
  ["pt", "Português"], ["uk", "Українська"], ["zh", "中文"], ["ja", "日本語"], ["ar", "العربية"],
];

const PAGES = ["home", "meeting", "insights", "dictionary", "snippets", "style", "transforms",
  "scratchpad", "history", "settings"];
const RECENT_LIMIT = 15;
const TRY_TEXT_MIN = 3;
const THOUSANDS_FROM = 10000;

// ---------------------------------------------------------------------------------------------
// Page state (rebuilt from get_state on every load)

let state = null;  // the last get_state result
let lang = "en";
let L = {};  // the current text table
let meeting = false;  // this page started a meeting that has not ended
let testing = false;  // the Settings microphone test runs
let step = 1;
let obLangs = [];
let page = "home";
let loadGeneration = 0;

// ---------------------------------------------------------------------------------------------
// Texts and languages

function textTables() {
  return typeof MURM_T === "object" && MURM_T ? MURM_T : {};
}

function t(key) {
  if (Object.hasOwn(L, key)) return L[key];
  const en = textTables().en || {};
  if (Object.hasOwn(en, key)) return en[key];
  return key;
}

// The system's language as the web view reports it: "" when none is known.
function systemLanguage() {
  const tag = typeof navigator === "object" && navigator && navigator.language;
  return typeof tag === "string" ? tag.slice(0, 2).toLowerCase() : "";
}

function canonicalLanguage(code) {
  const alias = typeof MURM_ALIAS === "object" && MURM_ALIAS ? MURM_ALIAS : {};
  return Object.hasOwn(alias, code) ? alias[code] : code;
}

function pickLanguage(saved, installer) {
  const tables = textTables();
  const system = systemLanguage() || "en";
  let candidate;
  if (saved && saved !== "auto") {
    candidate = saved;
  } else if (installer && !(installer === "en" && Object.hasOwn(tables, canonicalLanguage(system)))) {
    candidate = installer;
  } else {
    candidate = system;
  }
  const code = canonicalLanguage(candidate);
  return Object.hasOwn(tables, code) ? code : "en";
}

function isRtl(code) {
  return typeof MURM_RTL === "object" && Array.isArray(MURM_RTL) && MURM_RTL.includes(code);
}

function interfaceLanguages() {
  return typeof MURM_LANGS === "object" && Array.isArray(MURM_LANGS) ? MURM_LANGS
                                                                      : [["auto", "Auto"], ["en", "English"]];
}

// ---------------------------------------------------------------------------------------------
// Formatting

// On Linux and Windows the Super key has the name users see printed on it.
function prettyShortcut(s, os = currentOs()) {
  const superName = os === "windows" ? "Win" : "Super";
  return String(s || "")
    .split("CommandOrControl").join("Ctrl")
    .split("Super").join(superName)
    .split("+").join(" + ");
}

function currentOs() {
  return state && state.os ? state.os : "linux";
}

// The Settings field "languages": codes split at white space and commas, lower-cased, and only
// two- or three-letter a–z items kept.
function parseLanguages(text) {
  return String(text || "")
    .split(/[\s,]+/)
    .map((item) => item.trim().toLowerCase())
    .filter((item) => /^[a-z]{2,3}$/.test(item));
}

function numberFormat(options) {
  try {
    return new Intl.NumberFormat(lang, options);
  } catch {
    return new Intl.NumberFormat("en", options);
  }
}

function formatNumber(n) {
  return numberFormat().format(n);
}

// A waiting recording's length in whole seconds, at least one, in the page's language.
function recordingLength(seconds) {
  return t("recordingSeconds").replace("{n}", formatNumber(Math.max(1, Math.round(Number(seconds) || 0))));
}

function formatWords(n) {
  if (n >= THOUSANDS_FROM) {
    return numberFormat({ minimumFractionDigits: 1, maximumFractionDigits: 1 }).format(n / 1000) + "K";
  }
  return formatNumber(n);
}

function dateFormat(options) {
  try {
    return new Intl.DateTimeFormat(lang, options);
  } catch {
    return new Intl.DateTimeFormat("en", options);
  }
}

function formatTime(ms) {
  return dateFormat({ hour: "2-digit", minute: "2-digit" }).format(new Date(ms));
}

function formatDate(ms) {
  return dateFormat({ day: "numeric", month: "short" }).format(new Date(ms));
}

function startOfDay(ms) {
  const d = new Date(ms);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

function sameDay(a, b) {
  return startOfDay(a) === startOfDay(b);
}

function targetLabel(code) {
  const found = TRANSLATE_LANGS.find(([c]) => c === code);
  return found ? found[1] : code;
}

// The five bars of the microphone animation on Home, in pixels.
function micBarHeight(level, i) {
  return Math.max(8, Math.round(8 + level * 36 * (1 - Math.abs(i - 2) / 3.5)));
}

const DONE_TEXTS = new Map([["clipboard", "clipboard"], ["meeting", "meetingSaved"], ["recovered", "recovered"]]);
const LISTENING_TEXTS = new Map([["meeting", "meetingRec"], ["transform", "trListening"]]);
const ERROR_TEXTS = new Map([["offline", "offlineTransform"], ["translate_failed", "translateFailed"]]);

// The status line's text for a `status` event.
function statusText(stateName, message) {
  const m = typeof message === "string" ? message : "";
  switch (stateName) {
    case "listening":
      if (m.startsWith("translate:")) return t("listening") + " → " + targetLabel(m.slice(10));
      return t(LISTENING_TEXTS.get(m) || "listening");
    case "translate_set":
      return "→ " + targetLabel(m);
    case "transcribing":
      return t("transcribing");
    case "done":
      return t(DONE_TEXTS.get(m) || "ready");
    case "offline":
      return t(m === "meeting" ? "offlineMeeting" : "offlineSaved");
    case "error":
      return ERROR_TEXTS.has(m) ? t(ERROR_TEXTS.get(m)) : m;
    default:
      return "";
  }
}

// The record Settings' Save sends: the current settings with the form's values.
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

function translateValue(code) {
  return TRANSLATE_LANGS.some(([c]) => c === code) ? code : "en";
}

// ---------------------------------------------------------------------------------------------
// DOM helpers: data always goes in as text.

const $ = (id) => document.getElementById(id);

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function option(value, label) {
  const node = document.createElement("option");
  node.value = value;
  node.textContent = label;
  return node;
}

function showAlert(error) {
  window.alert(typeof error === "string" ? error : String(error));
}

function renderKeys(target, shortcut) {
  target.replaceChildren();
  const parts = prettyShortcut(shortcut).split(" + ").filter((p) => p !== "");
  parts.forEach((part, i) => {
    if (i > 0) target.append(el("span", "plus", "+"));
    target.append(el("kbd", "key", part));
  });
}

function applyTexts(code) {
  lang = code;
  L = textTables()[code] || {};
  document.documentElement.lang = code;
  document.documentElement.dir = isRtl(code) ? "rtl" : "ltr";
  for (const node of document.querySelectorAll("[data-t]")) node.textContent = t(node.dataset.t);
  for (const node of document.querySelectorAll("[data-t-placeholder]")) {
    node.placeholder = t(node.dataset.tPlaceholder);
  }
}

function applyTheme() {
  document.documentElement.dataset.theme = state.settings.theme === "dark" ? "dark" : "light";
}

// Elements meant for other operating systems stay hidden; `data-os` lists the ones they are for.
function applyOs() {
  for (const node of document.querySelectorAll("[data-os]")) {
    node.hidden = !node.dataset.os.split(" ").includes(state.os);
  }
}

function showScreen(name) {
  for (const id of ["langPick", "signin", "terms", "onboarding", "app"]) $(id).hidden = id !== name;
}

async function saveSettings(next) {
  await murmelo.invoke("save_settings", { settings: next });
  state.settings = next;
}

// ---------------------------------------------------------------------------------------------
// Screens

async function load() {
  const generation = ++loadGeneration;
  let fresh;
  try {
    fresh = await murmelo.invoke("get_state");
  } catch {
    return;  // the previous screen stays
  }
  if (generation !== loadGeneration) return;  // a later load overtook this one
  state = fresh;
  const settings = state.settings;
  applyTheme();
  applyTexts(pickLanguage(settings.ui_language, state.installerLanguage));
  fillLanguageSelect();
  $("setUiLang").value = settings.ui_language || "auto";
  applyOs();

  if (!settings.ui_language && !state.installerLanguage) {
    showLanguagePick();
    return;
  }
  if (!state.signedIn) {
    showScreen("signin");
  } else {
    const termsVersion = typeof MURM_TERMS === "object" && MURM_TERMS ? MURM_TERMS.version : "";
    if (settings.terms_accepted !== termsVersion) {
      showTerms();
      return;
    }
    if (!settings.onboarded) {
      openSetup();
      return;
    }
    showScreen("app");
  }
  fillSettings();
  renderKeys($("keysDictate"), settings.shortcut);
  renderKeys($("keysTransform"), settings.transform_shortcut);
  $("versionLine").textContent = "Murmelo " + state.version;
  $("offlineBadge").hidden = state.online !== false;
  if (state.signedIn) {
    showPage(page, false);
    refresh();
  }
}

function showLanguagePick() {
  const list = $("langButtons");
  list.replaceChildren();
  for (const [code, name] of interfaceLanguages()) {
    if (code === "auto") continue;
    const button = el("button", "lang-btn", name);
    button.type = "button";
    button.lang = code;
    button.dataset.code = code;
    button.addEventListener("click", async () => {
      try {
        await saveSettings({ ...state.settings, ui_language: code });
      } catch (error) {
        showAlert(error);
        return;
      }
      load();
    });
    list.append(button);
  }
  showScreen("langPick");
}

function showTerms() {
  const terms = typeof MURM_TERMS === "object" && MURM_TERMS ? MURM_TERMS : {};
  $("termsText").textContent = (lang === "bg" ? terms.bg : terms.en) || "";
  $("termsAccept").checked = false;
  $("termsNext").disabled = true;
  showScreen("terms");
}

async function acceptTerms() {
  const button = $("termsNext");
  button.disabled = true;
  try {
    await murmelo.invoke("accept_terms", { version: MURM_TERMS.version, language: lang });
  } catch (error) {
    showAlert(error);
    button.disabled = !$("termsAccept").checked;
    return;
  }
  load();
}

async function signIn() {
  const button = $("signinBtn");
  button.disabled = true;
  try {
    await murmelo.invoke("login");
  } catch (error) {
    showAlert(error);
    button.disabled = false;
  }
}

// ---------------------------------------------------------------------------------------------
// First-run setup

async function openSetup() {
  const settings = state.settings;
  $("obShortcut").value = settings.shortcut;
  $("obHold").checked = settings.hold_to_talk;
  obLangs = [...settings.languages];
  renderChips();
  $("obTry").value = "";
  $("obGreat").hidden = true;
  showStepPanel(1);
  showScreen("onboarding");
  await fillMicrophones($("obMic"), settings.mic);
  goStep(1);
}

function renderChips() {
  const box = $("obChips");
  box.replaceChildren();
  for (const [code, label] of LANGS) {
    const chip = el("button", "chip", label);
    chip.type = "button";
    chip.dataset.code = code;
    chip.setAttribute("aria-pressed", String(obLangs.includes(code)));
    chip.addEventListener("click", () => {
      obLangs = obLangs.includes(code) ? obLangs.filter((c) => c !== code) : [...obLangs, code];
      chip.setAttribute("aria-pressed", String(obLangs.includes(code)));
    });
    box.append(chip);
  }
}

function startSetupMicTest() {
  murmelo.invoke("mic_test_start", { mic: $("obMic").value }).catch(() => {});
}

function showStepPanel(n) {
  step = n;
  for (const node of document.querySelectorAll(".ob-step")) node.hidden = Number(node.dataset.step) !== n;
  [...$("obDots").children].forEach((dot, i) => dot.classList.toggle("on", i < n));
  $("obBack").style.visibility = n === 1 ? "hidden" : "visible";
  $("obNextBtn").textContent = t(n === 4 ? "obDone" : "obNext");
}

function goStep(n) {
  showStepPanel(n);
  if (n === 1) {
    startSetupMicTest();
  } else {
    murmelo.invoke("mic_test_stop").catch(() => {});
  }
  if (n === 4) {
    saveSetup(false);
    renderKeys($("obKeys"), setupShortcut());
    $("obTry").focus();
  }
}

function setupShortcut() {
  return $("obShortcut").value.trim() || state.settings.shortcut;
}

async function saveSetup(finish) {
  const settings = state.settings;
  const next = {
    ...settings,
    mic: $("obMic").value,
    shortcut: setupShortcut(),
    hold_to_talk: $("obHold").checked,
    languages: obLangs.length ? [...obLangs] : [...settings.languages],
    onboarded: finish ? true : settings.onboarded,
  };
  try {
    await saveSettings(next);
    return true;
  } catch (error) {
    showAlert(error);
    return false;
  }
}

async function finishSetup() {
  await saveSetup(true);
  await murmelo.invoke("mic_test_stop").catch(() => {});
  load();
}

// ---------------------------------------------------------------------------------------------
// The application shell

function showPage(name, runLoader = true) {
  if (!PAGES.includes(name)) return;
  page = name;
  for (const node of document.querySelectorAll(".nav-item[data-page]")) {
    node.classList.toggle("active", node.dataset.page === name);
  }
  for (const node of document.querySelectorAll(".page")) node.hidden = node.dataset.page !== name;
  if (runLoader && PAGE_LOADERS[name]) PAGE_LOADERS[name]();
}

// Each content page fills its body when opened; the pages themselves come in their own files.
const PAGE_LOADERS = {
  meeting: () => loadMeetings(),
  insights: () => loadInsights(),
  dictionary: () => loadEntries("dictionary"),
  snippets: () => loadEntries("snippets"),
  style: () => renderStyle(),
  transforms: () => loadTransforms(),
  scratchpad: () => loadPad(),
  history: () => {
    renderFilters();
    renderList($("historyList"), $("historySearch").value, undefined);
  },
};

// The theme changes at once; a failed save puts the previous one back.
async function toggleTheme() {
  const previous = state.settings.theme;
  const next = { ...state.settings, theme: previous === "dark" ? "light" : "dark" };
  state.settings.theme = next.theme;
  applyTheme();
  try {
    await saveSettings(next);
  } catch (error) {
    state.settings.theme = previous;
    applyTheme();
    showAlert(error);
  }
}

function openHelp() {
  const address = murmelo.site + "murmelo/help" + (lang === "bg" ? "?lang=bg" : "");
  murmelo.invoke("open_url", { url: address }).catch(showAlert);
}

// ---------------------------------------------------------------------------------------------
// Home

function refresh() {
  loadPending();
  loadCounters();
  loadTodayMeetings();
  renderList($("recentList"), "", "dictation", RECENT_LIMIT);
}

async function loadCounters() {
  let stats;
  try {
    stats = await murmelo.invoke("stats");
  } catch {
    return;
  }
  $("cWords").textContent = formatWords(stats.words);
  $("cWpm").textContent = stats.wpm ? formatNumber(stats.wpm) : "–";
  $("cStreak").textContent = formatNumber(stats.streak);
}

async function loadTodayMeetings() {
  let items;
  try {
    items = await murmelo.invoke("history", { query: "", kind: "meeting" });
  } catch {
    return;
  }
  const now = Date.now();
  const today = items.filter((item) => sameDay(item.created, now));
  const list = $("todayMeetings");
  list.replaceChildren();
  for (const item of today) {
    const row = el("li");
    const button = el("button", "meeting-row");
    button.type = "button";
    button.append(el("span", "meeting-title", meetingTitle(item)), el("span", "time", formatTime(item.created)));
    button.addEventListener("click", () => openMeeting(item.id));
    row.append(button);
    list.append(row);
  }
  $("noMeetings").hidden = today.length > 0;
}

function openMeeting(id) {
  selectedMeeting = id;
  showPage("meeting");
}

async function loadPending() {
  let items;
  try {
    items = await murmelo.invoke("pending_list");
  } catch {
    return;
  }
  const list = $("pendingList");
  list.replaceChildren();
  for (const item of items) {
    const row = el("li", "pending-row");
    const what = item.kind === "meeting" ? "◉ " + t("tabMeeting") : "🎙";
    row.append(el("span", "pending-kind", what));
    row.append(el("span", "time", formatDate(item.created) + " " + formatTime(item.created)));
    row.append(el("span", "num", recordingLength(item.seconds)));
    const remove = el("button", "link danger", t("del"));
    remove.type = "button";
    remove.addEventListener("click", async () => {
      if (!window.confirm(t("confirmDelete"))) return;
      try {
        await murmelo.invoke("pending_delete", { id: item.id });
      } catch (error) {
        showAlert(error);
      }
      loadPending();
    });
    row.append(remove);
    list.append(row);
  }
  $("pendingBox").hidden = items.length === 0;
}

function setStatusLine(stateName, message) {
  $("statusText").textContent = statusText(stateName, message);
  $("statusDot").dataset.state = stateName;
}

function setMicBars(level) {
  [...$("micAnim").children].forEach((bar, i) => {
    bar.style.height = micBarHeight(level, i) + "px";
  });
}

function resetMicBars() {
  for (const bar of $("micAnim").children) bar.style.height = "";
}

// ---------------------------------------------------------------------------------------------
// Settings

function fillLanguageSelect() {
  const select = $("setUiLang");
  select.replaceChildren(...interfaceLanguages().map(([code, name]) => option(code, name)));
}

function fillTranslateSelects(value) {
  for (const id of ["setTranslate", "homeTranslate"]) {
    const select = $(id);
    select.replaceChildren(...TRANSLATE_LANGS.map(([code, label]) => option(code, "→ " + label)));
    select.value = translateValue(value);
  }
}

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

function fillSettings() {
  const s = state.settings;
  fillMicrophones($("setMic"), s.mic);
  fillTranslateSelects(s.translate_to);
  $("setCleanup").value = ["none", "light", "medium", "high"].includes(s.cleanup) ? s.cleanup : "medium";
  $("setShortcut").value = s.shortcut;
  $("setTransform").value = s.transform_shortcut;
  $("setTranslateShortcut").value = s.translate_shortcut;
  $("setPasteLast").value = s.paste_last_shortcut;
  $("setHold").checked = !!s.hold_to_talk;
  $("setLanguages").value = s.languages.join(", ");
  $("setMute").checked = s.mute_while_dictating !== false;
  $("setKeepAudio").checked = s.keep_audio !== false;
  $("setCloseTray").checked = s.close_to_tray !== false;
  $("setSounds").checked = !!s.sounds;
  $("setLaunch").checked = !!s.launch_at_login;
  $("setSaveHistory").checked = !!s.save_history;
  $("setSystemAudio").checked = !!s.meeting_system_audio;
}

function readSettingsForm() {
  return {
    uiLanguage: $("setUiLang").value,
    mic: $("setMic").value,
    translateTo: $("setTranslate").value,
    cleanup: $("setCleanup").value,
    shortcut: $("setShortcut").value,
    transformShortcut: $("setTransform").value,
    translateShortcut: $("setTranslateShortcut").value,
    pasteLastShortcut: $("setPasteLast").value,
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
    status.textContent = " " + t("saved");
    status.classList.add("ok");
    await load();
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

async function changeHomeTranslate() {
  const value = $("homeTranslate").value;
  $("setTranslate").value = value;
  try {
    await saveSettings({ ...state.settings, translate_to: value });
  } catch (error) {
    showAlert(error);
  }
}

async function signOut() {
  try {
    await murmelo.invoke("logout");
  } catch (error) {
    showAlert(error);
  }
  load();
}

// ---------------------------------------------------------------------------------------------
// Events

function onStatus(payload) {
  const stateName = payload && payload.state;
  const message = payload && typeof payload.message === "string" ? payload.message : "";
  setStatusLine(stateName, message);
  const anim = $("micAnim");
  anim.dataset.state = stateName === "listening" || stateName === "transcribing" ? stateName : "";
  if (stateName !== "listening") resetMicBars();
  if (stateName === "listening" && (message === "" || message.startsWith("translate:"))) {
    $("liveBox").textContent = "";
    $("liveBox").hidden = false;
  }
  if (stateName === "signed_out") load();
  if (meeting && (stateName === "done" || stateName === "error")) {
    meeting = false;
    $("meetingLive").hidden = true;
  }
}

function onLevel(level) {
  if ($("micAnim").dataset.state === "listening") setMicBars(level);
}

function onMicLevel(level) {
  const width = Math.round(level * 100) + "%";
  $("obMeter").style.width = width;
  $("setMeter").style.width = width;
}

function onTranscript(text) {
  (meeting ? $("meetingLive") : $("liveBox")).textContent = text;
}

function boot() {
  $("signinBtn").addEventListener("click", signIn);
  $("termsAccept").addEventListener("change", () => {
    $("termsNext").disabled = !$("termsAccept").checked;
  });
  $("termsNext").addEventListener("click", acceptTerms);

  $("obMic").addEventListener("change", () => {
    if (step === 1) startSetupMicTest();
  });
  $("obBack").addEventListener("click", () => goStep(Math.max(1, step - 1)));
  $("obNextBtn").addEventListener("click", () => (step < 4 ? goStep(step + 1) : finishSetup()));
  $("obSkip").addEventListener("click", finishSetup);
  $("obTry").addEventListener("input", () => {
    $("obGreat").hidden = $("obTry").value.trim().length < TRY_TEXT_MIN;
  });

  $("collapseBtn").addEventListener("click", () => $("app").classList.toggle("collapsed"));
  $("themeBtn").addEventListener("click", toggleTheme);
  $("helpBtn").addEventListener("click", openHelp);
  for (const node of document.querySelectorAll(".nav-item[data-page]")) {
    node.addEventListener("click", () => showPage(node.dataset.page));
  }
  document.addEventListener("click", (event) => {
    const target = event.target.closest("[data-goto]");
    if (target) showPage(target.dataset.goto);
  });
  $("bannerClose").addEventListener("click", () => {
    $("banner").hidden = true;
  });
  $("retryNow").addEventListener("click", () => murmelo.invoke("pending_retry").catch(showAlert));
  $("homeTranslate").addEventListener("change", changeHomeTranslate);
  $("historySearch").addEventListener("input", () => renderList($("historyList"), $("historySearch").value));

  $("saveBtn").addEventListener("click", saveSettingsPage);
  $("testMicBtn").addEventListener("click", toggleMicTest);
  $("rerunSetup").addEventListener("click", openSetup);
  $("signoutBtn").addEventListener("click", signOut);

  murmelo.listen("status", onStatus);
  murmelo.listen("level", onLevel);
  murmelo.listen("mic-level", onMicLevel);
  murmelo.listen("transcript", onTranscript);
  murmelo.listen("history-changed", () => {
    refresh();
    if (page === "meeting") loadMeetings();
  });
  murmelo.listen("pending-changed", loadPending);
  murmelo.listen("settings-changed", load);
  murmelo.listen("signed-in", () => {
    $("signinBtn").disabled = false;
    load();
  });
  murmelo.listen("signin-failed", () => {
    $("signinBtn").disabled = false;
  });
  murmelo.listen("online", (online) => {
    if (state) state.online = online;
    $("offlineBadge").hidden = online !== false;
  });
  load();
}

if (typeof murmelo === "object" && typeof document === "object") boot();

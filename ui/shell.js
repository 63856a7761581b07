"use strict";
// The main window's frame: it loads the backend's state, picks the screen (first run or the
// application), navigates between the pages and passes the backend's events on to them.
//
// Each page registers itself here from its own file (ui/pages/):
//   registerPage({ name, wire, fill, load, screens, events })
//     name     the `data-page` of its section ("meeting" for the Notetaker)
//     wire()   once at start: its own buttons and fields
//     fill()   after each load of the state that reaches the application or the sign-in screen
//     load(d)  each time the page is shown; `d` is what the opener passed to showPage
//     screens  first-run screens it opens, by the id of their section
//     events   { name: handler } for backend events and for the window's own (LOCAL_EVENTS)
// The shell listens to each backend event once and hands it to the pages in the order they were
// registered, which is the order index.html loads them. No page calls into another: what one page
// has to tell the others goes through emit().

// Events the pages raise themselves, never the backend:
//   "history-edited"    a row's action here changed the history
//   "translate-chosen"  Home's translation target changed (its code)
const LOCAL_EVENTS = new Set(["history-edited", "translate-chosen"]);
const SCREENS = ["langPick", "signin", "terms", "onboarding", "app"];

const pages = [];
let page = "home";
let loadGeneration = 0;

function registerPage(entry) {
  pages.push(entry);
}

// Hands an event to the pages in their order; one page's failure does not keep it from the others.
function emit(event, payload) {
  for (const entry of pages) {
    const handler = entry.events && entry.events[event];
    if (!handler) continue;
    try {
      handler(payload);
    } catch (error) {
      console.error(error);
    }
  }
}

function runHook(hook, ...args) {
  for (const entry of pages) {
    if (entry[hook]) entry[hook](...args);
  }
}

function showScreen(name) {
  for (const id of SCREENS) $(id).hidden = id !== name;
}

function openScreen(name) {
  const owner = pages.find((entry) => entry.screens && entry.screens[name]);
  if (owner) owner.screens[name]();
}

function isShown(name) {
  return page === name;
}

function showPage(name, detail, runLoader = true) {
  if (!document.querySelector('.page[data-page="' + name + '"]')) return;
  page = name;
  for (const node of document.querySelectorAll(".nav-item[data-page]")) {
    node.classList.toggle("active", node.dataset.page === name);
  }
  for (const node of document.querySelectorAll(".page")) node.hidden = node.dataset.page !== name;
  const entry = pages.find((candidate) => candidate.name === name);
  if (runLoader && entry && entry.load) entry.load(detail);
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

function termsVersion() {
  return typeof MURM_TERMS === "object" && MURM_TERMS ? MURM_TERMS.version : "";
}

// Reads the state again and shows what it calls for. The previous screen stays when the backend
// does not answer, and a load overtaken by a later one shows nothing.
async function load() {
  const generation = ++loadGeneration;
  let fresh;
  try {
    fresh = await murmelo.invoke("get_state");
  } catch {
    return;
  }
  if (generation !== loadGeneration) return;
  state = fresh;
  const settings = state.settings;
  applyTheme();
  applyTexts(pickLanguage(settings.ui_language, state.installerLanguage));
  applyOs();

  if (!settings.ui_language && !state.installerLanguage) {
    openScreen("langPick");
    return;
  }
  if (!state.signedIn) {
    showScreen("signin");
  } else {
    if (settings.terms_accepted !== termsVersion()) {
      openScreen("terms");
      return;
    }
    if (!settings.onboarded) {
      openScreen("onboarding");
      return;
    }
    showScreen("app");
  }
  runHook("fill");
  if (state.signedIn) showPage(page, undefined, false);
}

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

// The frame's own share of the backend's events, handed out before the pages'.
const FRAME_EVENTS = {
  "status": (payload) => {
    if (payload && payload.state === "signed_out") load();
  },
  "settings-changed": () => load(),
  "signed-in": () => load(),
  "online": (online) => {
    if (state) state.online = online;
  },
};

function boot() {
  $("collapseBtn").addEventListener("click", () => {
    const collapsed = $("app").classList.toggle("collapsed");
    $("collapseBtn").setAttribute("aria-expanded", String(!collapsed));
  });
  $("themeBtn").addEventListener("click", toggleTheme);
  $("helpBtn").addEventListener("click", openHelp);
  for (const node of document.querySelectorAll(".nav-item[data-page]")) {
    node.addEventListener("click", () => showPage(node.dataset.page));
  }
  document.addEventListener("click", (event) => {
    const target = event.target.closest("[data-goto]");
    if (target) showPage(target.dataset.goto);
  });
  runHook("wire");

  const names = new Set(Object.keys(FRAME_EVENTS));
  for (const entry of pages) for (const name of Object.keys(entry.events || {})) names.add(name);
  for (const name of names) {
    if (LOCAL_EVENTS.has(name)) continue;
    murmelo.listen(name, (payload) => {
      if (FRAME_EVENTS[name]) FRAME_EVENTS[name](payload);
      emit(name, payload);
    });
  }
  load();
}

// The pages register while their files run; the window starts once they all have.
if (typeof murmelo === "object" && typeof document === "object") {
  document.addEventListener("DOMContentLoaded", boot);
}

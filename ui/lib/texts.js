"use strict";
// The interface language: which table the window uses and how a text is looked up in it.
// Pure but for applyTexts, so tests load this file as shipped.

let lang = "en";
let L = {};  // the current text table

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

// Switches the window to a language: its direction, and every element that names its text.
function applyTexts(code) {
  lang = code;
  L = textTables()[code] || {};
  document.documentElement.lang = code;
  document.documentElement.dir = isRtl(code) ? "rtl" : "ltr";
  for (const node of document.querySelectorAll("[data-t]")) node.textContent = t(node.dataset.t);
  for (const node of document.querySelectorAll("[data-t-label]")) {
    node.setAttribute("aria-label", t(node.dataset.tLabel));
    node.title = t(node.dataset.tLabel);
  }
  for (const node of document.querySelectorAll("[data-t-title]")) {
    node.title = t(node.dataset.tTitle);
  }
  for (const node of document.querySelectorAll("[data-t-placeholder]")) {
    node.placeholder = t(node.dataset.tPlaceholder);
  }
}

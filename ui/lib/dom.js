"use strict";
// Small DOM helpers of every page: data always goes in as text.

const COPIED_MS = 1200;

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

// A shortcut as key caps, named as the shortcut fields name them.
function renderKeys(target, shortcut) {
  target.replaceChildren();
  keyCapLabels(shortcut).forEach((part, i) => {
    if (i > 0) target.append(el("span", "plus", "+"));
    target.append(el("kbd", "key", part));
  });
}

// Longer text from the user (summaries, transcripts) takes the direction of its own first letters,
// so an English note reads right in the Arabic interface and the other way round.
function userText(tag, className, text) {
  const node = el(tag, className, text);
  node.dir = "auto";
  return node;
}

// A short text from the user inside a line of the page's own: its letters keep their order
// without turning the line around them.
function isolated(text, className) {
  return el("bdi", className, text);
}

// An icon button of a row; its label is its tooltip and its name for screen readers.
function actionButton(iconName, className, label) {
  const button = el("button", "act " + className);
  button.append(icon(iconName));
  button.type = "button";
  if (label) {
    button.title = label;
    button.setAttribute("aria-label", label);
  }
  return button;
}

function flashCopied(button, glyph) {
  button.textContent = "✓";
  button.classList.add("done");
  setTimeout(() => {
    button.textContent = glyph;
    button.classList.remove("done");
  }, COPIED_MS);
}

function flashCopiedIcon(button, iconName) {
  setIcon(button, "check");
  button.classList.add("done");
  setTimeout(() => {
    setIcon(button, iconName);
    button.classList.remove("done");
  }, COPIED_MS);
}

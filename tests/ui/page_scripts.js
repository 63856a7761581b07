"use strict";
// The scripts of a page as it ships: read from its <script src> tags in their order and run in
// one context, so the tests follow index.html and never a list of their own.
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const uiDir = path.join(__dirname, "..", "..", "ui");

function pageScripts(page) {
  const html = fs.readFileSync(path.join(uiDir, page), "utf8");
  return [...html.matchAll(/<script\s[^>]*\bsrc="([^"]+)"/g)].map((match) => match[1]);
}

// Only `navigator` and `Intl` stand in for the browser: without the bridge the scripts define
// their functions and leave the document alone.
function loadPage(page) {
  const context = vm.createContext({ navigator: { language: "en-US" }, Intl });
  for (const file of pageScripts(page)) {
    vm.runInContext(fs.readFileSync(path.join(uiDir, file), "utf8"), context, { filename: file });
  }
  return context;
}

module.exports = { uiDir, loadPage, pageScripts };

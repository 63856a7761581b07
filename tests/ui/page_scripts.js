"use strict";
// The scripts a page loads, read from its own <script src> tags in their order, so the tests run
// exactly the files the page ships and follow it when a file is added, split or moved.
const fs = require("node:fs");
const path = require("node:path");

const uiDir = path.join(__dirname, "..", "..", "ui");

function pageScripts(page) {
  const html = fs.readFileSync(path.join(uiDir, page), "utf8");
  return [...html.matchAll(/<script\b[^>]*\bsrc="([^"]+)"/g)].map((match) => match[1]);
}

module.exports = { uiDir, pageScripts };

"use strict";
// The interface languages. Loaded before the language files (texts/<code>.js), each of which adds
// its table to MURM_T; English is the table every other one has the keys of. A language file is
// `MURM_T.<code> = ` followed by a JSON object and `;`, so the build reads the same texts for the
// program's own windows and menus. Texts are plain text: the page always inserts them as text,
// never as markup.

// Interface languages in the order the pickers offer them, each named in its own script. "auto"
// means no fixed choice and has no table.
var MURM_LANGS = [
  ["auto", "Auto"],
  ["en", "English"],
  ["bg", "Български"],
  ["ru", "Русский"],
  ["fr", "Français"],
  ["de", "Deutsch"],
  ["es", "Español"],
  ["it", "Italiano"],
  ["tr", "Türkçe"],
  ["el", "Ελληνικά"],
  ["ar", "العربية"],
  ["hi", "हिन्दी"],
  ["ja", "日本語"],
  ["sv", "Svenska"],
  ["no", "Norsk"],
];

// Written right to left.
var MURM_RTL = ["ar"];

// Codes a system may report that are served by another table: both written forms of Norwegian.
var MURM_ALIAS = { nb: "no", nn: "no" };

var MURM_T = {};

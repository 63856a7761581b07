"use strict";
// The text tables and the terms as the page loads them: the shipped files, run in one context in
// the page's order, so a file that breaks another's globals fails here too.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const { uiDir, pageScripts } = require("./page_scripts.js");

// The main page's texts: the language list, one file per language, and the terms.
const textFiles = pageScripts("index.html").filter((file) => file.startsWith("texts/") || file === "terms.js");
const page = vm.createContext({});
for (const file of textFiles) {
  vm.runInContext(fs.readFileSync(path.join(uiDir, file), "utf8"), page, { filename: file });
}
const { MURM_LANGS, MURM_T, MURM_RTL, MURM_ALIAS, MURM_TERMS } = page;

const english = MURM_T.en;
const englishKeys = Object.keys(english).sort();
const languages = MURM_LANGS.map(([code]) => code).filter((code) => code !== "auto");

// What a translation must carry over unchanged: placeholders the page fills in, the shortcuts as
// they are typed into the shortcut fields, and the symbol of the button the text points to. (Keys
// named for pressing, like Ctrl+V, follow the local keyboard labels instead.)
const literalTokens = ["CapsLock", "CommandOrControl+Shift+Space", "Alt+Space", "↻"];
function mustKeep(text) {
  const placeholders = text.match(/\{[^{}]*\}/g) ?? [];
  return [...placeholders, ...literalTokens.filter((token) => text.includes(token))];
}

test("the language list starts with auto and names each table once", () => {
  assert.deepEqual([...MURM_LANGS[0]], ["auto", "Auto"]);
  assert.equal(new Set(MURM_LANGS.map(([code]) => code)).size, MURM_LANGS.length);
  for (const [code, name] of MURM_LANGS) {
    assert.ok(typeof name === "string" && name.trim() !== "", `name of ${code}`);
  }
  assert.deepEqual(Object.keys(MURM_T).sort(), [...languages].sort());
  assert.equal(MURM_T.auto, undefined);
});

test("every language has exactly the English keys", () => {
  assert.ok(englishKeys.length > 150, "the English table is whole");
  for (const code of languages) {
    assert.deepEqual(Object.keys(MURM_T[code]).sort(), englishKeys, `keys of ${code}`);
  }
});

test("every text is filled and keeps what the English one carries", () => {
  for (const code of languages) {
    for (const key of englishKeys) {
      const text = MURM_T[code][key];
      assert.equal(typeof text, "string", `${code}.${key}`);
      assert.notEqual(text.trim(), "", `${code}.${key} is empty`);
      for (const token of mustKeep(english[key])) {
        assert.ok(text.includes(token), `${code}.${key} lost ${token}: ${text}`);
      }
      // Texts are inserted as text; markup in them would show as raw tags.
      if (!/[<>]/.test(english[key])) assert.doesNotMatch(text, /[<>]/, `${code}.${key}`);
    }
  }
});

// The build reads the same files as JSON (scripts/generate-ui-texts.py), so each one must stay a
// JSON object between a fixed prefix and a fixed suffix.
test("every language file is its table as JSON between a fixed prefix and suffix", () => {
  for (const code of languages) {
    const file = `texts/${code}.js`;
    assert.ok(textFiles.includes(file), `the page loads ${file}`);
    const source = fs.readFileSync(path.join(uiDir, file), "utf8");
    const prefix = `MURM_T.${code} = `;
    assert.ok(source.startsWith(prefix) && source.endsWith(";\n"), file);
    assert.deepEqual(JSON.parse(source.slice(prefix.length, -2)), { ...MURM_T[code] }, file);
  }
});

test("aliases and right-to-left codes name real tables", () => {
  assert.deepEqual({ ...MURM_ALIAS }, { nb: "no", nn: "no" });
  for (const [alias, target] of Object.entries(MURM_ALIAS)) {
    assert.ok(MURM_T[target], `${alias} points to ${target}`);
    assert.equal(MURM_T[alias], undefined, `${alias} is not a table of its own`);
  }
  assert.deepEqual([...MURM_RTL], ["ar"]);
  for (const code of MURM_RTL) assert.ok(MURM_T[code], code);
});

test("the terms carry their version and both texts", () => {
  assert.equal(MURM_TERMS.version, "1.0");
  for (const code of ["en", "bg"]) {
    assert.equal(typeof MURM_TERMS[code], "string", code);
    assert.ok(MURM_TERMS[code].trim().length > 500, `the ${code} terms are a whole text`);
    assert.doesNotMatch(MURM_TERMS[code], /[<>]/, `the ${code} terms are plain text`);
  }
  // Bulgarian is written in Cyrillic, not left in English.
  assert.match(MURM_TERMS.bg, /[а-я]{4}/);
});

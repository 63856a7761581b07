"use strict";
// The pure parts of the two pages, from the shipped scripts: each page's files run in one context
// in the page's own order (page_scripts.js).
const test = require("node:test");
const assert = require("node:assert/strict");
const vm = require("node:vm");
const { loadPage } = require("./page_scripts.js");

const main = loadPage("index.html");
const pill = loadPage("pill.html");

// The translation targets as get_state lists them; a few are enough here.
vm.runInContext(`state = { translateTargets: [
  { code: "en", name: "English" }, { code: "de", name: "Deutsch" }, { code: "ja", name: "日本語" },
] };`, main);

test("pickLanguage: setting, then installer, then the system language", () => {
  const cases = [
    // [ui_language, installer, navigator.language, expected]
    ["auto", "", "nb-NO", "no"],
    ["", "", "nn", "no"],
    ["", "en", "ja-JP", "ja"],  // an English installer choice gives way to a supported system language
    ["", "en", "pt-BR", "en"],
    ["", "bg", "ja-JP", "bg"],
    ["", "", "de-AT", "de"],
    ["", "", "AR", "ar"],
    ["", "", "", "en"],  // nothing known
    ["", "", "zz", "en"],  // no table
    ["fr", "bg", "ja", "fr"],
    ["auto", "ru", "sv-SE", "ru"],
    ["xx", "bg", "de", "en"],  // a saved code without a table is not replaced by the installer's
  ];
  for (const [saved, installer, system, expected] of cases) {
    main.navigator = { language: system };
    assert.equal(main.pickLanguage(saved, installer), expected, JSON.stringify([saved, installer, system]));
  }
  main.navigator = undefined;
  assert.equal(main.pickLanguage("", ""), "en");
  main.navigator = { language: "en-US" };
});

test("t: the current table, then English, then the key", () => {
  vm.runInContext("L = { welcome: 'Hallo' };", main);
  assert.equal(main.t("welcome"), "Hallo");
  assert.equal(main.t("signin"), main.MURM_T.en.signin);
  assert.equal(main.t("noSuchKey"), "noSuchKey");
  assert.equal(main.t("constructor"), "constructor");
  vm.runInContext("L = {};", main);
});

test("the languages field keeps only two- or three-letter codes, lower-cased", () => {
  const cases = [
    ["DE, en;fr, x, kab", ["de", "kab"]],
    ["bg en\tru\n", ["bg", "en", "ru"]],
    [" ,, ", []],
    ["english, e1, ÉN, zh-cn", []],
  ];
  for (const [text, expected] of cases) {
    assert.deepEqual([...main.parseLanguages(text)], expected, text);
  }
});

test("Save builds the record from the form: trimmed shortcuts, polish from cleanup", () => {
  const current = { theme: "dark", onboarded: true, languages: ["bg"], polish: true, styles: { ai: "formal" } };
  const form = {
    uiLanguage: "auto", mic: "", translateTo: "en", cleanup: "none",
    shortcut: "  CapsLock ", transformShortcut: "Alt+R ", translateShortcut: "", pasteLastShortcut: " Alt+V",
    holdToTalk: false, languages: "EN, de;fr", mute: false, keepAudio: true, sounds: true,
    launchAtLogin: false, closeToTray: true, saveHistory: true, systemAudio: false,
  };
  const next = main.settingsFromForm(current, form);
  assert.equal(next.theme, "dark");
  assert.equal(next.onboarded, true);
  assert.equal(next.shortcut, "CapsLock");
  assert.equal(next.transform_shortcut, "Alt+R");
  assert.equal(next.paste_last_shortcut, "Alt+V");
  assert.deepEqual([...next.languages], ["en"]);
  assert.equal(next.polish, false);
  assert.equal(main.settingsFromForm(current, { ...form, cleanup: "light" }).polish, true);
  assert.equal(main.translateValue(""), "en");
  assert.equal(main.translateValue("ja"), "ja");
  assert.equal(main.translateValue("xx"), "en");
});

test("the status line's text for each status", () => {
  const en = main.MURM_T.en;
  const cases = [
    ["listening", "", en.listening],
    ["listening", "translate:de", en.listening + " → Deutsch"],
    ["listening", "translate:xx", en.listening + " → xx"],
    ["listening", "meeting", en.meetingRec],
    ["listening", "transform", en.trListening],
    ["listening", "other", en.listening],
    ["translate_set", "ja", "→ 日本語"],
    ["translate_set", "kk", "→ kk"],
    ["transcribing", "anything", en.transcribing],
    ["done", "", en.ready],
    ["done", "clipboard", en.clipboard],
    ["done", "meeting", en.meetingSaved],
    ["done", "recovered", en.recovered],
    ["done", "constructor", en.ready],
    ["offline", "meeting", en.offlineMeeting],
    ["offline", "saved", en.offlineSaved],
    ["error", "offline", en.offlineTransform],
    ["error", "translate_failed", en.translateFailed],
    ["error", "The rewrite came back empty.", "The rewrite came back empty."],
    ["idle", "", ""],
    ["signed_out", "Sign in to start dictating.", ""],
  ];
  for (const [state, message, expected] of cases) {
    assert.equal(main.statusText(state, message), expected, state + " / " + message);
  }
});

test("the translation target a status names, for Home's select", () => {
  const cases = [
    ["listening", "translate:de", "de"],
    ["translate_set", "ja", "ja"],
    ["listening", "", ""],
    ["listening", "meeting", ""],
    ["transcribing", "translate:de", ""],
    ["done", "", ""],
  ];
  for (const [state, message, expected] of cases) {
    assert.equal(main.statusTarget(state, message), expected, state + " / " + message);
  }
});

test("the five bars of Home follow the level around the middle bar", () => {
  const cases = [
    [0, [8, 8, 8, 8, 8]],
    [1, [23, 34, 44, 34, 23]],
    [0.5, [16, 21, 26, 21, 16]],
  ];
  for (const [level, heights] of cases) {
    assert.deepEqual([0, 1, 2, 3, 4].map((i) => main.micBarHeight(level, i)), heights, "level " + level);
  }
});

test("counters and titles: thousands from 10,000 words, meeting titles from the summary", () => {
  vm.runInContext("lang = 'en';", main);
  assert.equal(main.formatWords(9999), "9,999");
  assert.equal(main.formatWords(12345), "12.3K");
  vm.runInContext("lang = 'de';", main);
  assert.equal(main.formatWords(12345), "12,3K");
  assert.equal(main.formatWords(4321), "4.321");
  vm.runInContext("lang = 'en';", main);

  const cases = [
    [{ summary: "# Notes\n## Budget talk\n\nSpeaker 1: Q3 numbers\n", text: "x" }, "Q3 numbers"],
    [{ summary: "", text: "Speaker 2:   hello all" }, "hello all"],
    [{ summary: "no heading here", text: "transcript" }, "transcript"],
    [{ summary: "", text: "a".repeat(90) }, "a".repeat(70)],
  ];
  for (const [item, expected] of cases) assert.equal(main.meetingTitle(item), expected);
});

test("the indicator: bar heights, classes and the translation label", () => {
  // The middle bar carries the full level, the outer ones a quarter, r spreads ±30 %.
  assert.equal(pill.pillBarHeight(1, 6, 0.5), 25);
  assert.equal(pill.pillBarHeight(1, 0, 0.5), 9);
  assert.equal(pill.pillBarHeight(1, 6, 0), Math.round(3 + 22 * 0.7));
  assert.equal(pill.pillBarHeight(1, 6, 0.999999), Math.round(3 + 22 * 1.3));
  assert.equal(pill.pillBarHeight(0, 3, 0.9), 3);

  const classes = (mode, message, target) => [...pill.pillClasses(mode, message, target)].join(" ");
  const cases = [
    ["listening", "", "", "pill on listening"],
    ["listening", "translate:de", "DE", "pill on listening tr"],
    ["transcribing", "", "DE", "pill on transcribing tr"],
    ["listening", "meeting", "", "pill on listening meeting"],
    ["offline", "meeting", "", "pill on offline meeting"],
    ["offline", "saved", "DE", "pill"],
    ["transcribing", "meeting", "", "pill on transcribing"],
    ["done", "", "DE", "pill"],
    ["error", "x", "", "pill"],
    ["idle", "", "", "pill"],
    ["signed_out", "Sign in", "", "pill"],
    ["translate_set", "de", "", "pill"],
  ];
  for (const [mode, message, target, expected] of cases) {
    assert.equal(classes(mode, message, target), expected, mode + " / " + message);
  }

  // The label is set by each listening status and kept through the others.
  let target = "";
  const steps = [["listening", "translate:de", "DE"], ["transcribing", "", "DE"], ["done", "", "DE"],
    ["listening", "", ""], ["listening", "translate:pt", "PT"]];
  for (const [mode, message, expected] of steps) {
    target = pill.nextTarget(target, mode, message);
    assert.equal(target, expected, mode + " / " + message);
  }

  // A meeting's clock starts with its "listening" status and runs on when the service is lost.
  let start = null;
  const meeting = [["listening", "meeting", 1000, 1000], ["offline", "meeting", 5000, 1000],
    ["transcribing", "", 9000, null], ["offline", "meeting", 12000, 12000], ["idle", "", 13000, null],
    ["listening", "", 14000, null], ["listening", "meeting", 15000, 15000]];
  for (const [mode, message, now, expected] of meeting) {
    start = pill.nextMeetingStart(start, mode, message, now);
    assert.equal(start, expected, mode + " / " + message + " at " + now);
  }
});

test("the indicator's meeting clock", () => {
  const cases = [[0, "0:00"], [999, "0:00"], [7000, "0:07"], [754000, "12:34"], [3599000, "59:59"],
    [3600000, "1:00:00"], [3723000, "1:02:03"], [-5, "0:00"]];
  for (const [ms, expected] of cases) assert.equal(pill.formatElapsed(ms), expected, String(ms));
});

test("bindingAdvice: the lines and the text that says where they go, or the shortcut field", () => {
  const lines = ["first line", "second line"];
  const both = "first line\nsecond line";
  const cases = [
    [{ binding: true, compositor: "sway", lines }, { help: "bindingSway", lines: both }],
    [{ binding: true, compositor: "hyprland", lines }, { help: "bindingHyprland", lines: both }],
    [{ binding: true, compositor: "gnome", lines: ["toggle"] }, { help: "bindingGnome", lines: "toggle" }],
    [{ binding: true, compositor: "kde", lines: ["toggle"] }, { help: "bindingKde", lines: "toggle" }],
    [{ binding: true, compositor: "other", lines }, { help: "bindingOtherHold", lines: both }],
    [{ binding: true, compositor: "other", lines: ["toggle"] }, { help: "bindingOtherToggle", lines: "toggle" }],
    [{ binding: false }, null],
    [{ binding: true, compositor: "sway", lines: [] }, null],
    [undefined, null],  // a backend that does not say
  ];
  for (const [road, expected] of cases) {
    const advice = main.bindingAdvice(road);
    assert.deepEqual(advice && { ...advice }, expected, JSON.stringify(road));
    if (advice) assert.notEqual(main.MURM_T.en[advice.help], undefined, advice.help);
  }
});

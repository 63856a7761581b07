"use strict";
// The content pages' pure functions, from the shipped scripts in the page's order. Local days are
// counted in a zone with summer time, so a day of 23 or 25 hours is among the cases.
process.env.TZ = "Europe/Berlin";

const test = require("node:test");
const assert = require("node:assert/strict");
const vm = require("node:vm");
const { loadPage } = require("./page_scripts.js");

const page = loadPage("index.html");

function useLanguage(code) {
  vm.runInContext("lang = " + JSON.stringify(code) + "; L = MURM_T[lang];", page);
}

// A local instant in the test's zone.
const at = (y, mo, d, h = 12, mi = 0) => new Date(y, mo - 1, d, h, mi).getTime();

test("dayLabel counts whole days between local midnights", () => {
  useLanguage("en");
  const cases = [
    // [instant, now, expected]
    [at(2026, 5, 6, 0, 1), at(2026, 5, 6, 23, 59), "Today"],
    [at(2026, 5, 5, 23, 55), at(2026, 5, 6, 0, 5), "Yesterday"],  // ten minutes apart
    [at(2026, 5, 5, 0, 0), at(2026, 5, 6, 23, 59), "Yesterday"],  // nearly two days apart
    [at(2026, 5, 4, 23, 59), at(2026, 5, 6, 0, 0), "Monday, May 4"],
    // Summer time began on 29 March: that day had 23 hours.
    [at(2026, 3, 29, 0, 30), at(2026, 3, 30, 10), "Yesterday"],
    [at(2026, 3, 28, 23, 30), at(2026, 3, 30, 0, 30), "Saturday, March 28"],
    // It ended on 25 October: 25 hours.
    [at(2026, 10, 25, 0, 10), at(2026, 10, 26, 23, 50), "Yesterday"],
    [at(2026, 10, 27, 9), at(2026, 10, 26, 9), "Tuesday, October 27"],  // a clock set back
  ];
  for (const [instant, now, expected] of cases) {
    assert.equal(page.dayLabel(instant, now), expected, new Date(instant) + " at " + new Date(now));
  }
  useLanguage("de");
  assert.equal(page.dayLabel(at(2026, 5, 6), at(2026, 5, 6)), page.MURM_T.de.today);
  assert.equal(page.dayLabel(at(2026, 5, 5), at(2026, 5, 6)), page.MURM_T.de.yesterday);
  assert.equal(page.dayLabel(at(2026, 3, 28), at(2026, 5, 6)), "Samstag, 28. März");
  useLanguage("en");
});

test("meetingTitle: the line under the summary's first heading, else the transcript", () => {
  const cases = [
    [{ summary: "## Summary\n\n- We agreed on the budget.\n- More", text: "x" }, "- We agreed on the budget."],
    [{ summary: "intro\n## First\n  \n\nSpeaker 3:  Launch date\n## Second\nother", text: "x" }, "Launch date"],
    [{ summary: "## Only a heading\n\n", text: "Speaker 1: the transcript" }, "the transcript"],
    [{ summary: "#Not a heading\nline", text: "transcript" }, "transcript"],
    [{ summary: "", text: "Speaker: no digits" }, "Speaker: no digits"],
    [{ summary: "", text: "  Speaker 10:\tHello" }, "Hello"],
    [{ summary: "", text: "😀".repeat(80) }, "😀".repeat(70)],  // characters, not UTF-16 units
    [{ summary: "", text: "" }, ""],
  ];
  for (const [item, expected] of cases) assert.equal(page.meetingTitle(item), expected, JSON.stringify(item));
  // Shown without the summary's bold markers.
  const bold = { summary: "## Notes\n**Decision:** ship on **Monday**", text: "" };
  assert.equal(page.meetingTitle(bold), "**Decision:** ship on **Monday**");
  assert.equal(page.shownTitle(bold), "Decision: ship on Monday");
  assert.equal(page.shownTitle({ summary: "## Notes\n- **Budget** agreed", text: "" }), "Budget agreed");
});

test("light markdown: headings, lists, paragraphs and bold, with markup kept as text", () => {
  const plain = (runs) => runs.map((r) => (r.bold ? "[" + r.text + "]" : r.text)).join("");
  const shape = (source) => Array.from(page.markdownBlocks(source), (b) =>
    b.type === "ul" ? "ul(" + b.items.map(plain).join("|") + ")" : b.type + "(" + plain(b.runs) + ")");
  const cases = [
    ["## Summary\n\n- one\n- two\n* three\n\nAfter", ["h(Summary)", "ul(one|two|three)", "p(After)"]],
    ["- a\n\n- b", ["ul(a)", "ul(b)"]],  // a blank line ends a list
    ["- a\ntext\n- b", ["ul(a)", "p(text)", "ul(b)"]],
    ["**Decision:** ship **now**", ["p([Decision:] ship [now])"]],
    ["a **b** c **d", ["p(a [b] c **d)"]],  // the last pair is incomplete
    ["2 ** 3 is 8", ["p(2 ** 3 is 8)"]],
    ["##Heading without space\n#  Title", ["p(##Heading without space)", "p(#  Title)"]],
    ["  - indented", ["p(  - indented)"]],
    ["line\r\n## Done\r\n", ["p(line)", "h(Done)"]],
    // Markup in a summary is text.
    ["## <img src=x onerror=alert(1)>\n- <b>bold?</b>\n<script>x()</script> &amp;",
      ["h(<img src=x onerror=alert(1)>)", "ul(<b>bold?</b>)", "p(<script>x()</script> &amp;)"]],
    ["", []],
  ];
  for (const [source, expected] of cases) {
    assert.deepEqual(shape(source), expected, JSON.stringify(source));
  }
});

test("heat map: one row per weekday from Sunday, levels against the busiest day", () => {
  // Day 0 was Thursday 1 January 1970; day 20457 is Sunday 4 January 2026.
  const cases = [
    // [today, weekday of today (Sunday 0), blanks = weekday of the first of the 182 days]
    [20457, 0, 1],
    [20458, 1, 2],
    [20462, 5, 6],
    [20463, 6, 0],
    [0, 4, 5],
  ];
  for (const [today, weekday, blanks] of cases) {
    assert.equal(page.weekdayOfDay(today), weekday, "weekday of " + today);
    const cells = page.heatCells(new Array(182).fill(0), today);
    assert.equal(cells.length, 182 + blanks, "cells for " + today);
    assert.equal(cells.filter((c) => c.blank).length, blanks);
    assert.ok(cells.slice(0, blanks).every((c) => c.blank));
    assert.ok(cells.every((c, i) => c.blank || page.weekdayOfDay(c.day) === i % 7), "rows are weekdays");
    assert.equal(cells[cells.length - 1].day, today);
    assert.ok(cells.every((c) => c.level === 0), "an empty history has only empty cells");
  }
  const levels = Array.from(page.heatCells([0, 1, 2, 3, 4, 5, 6, 7, 8], 20463), (c) => c.level);
  assert.deepEqual(levels.filter((_, i) => i >= 5), [0, 1, 1, 2, 2, 3, 3, 4, 4]);
  const one = Array.from(page.heatCells([0, 1, 0], 20463), (c) => [c.count, c.level]).slice(-3);
  assert.deepEqual(one, [[0, 0], [1, 4], [0, 0]]);
  assert.deepEqual(Array.from(page.heatCells([1000, 1], 20463), (c) => c.level).slice(-2), [4, 1]);  // never below 1
});

test("heat map: month names over the weeks they begin, weekday names beside their rows", () => {
  useLanguage("en");
  // Sunday 4 January 2026 back to Tuesday 6 July 2025.
  const cells = page.heatCells(new Array(182).fill(0), 20457);
  const months = Array.from(page.heatMonths(cells), (m) => m.label + "@" + m.column);
  assert.deepEqual(months, ["Jul@0", "Aug@3", "Sep@8", "Oct@12", "Nov@16", "Dec@21", "Jan@25"]);
  // A first month whose name would touch the next one's is not named.
  const late = Array.from(page.heatMonths(page.heatCells(new Array(182).fill(0), 20457 + 21)), (m) => m.label)[0];
  assert.equal(late, "Aug");
  assert.deepEqual(Array.from(page.heatWeekdays(), (d) => d.label + "@" + d.row), ["Mon@1", "Wed@3", "Fri@5"]);
  useLanguage("ar");
  assert.doesNotMatch(page.heatWeekdays()[0].label, /[A-Za-z]/);
  useLanguage("en");
});

test("usage bars: largest first and full, the others measured against it, labels in whole percent", () => {
  const bars = page.usageBars({ work: 2, personal: 93, email: 5, ai: 0 });
  assert.deepEqual(Array.from(bars, (b) => [b.cat, b.count, b.percent]),
    [["personal", 93, 93], ["email", 5, 5], ["work", 2, 2]]);
  const widths = Array.from(bars, (b) => b.width);
  assert.equal(widths[0], 100);
  assert.ok(widths[1] > widths[2] + 2 && widths[2] > 2, "5 % and 2 % are told apart: " + widths);
  const even = page.usageBars({ a: 1, b: 1, c: 1 });
  assert.deepEqual(Array.from(even, (b) => [b.percent, b.width]), [[33, 100], [33, 100], [33, 100]]);
  assert.deepEqual([...page.usageBars({})], []);
  assert.deepEqual([...page.usageBars(undefined)], []);
  const cases = [[0, 0], [110, 0.5], [220, 1], [400, 1], [undefined, 0]];
  for (const [wpm, share] of cases) assert.equal(page.gaugeFraction(wpm), share, "gauge at " + wpm);
});

test("rows: the small line, the original-text toggle and previews", () => {
  useLanguage("en");
  const en = page.MURM_T.en;
  const meta = [
    [{ kind: "dictation", app: "Firefox", group: "" }, "Firefox"],
    [{ kind: "dictation", app: "", group: "" }, ""],
    [{ kind: "dictation", app: "Code", group: "Work" }, "Code · [folder]Work"],
    [{ kind: "meeting", app: "Zoom", group: "" }, "[meeting]" + en.tabMeeting],
    [{ kind: "transform", app: "Mail", group: "Clients" }, "[transforms]" + en.tabTransforms + " · [folder]Clients"],
  ];
  for (const [item, expected] of meta) assert.equal(page.entryMeta(item), expected, JSON.stringify(item));

  const original = [
    [{ kind: "dictation", raw: "um hello", text: "Hello", failed: false }, true],
    [{ kind: "dictation", raw: "Hello", text: "Hello", failed: false }, false],
    [{ kind: "dictation", raw: "", text: "Hello", failed: false }, false],
    [{ kind: "dictation", raw: "um", text: "", failed: true }, false],
    [{ kind: "transform", raw: "shorter", text: "Short", failed: false }, false],
  ];
  for (const [item, expected] of original) assert.equal(page.hasOriginal(item), expected, JSON.stringify(item));

  assert.equal(page.preview("a".repeat(90)), "a".repeat(90));
  assert.equal(page.preview("a".repeat(91)), "a".repeat(90) + "…");
  assert.equal(page.preview("é".repeat(95)), "é".repeat(90) + "…");
  assert.deepEqual([0, 29, 30, 89, 90, 150].map((s) => page.minutesOf(s)), [0, 0, 1, 1, 2, 3]);
});

test("quotation marks: each language's own, the ones its snippet examples use", () => {
  const languages = page.MURM_LANGS.map(([code]) => code).filter((code) => code !== "auto");
  for (const code of languages) {
    useLanguage(code);
    const [open, close] = page.quoteMarks();
    const example = page.MURM_T[code].snipEx1;
    assert.ok(open && close && example.startsWith(open) && example.indexOf(close, open.length + 1) > open.length,
      `${code}: ${open}…${close} against ${example}`);
  }
  useLanguage("de");
  assert.equal(page.quoted("Mach es kürzer"), "„Mach es kürzer“");
  useLanguage("en");
});

test("lengths and small lines in the page's language", () => {
  const languages = page.MURM_LANGS.map(([code]) => code).filter((code) => code !== "auto");
  // Languages whose own script is not Latin: an English unit left in shows as Latin letters.
  const ownScript = new Set(["bg", "ru", "el", "ar", "hi", "ja"]);
  const lengths = [
    // [shown by, seconds, its text, the number shown]
    [page.meetingLength, 1860, "meetingMinutes", 31],
    [page.recordingLength, 0.4, "recordingSeconds", 1],
    [page.recordingLength, 12.6, "recordingSeconds", 13],
  ];
  const meeting = { created: at(2026, 5, 4, 9, 30), seconds: 1860 };
  for (const code of languages) {
    useLanguage(code);
    const table = page.MURM_T[code];
    for (const [length, seconds, key, shown] of lengths) {
      const text = length(seconds);
      assert.equal(text, table[key].replace("{n}", page.formatNumber(shown)), `${code}.${key}`);
      if (ownScript.has(code)) assert.doesNotMatch(text, /[A-Za-z]/, `${code}: ${text}`);
    }
    const line = page.meetingLine(meeting, true);
    assert.ok(line.endsWith(table.listSeparator + page.meetingLength(1860)), `${code}: ${line}`);
  }
  // A middle dot beside Arabic-Indic digits reads as their zero.
  useLanguage("ar");
  assert.doesNotMatch(page.meetingLine(meeting, true), /·/);
  useLanguage("en");
  assert.equal(page.meetingLine(meeting, false), "09:30 AM · 31 min");
});

test("listState: what a list shows for its rows, search, filters and errors", () => {
  const cases = [
    [{ count: 3 }, "rows"],
    [{ count: 3, query: "x", filtered: true }, "rows"],
    [{ count: 0 }, "empty"],
    [{}, "empty"],
    [{ count: 0, query: "   " }, "empty"],
    [{ count: 0, query: "zebra" }, "no-match"],
    [{ count: 0, filtered: true }, "filtered"],
    [{ count: 0, query: "zebra", filtered: true }, "no-match"],  // the search is what the user just typed
    [{ count: 0, error: null }, "empty"],
    [{ count: 2, error: "The database is locked." }, "error"],
    [{ error: "" }, "error"],
    [{ error: "offline" }, "offline"],
  ];
  for (const [read, expected] of cases) assert.equal(page.listState(read), expected, JSON.stringify(read));

  // Each state has a drawn icon and an English line; a list's own icon and line come first.
  for (const state of ["empty", "filtered", "no-match", "offline", "error", "loading"]) {
    const look = page.stateLook(state);
    assert.ok(page.iconPath(look.icon), state + " icon");
    assert.ok(page.MURM_T.en[look.text], state + " text");
  }
  assert.deepEqual({ ...page.stateLook("empty", { icon: "history", empty: "stateHistoryEmpty" }) },
    { icon: "history", text: "stateHistoryEmpty" });
  assert.match(page.MURM_T.en.stateNoMatch, /\{query\}/);
});

test("every icon the pages name is drawn in the one icon set", () => {
  const fs = require("node:fs");
  const path = require("node:path");
  const { uiDir } = require("./page_scripts.js");
  const sources = ["index.html", ...["lib", "pages"].flatMap((dir) =>
    fs.readdirSync(path.join(uiDir, dir)).map((name) => path.join(dir, name)))];
  const named = new Set();
  const patterns = [
    /href="#i-([a-z-]+)"/g,  // the static markup's sprite references
    /\b(?:icon|setIcon\(\w+,|actionButton\(|flashCopiedIcon\(\w+,)\s*\(?\s*"([\w-]+)"/g,
    /\bicon: "([\w-]+)"/g,  // list states and row parts
  ];
  const toggle = /\? "([\w-]+)" : "([\w-]+)"/g;  // an icon that follows a toggle, on a line about icons
  for (const file of sources) {
    const text = fs.readFileSync(path.join(uiDir, file), "utf8");
    for (const pattern of patterns) for (const match of text.matchAll(pattern)) named.add(match[1]);
    for (const line of text.split("\n").filter((l) => /icon/i.test(l) && !/\bt\(/.test(l))) {
      for (const match of line.matchAll(toggle)) named.add(match[1]).add(match[2]);
    }
  }
  for (const cat of vm.runInContext("[...CAT_ICONS]", page)) named.add(cat);
  for (const name of ["heart", "heart-filled", "play", "pause", "copy", "retry", "original", "folder", "trash", "check"]) {
    assert.ok(named.has(name), name + " is named by the pages");
  }
  assert.deepEqual([...named].filter((name) => !page.iconPath(name)), []);
  // Retry and original must not look alike.
  assert.notEqual(page.iconPath("retry"), page.iconPath("original"));
});

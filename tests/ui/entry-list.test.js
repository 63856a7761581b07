"use strict";
// The entry lists' drawing decisions, from the shipped scripts: how many rows a gap takes, the day
// headings of rows drawn in pieces, and which searches are asked for while typing fast.

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPage } = require("./page_scripts.js");

const page = loadPage("index.html");
// Values of the page's own realm, comparable with this one's.
const plain = (value) => JSON.parse(JSON.stringify(value));

test("rowsToDraw: enough of the shortest rows to fill the gap, within what is left and allowed", () => {
  const shortest = 48;
  const cases = [
    // [gapPx, left, most, expected]
    [0, 300, Infinity, 0],             // the drawn rows already reach the wanted place
    [-500, 300, Infinity, 0],
    [1, 300, Infinity, 1],
    [shortest * 10, 300, Infinity, 10],
    [shortest * 10 + 1, 300, Infinity, 11],
    [shortest * 10, 4, Infinity, 4],   // only four rows left
    [shortest * 10, 0, Infinity, 0],
    [shortest * 100, 300, 40, 40],     // a long jump is drawn over several frames
  ];
  for (const [gapPx, left, most, expected] of cases) {
    assert.equal(page.rowsToDraw({ gapPx, left, most }), expected, JSON.stringify({ gapPx, left, most }));
  }
});

test("dayPieces: one heading per day, none again for a day the rows drawn before ended with", () => {
  const label = (created) => "day " + Math.floor(created / 10);
  const items = [{ created: 21 }, { created: 20 }, { created: 15 }, { created: 2 }];
  const shape = (pieces) => Array.from(pieces, (piece) => ("day" in piece ? piece.day : piece.item.created));
  assert.deepEqual(shape(page.dayPieces(items, null, label)), ["day 2", 21, 20, "day 1", 15, "day 0", 2]);
  // The same rows drawn in two pieces give the same headings.
  const first = page.dayPieces(items.slice(0, 2), null, label);
  const second = page.dayPieces(items.slice(2), "day 2", label);
  assert.deepEqual(shape([...first, ...second]), ["day 2", 21, 20, "day 1", 15, "day 0", 2]);
  assert.deepEqual(shape(page.dayPieces(items.slice(1, 2), "day 2", label)), [20]);
  assert.equal(page.dayPieces([], "day 2", label).length, 0);
});

test("askLatest: one search at a time, then only the latest of those typed meanwhile", async () => {
  const asked = [];
  const pending = [];
  const ask = (wish) => {
    asked.push(wish);
    return new Promise((resolve) => pending.push(() => resolve("answer " + wish)));
  };
  const state = {};
  const first = page.askLatest(state, "m", ask);
  const overtaken = [page.askLatest(state, "me", ask), page.askLatest(state, "mee", ask)];
  assert.deepEqual(asked, ["m"]);
  assert.deepEqual(await Promise.all(overtaken), [undefined, undefined]);
  pending.shift()();
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(asked, ["m", "mee"]);  // "me" is never asked for
  pending.shift()();
  assert.deepEqual(plain(await first), { wish: "mee", value: "answer mee" });
  // With nothing awaited, the next wish is asked for at once and answered to its caller.
  const next = page.askLatest(state, "meet", ask);
  assert.deepEqual(asked, ["m", "mee", "meet"]);
  pending.shift()();
  assert.deepEqual(plain(await next), { wish: "meet", value: "answer meet" });
});

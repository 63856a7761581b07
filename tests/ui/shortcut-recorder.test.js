"use strict";
// The shortcut fields' pure parts: key events to the stored string, the caps' names, and clashes
// between the program's own shortcuts.
const test = require("node:test");
const assert = require("node:assert/strict");
const vm = require("node:vm");
const { loadPage } = require("./page_scripts.js");

const main = loadPage("index.html");
vm.runInContext("state = { os: 'linux' };", main);

// Key events as the web view sends them: the modifiers' flags follow what is held.
function down(code, key, held = []) {
  return ["keydown", event(code, key, held)];
}
function up(code, key, held = []) {
  return ["keyup", event(code, key, held)];
}
function event(code, key, held) {
  return { code, key, ctrlKey: held.includes("ctrl"), altKey: held.includes("alt"),
           shiftKey: held.includes("shift"), metaKey: held.includes("super") };
}

// The last action and value after a run of events, as the field would see them.
function record(events, allowEmpty = true) {
  let recording = { modifiers: [], key: "" };
  let last = null;
  for (const [type, e] of events) {
    const step = main.recorderStep(recording, type, e, allowEmpty);
    recording = step.recording;
    last = step;
    if (step.action !== "show" && step.action !== "none") break;
  }
  return [last.action, last.value === undefined ? main.capLabels(recording.modifiers, recording.key, "linux").join("+") : last.value];
}

test("key events become the stored string on the first release after a key", () => {
  const cases = [
    ["Ctrl, Alt, Space", [down("ControlLeft", "Control", ["ctrl"]), down("AltLeft", "Alt", ["ctrl", "alt"]),
      down("Space", " ", ["ctrl", "alt"]), up("Space", " ", ["ctrl", "alt"])], ["done", "CommandOrControl+Alt+Space"]],
    ["modifiers let go first", [down("ShiftRight", "Shift", ["shift"]), down("ControlRight", "Control", ["ctrl", "shift"]),
      down("KeyK", "K", ["ctrl", "shift"]), up("ShiftRight", "Shift", ["ctrl"])], ["done", "CommandOrControl+Shift+K"]],
    ["a lone function key", [down("F9", "F9"), up("F9", "F9")], ["done", "F9"]],
    ["Caps Lock alone", [down("CapsLock", "CapsLock"), up("CapsLock", "CapsLock")], ["done", "CapsLock"]],
    ["Super with a letter", [down("MetaLeft", "Meta", ["super"]), down("KeyV", "v", ["super"]),
      up("KeyV", "v", ["super"])], ["done", "Super+V"]],
    ["a shifted digit names its key", [down("ShiftLeft", "Shift", ["shift"]), down("Digit1", "!", ["shift"]),
      up("Digit1", "!", ["shift"])], ["done", "Shift+1"]],
    ["a Cyrillic layout names the key by its place", [down("ControlLeft", "Control", ["ctrl"]),
      down("KeyA", "ф", ["ctrl"]), up("KeyA", "ф", ["ctrl"])], ["done", "CommandOrControl+A"]],
    ["an AZERTY letter by what it prints", [down("AltLeft", "Alt", ["alt"]), down("KeyQ", "a", ["alt"]),
      up("KeyQ", "a", ["alt"])], ["done", "Alt+A"]],
    ["arrows and punctuation", [down("ControlLeft", "Control", ["ctrl"]), down("ArrowUp", "ArrowUp", ["ctrl"]),
      up("ArrowUp", "ArrowUp", ["ctrl"])], ["done", "CommandOrControl+Up"]],
    ["Backspace with a modifier is a combination", [down("AltLeft", "Alt", ["alt"]),
      down("Backspace", "Backspace", ["alt"]), up("Backspace", "Backspace", ["alt"])], ["done", "Alt+Backspace"]],
    ["modifiers alone finish nothing", [down("ControlLeft", "Control", ["ctrl"]), down("AltLeft", "Alt", ["ctrl", "alt"]),
      up("AltLeft", "Alt", ["ctrl"])], ["show", "Ctrl"]],
    ["the live caps while held", [down("ControlLeft", "Control", ["ctrl"]), down("ShiftLeft", "Shift", ["ctrl", "shift"])],
      ["show", "Ctrl+Shift"]],
    ["a keypad key is not its main-row twin", [down("ControlLeft", "Control", ["ctrl"]),
      down("Numpad5", "5", ["ctrl"])], ["none", "Ctrl"]],
    ["a key the backend cannot name", [down("ContextMenu", "ContextMenu")], ["none", ""]],
    ["keys made up without their place", [down("", "Control", ["ctrl"]), down("", "F7", ["ctrl"]),
      up("", "F7", ["ctrl"])], ["done", "CommandOrControl+F7"]],
    ["Escape cancels", [down("Escape", "Escape")], ["cancel", ""]],
    ["Backspace clears", [down("Backspace", "Backspace")], ["clear", ""]],
    ["Delete clears", [down("Delete", "Delete")], ["clear", ""]],
  ];
  for (const [name, events, expected] of cases) assert.deepEqual(record(events), expected, name);
  // Where the field may not be empty, Backspace alone does nothing.
  assert.deepEqual(record([down("Backspace", "Backspace")], false), ["none", ""]);
});

test("key caps: readable names in the pressed order, the layout's words where it has them", () => {
  const cases = [
    ["CommandOrControl+Shift+Space", "linux", ["Ctrl", "Shift", "Space"]],
    ["shift+ctrl+space", "linux", ["Ctrl", "Shift", "Space"]],
    ["Super+Alt+V", "linux", ["Alt", "Super", "V"]],
    ["Super+Alt+V", "windows", ["Alt", "Win", "V"]],
    ["Meta+Command+X", "linux", ["Super", "X"]],
    ["CapsLock", "linux", ["Caps Lock"]],
    ["Ctrl+Up", "linux", ["Ctrl", "↑"]],
    ["Alt+Comma", "linux", ["Alt", ","]],
    ["Ctrl+pagedown", "linux", ["Ctrl", "PgDn"]],
    ["f12", "linux", ["F12"]],
    ["Ctrl+Foo", "linux", ["Ctrl", "Foo"]],  // refused by the backend: shown as written
    ["", "linux", []],
  ];
  for (const [shortcut, os, expected] of cases) {
    assert.deepEqual([...main.keyCapLabels(shortcut, os)], expected, shortcut + " on " + os);
  }
  vm.runInContext("L = MURM_T.de;", main);
  assert.deepEqual([...main.keyCapLabels("CommandOrControl+Space", "linux")], ["Strg", "Leertaste"]);
  vm.runInContext("L = {};", main);
});

test("the stored strings parse as the backend parses them", () => {
  const cases = [
    ["CommandOrControl+Alt+Space", "CommandOrControl+Alt+Space"],
    [" cmdorctrl + option + t ", "CommandOrControl+Alt+T"],
    ["AltGr+Plus", "Alt+Equal"],
    ["F25", null],
    ["F0", null],
    ["Ctrl+", null],
    ["Shift+Alt", null],
    ["Hyper+A", null],
    ["", null],
  ];
  for (const [text, expected] of cases) {
    const combo = main.parseAccelerator(text);
    assert.equal(combo && main.acceleratorOf(combo.modifiers, combo.key), expected, text);
  }
});

test("a combination another shortcut of the program holds is a clash, whatever its spelling", () => {
  const others = [["transformShortcut", "CommandOrControl+Alt+Space"], ["translateShortcut", ""],
                  ["pasteLast", "Ctrl+Alt+V"]];
  const cases = [
    ["ctrl+alt+space", "transformShortcut"],
    ["CommandOrControl+Alt+V", "pasteLast"],
    ["CommandOrControl+Alt+T", ""],
    ["", ""],  // an empty field clashes with the empty one beside it no more than with any
    ["CapsLock", ""],
  ];
  for (const [value, expected] of cases) assert.equal(main.shortcutClash(value, others), expected, value);
});

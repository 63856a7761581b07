"use strict";
// The shortcut fields: a combination shown as key caps, recorded by pressing it. The stored value
// stays the accelerator string the backend parses ("CommandOrControl+Alt+Space", "CapsLock").
// The functions up to attachRecorder are pure, so tests load this file as shipped.

// Modifiers in the order the strings name them, with the spellings the backend accepts.
const MODIFIERS = ["ctrl", "alt", "shift", "super"];
const MODIFIER_SPELLINGS = {
  commandorcontrol: "ctrl", cmdorctrl: "ctrl", control: "ctrl", ctrl: "ctrl",
  shift: "shift", alt: "alt", option: "alt", altgr: "alt",
  super: "super", meta: "super", command: "super", cmd: "super",
};
const MODIFIER_WORDS = { ctrl: "CommandOrControl", alt: "Alt", shift: "Shift", super: "Super" };
const MODIFIER_CODES = {
  ControlLeft: "ctrl", ControlRight: "ctrl", AltLeft: "alt", AltRight: "alt",
  ShiftLeft: "shift", ShiftRight: "shift", MetaLeft: "super", MetaRight: "super",
  OSLeft: "super", OSRight: "super",
};
const MODIFIER_KEYS = { Control: "ctrl", Alt: "alt", AltGraph: "alt", Shift: "shift", Meta: "super", Super: "super", OS: "super" };

// Key names the backend knows, by their spellings (lower case) and by the browser's key codes.
const KEY_SPELLINGS = {
  space: "Space", escape: "Escape", esc: "Escape", capslock: "CapsLock", tab: "Tab",
  enter: "Enter", return: "Enter", backspace: "Backspace", delete: "Delete", del: "Delete",
  insert: "Insert", home: "Home", end: "End", pageup: "PageUp", pagedown: "PageDown",
  up: "Up", down: "Down", left: "Left", right: "Right",
  arrowup: "Up", arrowdown: "Down", arrowleft: "Left", arrowright: "Right",
  ",": "Comma", comma: "Comma", ".": "Period", period: "Period", "-": "Minus", minus: "Minus",
  "=": "Equal", equal: "Equal", plus: "Equal", ";": "Semicolon", semicolon: "Semicolon",
  "'": "Quote", quote: "Quote", "/": "Slash", slash: "Slash", "\\": "Backslash",
  backslash: "Backslash", "`": "Backquote", backquote: "Backquote",
  "[": "BracketLeft", bracketleft: "BracketLeft", "]": "BracketRight", bracketright: "BracketRight",
};
const KEY_CODES = {
  Space: "Space", Escape: "Escape", CapsLock: "CapsLock", Tab: "Tab", Enter: "Enter",
  Backspace: "Backspace", Delete: "Delete", Insert: "Insert", Home: "Home", End: "End",
  PageUp: "PageUp", PageDown: "PageDown", ArrowUp: "Up", ArrowDown: "Down", ArrowLeft: "Left",
  ArrowRight: "Right", Comma: "Comma", Period: "Period", Minus: "Minus", Equal: "Equal",
  Semicolon: "Semicolon", Quote: "Quote", Slash: "Slash", Backslash: "Backslash",
  Backquote: "Backquote", BracketLeft: "BracketLeft", BracketRight: "BracketRight",
};

// The names printed on the caps: symbols for punctuation and arrows, the usual short forms, and
// the texts of the language for the few keys whose name is a word.
const CAP_SYMBOLS = {
  Up: "↑", Down: "↓", Left: "←", Right: "→", Comma: ",", Period: ".", Minus: "-", Equal: "=",
  Semicolon: ";", Quote: "'", Slash: "/", Backslash: "\\", Backquote: "`", BracketLeft: "[",
  BracketRight: "]", Escape: "Esc", Delete: "Del", Insert: "Ins", PageUp: "PgUp",
  PageDown: "PgDn", Backspace: "⌫", Tab: "Tab",
};
const CAP_TEXTS = { Space: "keySpace", CapsLock: "keyCapsLock", Enter: "keyEnter", Home: "keyHome", End: "keyEnd" };

// One canonical key name: "A", "7", "F5", "Space", "Up", "Comma"…; "" when it is none.
function canonicalKey(name) {
  const text = String(name);
  if (/^[a-z0-9]$/i.test(text)) return text.toUpperCase();
  const lower = text.toLowerCase();
  const f = /^f([1-9]|1[0-9]|2[0-4])$/.exec(lower);
  if (f) return "F" + f[1];
  return Object.hasOwn(KEY_SPELLINGS, lower) ? KEY_SPELLINGS[lower] : "";
}

// An accelerator string as {modifiers (in MODIFIERS order), key}, or null where the backend
// would refuse it.
function parseAccelerator(text) {
  const whole = String(text || "").trim();
  if (!whole) return null;
  const parts = whole.split("+").map((part) => part.trim());
  const key = canonicalKey(parts.pop());
  if (!key || parts.some((part) => !Object.hasOwn(MODIFIER_SPELLINGS, part.toLowerCase()))) return null;
  const held = new Set(parts.map((part) => MODIFIER_SPELLINGS[part.toLowerCase()]));
  return { modifiers: MODIFIERS.filter((m) => held.has(m)), key };
}

// The string stored for a combination.
function acceleratorOf(modifiers, key) {
  return [...MODIFIERS.filter((m) => modifiers.includes(m)).map((m) => MODIFIER_WORDS[m]), key].join("+");
}

// Whether two strings name the same combination, whatever their spelling.
function sameShortcut(a, b) {
  const left = parseAccelerator(a);
  const right = parseAccelerator(b);
  if (!left || !right) return String(a || "").trim() === String(b || "").trim();
  return acceleratorOf(left.modifiers, left.key) === acceleratorOf(right.modifiers, right.key);
}

// The caps of modifiers and a key (none while only modifiers are held), in the order they are
// pressed. The Super key has the name printed on it: the Windows logo there, Super on Linux.
function capLabels(modifiers, key, os = currentOs()) {
  const names = { ctrl: t("keyCtrl"), alt: "Alt", shift: "Shift", super: os === "windows" ? "Win" : "Super" };
  const caps = MODIFIERS.filter((m) => modifiers.includes(m)).map((m) => names[m]);
  if (key) {
    caps.push(Object.hasOwn(CAP_TEXTS, key) ? t(CAP_TEXTS[key]) : Object.hasOwn(CAP_SYMBOLS, key) ? CAP_SYMBOLS[key] : key);
  }
  return caps;
}

// The caps of a stored string; one the parser refuses is shown as written, a cap per part.
function keyCapLabels(text, os = currentOs()) {
  const combo = parseAccelerator(text);
  if (!combo) return String(text || "").split("+").map((part) => part.trim()).filter((part) => part);
  return capLabels(combo.modifiers, combo.key, os);
}

// The key of a key event by the backend's name, "" for keys it has no name for. Letters and
// digits by what the layout prints on them, everything else by its place on the keyboard, so a
// shifted or non-Latin character still names its key.
function keyOfEvent(event) {
  const code = String(event.code || "");
  // The keypad's keys are keys of their own, which the backend has no names for.
  if (code.startsWith("Numpad")) return "";
  if (typeof event.key === "string" && /^[a-z0-9]$/i.test(event.key)) return event.key.toUpperCase();
  if (/^Key[A-Z]$/.test(code)) return code.slice(3);
  if (/^Digit[0-9]$/.test(code)) return code.slice(5);
  if (/^F([1-9]|1[0-9]|2[0-4])$/.test(code)) return code;
  if (Object.hasOwn(KEY_CODES, code)) return KEY_CODES[code];
  // Events made up without a place on the keyboard (by assistive tools) carry the key alone.
  return event.key === " " ? "Space" : canonicalKey(event.key || "");
}

// The modifier a key event is about, or undefined for other keys.
function modifierOfEvent(event) {
  return MODIFIER_CODES[event.code] || MODIFIER_KEYS[event.key];
}

function modifiersOfEvent(event) {
  const flags = { ctrl: event.ctrlKey, alt: event.altKey, shift: event.shiftKey, super: event.metaKey };
  return MODIFIERS.filter((m) => flags[m]);
}

// One key event while the field records: the next state {modifiers, key} and what the field does:
//   "show"   the caps of the state, live;
//   "done"   `value` is the combination pressed (on the first release after a key);
//   "cancel" Escape alone: back to the value before;
//   "clear"  Backspace or Delete alone where the field may be empty;
//   "none"   nothing to do.
function recorderStep(recording, type, event, allowEmpty) {
  const modifier = modifierOfEvent(event);
  const flags = modifiersOfEvent(event);
  if (type === "keyup") {
    if (recording.key) return { recording, action: "done", value: acceleratorOf(recording.modifiers, recording.key) };
    const modifiers = flags.filter((m) => m !== modifier);
    return { recording: { modifiers, key: "" }, action: "show" };
  }
  if (modifier) {
    return { recording: { modifiers: [...new Set([...flags, modifier])], key: "" }, action: "show" };
  }
  const key = keyOfEvent(event);
  if (flags.length === 0 && !recording.key) {
    if (key === "Escape") return { recording, action: "cancel" };
    if (key === "Backspace" || key === "Delete") return { recording, action: allowEmpty ? "clear" : "none" };
  }
  if (!key) return { recording, action: "none" };
  return { recording: { modifiers: flags, key }, action: "show" };
}

// The label key of the first other shortcut of the program that is this combination, or "".
// `others` is [[labelKey, stored string], …]; empty strings clash with nothing.
function shortcutClash(value, others) {
  if (!String(value || "").trim()) return "";
  const found = others.find(([, other]) => String(other || "").trim() && sameShortcut(value, other));
  return found ? found[0] : "";
}

// ---- The field in the page ----

function renderCaps(target, labels) {
  target.replaceChildren();
  labels.forEach((label, i) => {
    if (i > 0) target.append(el("span", "plus", "+"));
    target.append(el("kbd", "key", label));
  });
}

// Turns a <button class="recorder"> into the field. options: {allowEmpty, others() → the other
// shortcuts as shortcutClash takes them}. Its value is button.dataset.value; setRecorderValue
// shows a new one.
function attachRecorder(button, options) {
  const note = $(button.getAttribute("aria-describedby"));
  let recording = null;
  let checks = 0;  // only the newest check's answer counts
  // The program lets go of its own shortcuts while the field records: else pressing one of them
  // would start it instead of reaching the field.
  let paused = false;
  const pause = (on) => {
    if (paused === on) return;
    paused = on;
    murmelo.invoke("pause_shortcuts", { paused: on }).catch(() => {});
  };

  // `words` (the backend's text, in its own language) is isolated at the {words} mark of `text`.
  const showNote = (text, kind, words) => {
    const [before, after = ""] = text.split("{words}");
    note.replaceChildren(before);
    if (words !== undefined) note.append(isolated(words), after);
    note.className = "recorder-note" + (kind ? " " + kind : "");
    note.hidden = !text;
  };
  const showRest = () => {
    button.classList.remove("recording");
    button.setAttribute("aria-pressed", "false");
    showValue(button);
  };
  const stop = () => {
    recording = null;
    pause(false);
    showRest();
  };
  const accept = async (value) => {
    stop();
    showNote("", "");
    const previous = button.dataset.value || "";
    if (sameShortcut(value, previous)) return;
    const clash = shortcutClash(value, options.others());
    const round = ++checks;
    if (clash) {
      showNote(t("recorderClash").replace("{name}", t(clash)), "error");
      return;
    }
    if (value) {
      try {
        await murmelo.invoke("check_shortcut", { shortcut: value });
      } catch (error) {
        if (round === checks) showNote(t("recorderTaken").replace("{reason}", "{words}"), "error", String(error));
        return;
      }
      if (round !== checks) return;
    }
    button.dataset.value = value;
    showValue(button);
  };
  const start = () => {
    recording = { modifiers: [], key: "" };
    checks++;
    pause(true);
    button.classList.add("recording");
    button.focus();
    button.setAttribute("aria-pressed", "true");
    showNote(t(options.allowEmpty ? "recorderHintEmpty" : "recorderHint"), "");
    const caps = button.querySelector(".keys");
    caps.replaceChildren(el("span", "recorder-prompt", t("recorderPress")));
  };

  button.addEventListener("click", () => {
    if (recording) {
      stop();
      showNote("", "");
    } else {
      start();
    }
  });
  const onKey = (event) => {
    if (!recording) return;
    // While recording every key belongs to the combination, Tab and Enter included.
    event.preventDefault();
    event.stopPropagation();
    if (event.repeat) return;
    const step = recorderStep(recording, event.type, event, !!options.allowEmpty);
    recording = step.recording;
    if (step.action === "show") {
      if (!recording.key && recording.modifiers.length === 0) {
        start();
      } else {
        renderCaps(button.querySelector(".keys"), capLabels(recording.modifiers, recording.key));
      }
    } else if (step.action === "done") {
      accept(step.value);
    } else if (step.action === "clear") {
      accept("");
    } else if (step.action === "cancel") {
      stop();
      showNote("", "");
    }
  };
  button.addEventListener("keydown", onKey);
  button.addEventListener("keyup", onKey);
  const leave = () => {
    if (recording) {
      stop();
      showNote("", "");
    }
  };
  button.addEventListener("blur", leave);
  window.addEventListener("blur", leave);
  // Before a new value comes from the page, a note about the old one is stale.
  button.recorderReset = () => {
    checks++;
    recording = null;
    pause(false);
    showNote("", "");
    showRest();
  };
}

function showValue(button) {
  const value = button.dataset.value || "";
  let caps = button.querySelector(".keys");
  if (!caps) {
    caps = el("span", "keys");
    button.replaceChildren(caps);
  }
  if (value) {
    renderCaps(caps, keyCapLabels(value));
  } else {
    caps.replaceChildren(el("span", "recorder-empty", t("recorderNone")));
  }
  // The row's label names the field, the caps its value.
  const label = document.querySelector(`label[for="${button.id}"]`);
  const name = label ? label.textContent : t(button.dataset.name || "shortcut");
  const said = value ? keyCapLabels(value).join(" + ") : t("recorderNone");
  button.setAttribute("aria-label", name + ": " + said);
}

// A value from the page (the settings as loaded): shown at rest, any note about the last one gone.
function setRecorderValue(button, value) {
  button.dataset.value = value || "";
  if (button.recorderReset) button.recorderReset();
  showValue(button);
}

"use strict";
// Numbers, times and days as the window shows them, in its current language. Pure, so
// tests load this file as shipped.

const DAY_MS = 86400000;

function numberFormat(options) {
  try {
    return new Intl.NumberFormat(lang, options);
  } catch {
    return new Intl.NumberFormat("en", options);
  }
}

function formatNumber(n) {
  return numberFormat().format(n);
}

// An increase with its sign where the language puts it ("+92", "+٩٢" with its direction mark).
function formatIncrease(n) {
  return numberFormat({ signDisplay: "always" }).format(n);
}

// The language's own quotation marks around a text: [opening, closing].
function quoteMarks() {
  const [open, close = ""] = t("quoted").split("{text}");
  return [open, close];
}

function quoted(text) {
  const [open, close] = quoteMarks();
  return open + text + close;
}

// Formatters are costly to build and a list asks for one per row: one per language and kind.
const formatterCache = new Map();

function cachedFormat(code, options) {
  const key = code + JSON.stringify(options);
  let format = formatterCache.get(key);
  if (!format) {
    try {
      format = new Intl.DateTimeFormat(code, options);
    } catch {
      format = new Intl.DateTimeFormat("en", options);
    }
    formatterCache.set(key, format);
  }
  return format;
}

function formatTime(ms) {
  return cachedFormat(lang, { hour: "2-digit", minute: "2-digit" }).format(new Date(ms));
}

function formatDate(ms) {
  return cachedFormat(lang, { day: "numeric", month: "short" }).format(new Date(ms));
}

function startOfDay(ms) {
  const d = new Date(ms);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

function sameDay(a, b) {
  return startOfDay(a) === startOfDay(b);
}

// Whole days between the local midnights of two instants; a day with a clock change is still one.
function daysBetween(earlier, later) {
  return Math.round((startOfDay(later) - startOfDay(earlier)) / DAY_MS);
}

// "Today", "Yesterday", or the weekday with day and month in the current language.
function dayLabel(ts, now = Date.now()) {
  const days = daysBetween(ts, now);
  if (days === 0) return t("today");
  if (days === 1) return t("yesterday");
  return cachedFormat(lang, { weekday: "long", day: "numeric", month: "long" }).format(new Date(ts));
}

"use strict";
// The main window's content pages: the entry lists (History, the recent list on Home, the
// transform list), the Notetaker with its summaries, Insights, Dictionary, Snippets, Style,
// Transforms and the Scratchpad. Loaded right before app.js, whose helpers (t, el, $, formatTime,
// refresh, saveSettings...) the functions below call once the page runs.
//
// As in app.js the functions at the top are pure, so tests load this file as shipped; data from
// the backend always goes into the page as text.

// ---------------------------------------------------------------------------------------------
// Constants

const CATS = ["personal", "work", "email", "ai", "documents", "other"];
const CAT_ICONS = { ai: "🤖", work: "💼", personal: "💬", email: "✉", documents: "📄", other: "∞" };
const STYLES = ["formal", "casual", "very-casual", "excited"];

const LIST_LIMIT = 300;  // the backend's own limit
const TRANSFORMS_LIMIT = 30;
const COPIED_MS = 1200;
const PAD_SAVE_MS = 600;
const GROUP_NAME_MAX = 40;
const GROUP_CHIPS = 8;
const REPLACEMENT_PREVIEW = 90;
const MEETING_TITLE_MAX = 70;
const GAUGE_FULL_WPM = 220;
const HEAT_LEVELS = 4;
const BAR_MIN_PERCENT = 6;
const DAY_MS = 86400000;

// ---------------------------------------------------------------------------------------------
// Content page state

let selectedMeeting = null;  // id of the meeting in the detail panel
let styleCat = "personal";
const histFilter = { liked: false, group: "" };
let player = null;  // { audio, id }: the one playback of the whole page
let padTimer = null;
let openPicker = null;  // the row whose group picker is open: { box, close }
const listRequests = new WeakMap();  // list element -> number of its latest request

// ---------------------------------------------------------------------------------------------
// Pure functions

function startOfLocalDay(ms) {
  const d = new Date(ms);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

// Whole days between the local midnights of two instants; a day with a clock change is still one.
function daysBetween(earlier, later) {
  return Math.round((startOfLocalDay(later) - startOfLocalDay(earlier)) / DAY_MS);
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

// "Today", "Yesterday", or the weekday with day and month in the current language.
function dayLabel(ts, now = Date.now()) {
  const days = daysBetween(ts, now);
  if (days === 0) return t("today");
  if (days === 1) return t("yesterday");
  return cachedFormat(lang, { weekday: "long", day: "numeric", month: "long" }).format(new Date(ts));
}

function rowTime(ms) {
  return cachedFormat(lang, { hour: "2-digit", minute: "2-digit" }).format(new Date(ms));
}

// A meeting's title: the first non-empty line under the summary's first "## " heading, else the
// transcript; without a leading speaker label, at most 70 characters.
function meetingTitle(item) {
  let source = "";
  const lines = String(item.summary || "").split("\n");
  const heading = lines.findIndex((line) => line.startsWith("## "));
  if (heading >= 0) source = lines.slice(heading + 1).find((line) => line.trim() !== "") || "";
  if (!source.trim()) source = String(item.text || "");
  const title = source.trim().replace(/^Speaker \d+:\s*/, "");
  return Array.from(title).slice(0, MEETING_TITLE_MAX).join("");
}

// Text with **bold** pairs: a list of { text, bold } runs. An unpaired "**" stays as it is.
function inlineRuns(text) {
  const parts = text.split("**");
  const runs = [];
  const push = (value, bold) => {
    if (value === "") return;
    const last = runs[runs.length - 1];
    if (last && last.bold === bold) last.text += value;
    else runs.push({ text: value, bold });
  };
  // With an even number of parts the last "**" has no partner.
  const paired = parts.length % 2 === 1 ? parts.length : parts.length - 1;
  for (let i = 0; i < parts.length; i++) {
    if (i < paired) push(parts[i], i % 2 === 1);
    else push("**" + parts[i], false);
  }
  return runs;
}

// The summaries' light markdown as blocks: { type: "h" | "p", runs } and { type: "ul", items }.
// Nothing here is markup: the blocks become elements whose texts are set as text.
function markdownBlocks(source) {
  const blocks = [];
  let list = null;
  for (const raw of String(source || "").split("\n")) {
    const line = raw.replace(/\r$/, "");
    if (line.startsWith("- ") || line.startsWith("* ")) {
      if (!list) {
        list = { type: "ul", items: [] };
        blocks.push(list);
      }
      list.items.push(inlineRuns(line.slice(2)));
      continue;
    }
    list = null;
    if (line.startsWith("## ")) blocks.push({ type: "h", runs: inlineRuns(line.slice(3)) });
    else if (line.trim() !== "") blocks.push({ type: "p", runs: inlineRuns(line) });
  }
  return blocks;
}

// The gauge's filled share of its length.
function gaugeFraction(wpm) {
  return Math.max(0, Math.min(1, (Number(wpm) || 0) / GAUGE_FULL_WPM));
}

// "Where you dictate": one bar per category, largest first; a bar is never thinner than 6 %.
function usageBars(categories) {
  const entries = Object.entries(categories || {}).filter(([, count]) => count > 0);
  const total = entries.reduce((sum, [, count]) => sum + count, 0);
  return entries
    .sort((a, b) => b[1] - a[1])
    .map(([cat, count]) => {
      const share = (100 * count) / total;
      return { cat, count, width: Math.max(BAR_MIN_PERCENT, share), percent: Math.round(share) };
    });
}

// Day number (days since 1970-01-01, a Thursday) to weekday, Sunday = 0.
function weekdayOfDay(day) {
  return (((day + 4) % 7) + 7) % 7;
}

// The heat map's cells, column by column with seven rows each: blank cells first, then one cell
// per day with its count and level (0 for no words, else 1 to 4 relative to the busiest day).
function heatCells(heat, today) {
  const counts = Array.isArray(heat) ? heat : [];
  const pad = (weekdayOfDay(today) + 1) % 7;
  const blanks = (7 - pad) % 7;
  const max = Math.max(1, ...counts);
  const cells = [];
  for (let i = 0; i < blanks; i++) cells.push({ blank: true, count: 0, level: 0 });
  for (const count of counts) {
    const level = count > 0 ? Math.min(HEAT_LEVELS, Math.ceil((HEAT_LEVELS * count) / max)) : 0;
    cells.push({ blank: false, count, level });
  }
  return cells;
}

// A snippet's or replacement's preview: 90 characters, then an ellipsis.
function preview(text, max = REPLACEMENT_PREVIEW) {
  const chars = Array.from(String(text || ""));
  return chars.length > max ? chars.slice(0, max).join("") + "…" : chars.join("");
}

// Whether a row may switch to its unprocessed text.
function hasOriginal(item) {
  return !item.failed && item.kind === "dictation" && !!item.raw && item.raw !== item.text;
}

// The small line under a row's text.
function entryMeta(item) {
  const tag = item.kind === "meeting" ? "◉ " + t("tabMeeting")
    : item.kind === "transform" ? "✦ " + t("tabTransforms") : item.app || "";
  return [tag, item.group ? "📁 " + item.group : ""].filter((part) => part).join(t("listSeparator"));
}

// A title as it is shown: the summary's bold markers are not for titles.
function shownTitle(item) {
  return inlineRuns(meetingTitle(item)).map((run) => run.text).join("");
}

function minutesOf(seconds) {
  return Math.round((Number(seconds) || 0) / 60);
}

// A meeting's length in whole minutes, with the unit and word order of the page's language.
function meetingLength(seconds) {
  return t("meetingMinutes").replace("{n}", formatNumber(minutesOf(seconds)));
}

// A meeting's time and length, after its day when the day is not shown above it.
function meetingLine(item, withDay) {
  const parts = [rowTime(item.created), meetingLength(item.seconds)];
  if (withDay) parts.unshift(dayLabel(item.created));
  return parts.join(t("listSeparator"));
}

// ---------------------------------------------------------------------------------------------
// Small page helpers

// Longer text from the user (summaries, transcripts) takes the direction of its own first letters,
// so an English note reads right in the Arabic interface and the other way round.
function userText(tag, className, text) {
  const node = el(tag, className, text);
  node.dir = "auto";
  return node;
}

function actionButton(glyph, className, label) {
  const button = el("button", "act " + className, glyph);
  button.type = "button";
  if (label) {
    button.title = label;
    button.setAttribute("aria-label", label);
  }
  return button;
}

function runsInto(node, runs) {
  for (const run of runs) node.append(run.bold ? el("strong", "", run.text) : document.createTextNode(run.text));
  return node;
}

function renderMarkdown(target, source) {
  target.replaceChildren();
  for (const block of markdownBlocks(source)) {
    if (block.type === "ul") {
      const list = el("ul");
      for (const runs of block.items) list.append(runsInto(el("li"), runs));
      target.append(list);
    } else {
      target.append(runsInto(el(block.type === "h" ? "h3" : "p"), block.runs));
    }
  }
}

function flashCopied(button, glyph) {
  button.textContent = "✓";
  button.classList.add("done");
  setTimeout(() => {
    button.textContent = glyph;
    button.classList.remove("done");
  }, COPIED_MS);
}

function isPageVisible(name) {
  const section = document.getElementById("page-" + name);
  return !!section && !section.hidden;
}

// ---------------------------------------------------------------------------------------------
// Entry lists

function isHistoryList(target) {
  return target.id === "historyList";
}

// What a change made from a list redraws: the counters and recent list, the list itself and, on
// the History page, the filters.
function afterListChange(target, query, kind, limit) {
  refresh();
  if (target.id !== "recentList") renderList(target, query, kind, limit);
  if (isHistoryList(target)) renderFilters();
}

async function renderList(target, query, kind, limit = LIST_LIMIT) {
  const args = { query: query || "" };
  if (kind) args.kind = kind;
  if (isHistoryList(target)) {
    if (histFilter.liked) args.liked = true;
    if (histFilter.group) args.group = histFilter.group;
  }
  const request = (listRequests.get(target) || 0) + 1;
  listRequests.set(target, request);
  let items;
  try {
    items = await murmelo.invoke("history", args);
  } catch {
    return;
  }
  // A later keystroke already asked again: its answer is the one to show.
  if (listRequests.get(target) !== request) return;
  items = items.slice(0, limit);
  const redraw = () => afterListChange(target, query, kind, limit);
  if (openPicker && target.contains(openPicker.box)) openPicker = null;
  const fragment = document.createDocumentFragment();
  if (!items.length) {
    fragment.append(el("p", "empty", t("empty")));
  } else {
    let day = null;
    for (const item of items) {
      const label = dayLabel(item.created);
      if (label !== day) {
        day = label;
        fragment.append(el("h3", "day", label));
      }
      fragment.append(entryRow(item, target, redraw));
    }
  }
  target.replaceChildren(fragment);
}

function entryRow(item, target, redraw) {
  const row = el("div", "entry");
  row.dataset.id = String(item.id);
  if (item.failed) row.classList.add("failed");
  row.classList.toggle("liked", !!item.liked);
  row.classList.toggle("playing", isPlaying(item.id));
  row.append(el("span", "time", rowTime(item.created)));
  const body = el("div", "entry-body");
  const text = el("p", item.failed ? "entry-text failed" : "entry-text",
    item.failed ? "⚠ " + t("failedSaved") : item.text);
  body.append(text);
  const meta = entryMeta(item);
  if (meta) body.append(el("p", "entry-meta", meta));
  row.append(body);

  const actions = el("div", "entry-actions");
  if (item.audio) {
    const play = actionButton(playGlyph(item.id), "act-play", t("play"));
    play.dataset.id = String(item.id);
    play.classList.toggle("on", isPlaying(item.id));
    play.addEventListener("click", () => togglePlayback(item.id));
    actions.append(play);
  }
  if (item.failed) {
    const retry = actionButton("↻", "act-retry", t("retryNow"));
    retry.addEventListener("click", () => retryEntry(item, retry, redraw));
    actions.append(retry);
  } else {
    const copy = actionButton("⧉", "act-copy", t("copy"));
    copy.addEventListener("click", async () => {
      try {
        await murmelo.invoke("copy_text", { text: text.textContent });
      } catch (error) {
        showAlert(error);
        return;
      }
      flashCopied(copy, "⧉");
    });
    actions.append(copy);
  }
  const like = actionButton(item.liked ? "♥" : "♡", "act-like", t("like"));
  like.setAttribute("aria-pressed", String(!!item.liked));
  like.addEventListener("click", async () => {
    const liked = !item.liked;
    try {
      await murmelo.invoke("set_liked", { id: item.id, liked });
    } catch (error) {
      showAlert(error);
      return;
    }
    item.liked = liked;
    row.classList.toggle("liked", liked);
    like.textContent = liked ? "♥" : "♡";
    like.setAttribute("aria-pressed", String(liked));
    if (isHistoryList(target) && histFilter.liked) redraw();
  });
  actions.append(like);
  const group = actionButton("📁", "act-group", t("groupBtn"));
  group.addEventListener("click", () => toggleGroupPicker(item, body, redraw));
  actions.append(group);
  if (hasOriginal(item)) {
    const original = actionButton("↺", "act-original", t("showOriginal"));
    original.setAttribute("aria-pressed", "false");
    original.addEventListener("click", () => {
      const showing = original.getAttribute("aria-pressed") !== "true";
      text.textContent = showing ? item.raw : item.text;
      original.setAttribute("aria-pressed", String(showing));
    });
    actions.append(original);
  }
  const remove = actionButton("🗑", "act-delete", t("del"));
  remove.addEventListener("click", async () => {
    try {
      await murmelo.invoke("delete_history", { id: item.id });
    } catch (error) {
      showAlert(error);
      return;
    }
    if (player && player.id === item.id) stopPlayback();
    redraw();
  });
  actions.append(remove);
  row.append(actions);
  return row;
}

async function retryEntry(item, button, redraw) {
  button.disabled = true;
  button.textContent = "…";
  try {
    await murmelo.invoke("retry_history", { id: item.id });
  } catch (error) {
    button.disabled = false;
    button.textContent = "↻";
    showAlert(error === "offline" ? t("offline") : error);
    return;
  }
  redraw();
}

// ---------------------------------------------------------------------------------------------
// Playback: one recording at a time for the whole page.

function isPlaying(id) {
  return !!player && player.id === id && !player.audio.paused && !player.audio.ended;
}

function playGlyph(id) {
  return isPlaying(id) ? "❚❚" : "▶";
}

function syncPlayButtons() {
  for (const button of document.querySelectorAll(".act-play")) {
    const playing = isPlaying(Number(button.dataset.id));
    button.textContent = playing ? "❚❚" : "▶";
    button.classList.toggle("on", playing);
    button.closest(".entry").classList.toggle("playing", playing);
  }
}

function stopPlayback() {
  if (!player) return;
  const { audio } = player;
  player = null;
  audio.pause();
  audio.removeAttribute("src");
  syncPlayButtons();
}

async function togglePlayback(id) {
  if (player && player.id === id) {
    if (isPlaying(id)) player.audio.pause();
    else player.audio.play().catch(showAlert);
    return;
  }
  stopPlayback();
  let address;
  try {
    address = await murmelo.invoke("history_audio", { id });
  } catch (error) {
    showAlert(error);
    return;
  }
  stopPlayback();  // another row may have started while this one waited
  const audio = new Audio(address);
  player = { audio, id };
  for (const name of ["play", "playing", "pause", "ended"]) audio.addEventListener(name, syncPlayButtons);
  audio.addEventListener("error", () => {
    if (player && player.audio === audio) stopPlayback();
  });
  try {
    await audio.play();
  } catch (error) {
    if (player && player.audio === audio) stopPlayback();
    showAlert(error && error.message ? error.message : error);
  }
}

// ---------------------------------------------------------------------------------------------
// The group picker: one open at a time, under its row.

function closeGroupPicker() {
  if (!openPicker) return;
  openPicker.box.remove();
  openPicker = null;
}

async function toggleGroupPicker(item, body, redraw) {
  const wasHere = openPicker && body.contains(openPicker.box);
  closeGroupPicker();
  if (wasHere) return;
  const box = el("div", "group-picker");
  openPicker = { box };
  body.append(box);

  const save = async (name) => {
    try {
      await murmelo.invoke("set_group", { id: item.id, group: name });
    } catch (error) {
      showAlert(error);
      return;
    }
    closeGroupPicker();
    redraw();
  };

  const field = el("input", "field group-field");
  field.type = "text";
  field.maxLength = GROUP_NAME_MAX;
  field.placeholder = t("groupName");
  field.value = item.group || "";
  field.setAttribute("aria-label", t("groupName"));
  const suggestions = el("datalist");
  suggestions.id = "groupSuggest-" + item.id;
  field.setAttribute("list", suggestions.id);
  field.addEventListener("keydown", (event) => {
    if (event.key === "Enter") {
      event.preventDefault();
      save(field.value.trim());
    } else if (event.key === "Escape") {
      event.preventDefault();
      closeGroupPicker();
    }
  });
  const saveButton = el("button", "btn primary small-btn", t("groupSave"));
  saveButton.type = "button";
  saveButton.addEventListener("click", () => save(field.value.trim()));
  const line = el("div", "group-line");
  line.append(field, saveButton);
  if (item.group) {
    const ungroup = el("button", "btn quiet small-btn", t("ungroup"));
    ungroup.type = "button";
    ungroup.addEventListener("click", () => save(""));
    line.append(ungroup);
  }
  const chips = el("div", "chips group-chips");
  box.append(line, suggestions, chips);
  field.focus();

  let names = [];
  try {
    names = await murmelo.invoke("groups");
  } catch {
    names = [];
  }
  if (!openPicker || openPicker.box !== box) return;
  suggestions.replaceChildren(...names.map((name) => option(name, name)));
  for (const name of names.slice(0, GROUP_CHIPS)) {
    const chip = el("button", "chip", name);
    chip.type = "button";
    chip.setAttribute("aria-pressed", String(name === item.group));
    chip.addEventListener("click", () => save(name));
    chips.append(chip);
  }
}

// ---------------------------------------------------------------------------------------------
// History

function historySearchText() {
  return $("historySearch").value;
}

function redrawHistory() {
  renderFilters();
  renderList($("historyList"), historySearchText());
}

async function renderFilters() {
  let names;
  try {
    names = await murmelo.invoke("groups");
  } catch {
    return;
  }
  if (histFilter.group && !names.includes(histFilter.group)) {
    // The group is gone (its last entry left it): the list falls back to the other filters.
    histFilter.group = "";
    renderList($("historyList"), historySearchText());
  }
  const box = $("historyFilters");
  const chip = (label, pressed, onClick) => {
    const node = el("button", "chip", label);
    node.type = "button";
    node.setAttribute("aria-pressed", String(pressed));
    node.addEventListener("click", onClick);
    return node;
  };
  const chips = [
    chip(t("all"), !histFilter.liked && !histFilter.group, () => {
      histFilter.liked = false;
      histFilter.group = "";
      redrawHistory();
    }),
    chip("♥ " + t("likedOnly"), histFilter.liked, () => {
      histFilter.liked = !histFilter.liked;
      redrawHistory();
    }),
  ];
  for (const name of names) {
    const node = chip("📁 " + name, histFilter.group === name, () => {
      histFilter.group = histFilter.group === name ? "" : name;
      redrawHistory();
    });
    node.dataset.group = name;
    chips.push(node);
  }
  box.replaceChildren(...chips);
}

async function clearAllHistory() {
  if (!window.confirm(t("confirmClear"))) return;
  stopPlayback();
  try {
    await murmelo.invoke("clear_history");
  } catch (error) {
    showAlert(error);
    return;
  }
  refresh();
  showPage("history");
}

// ---------------------------------------------------------------------------------------------
// Notetaker

function syncMeetingControls() {
  const button = $("meetingToggle");
  if (!button) return;
  button.textContent = t(meeting ? "meetingStop" : "meetingStart");
  button.classList.toggle("recording", meeting);
  if (!meeting) $("meetingLive").hidden = true;
}

async function toggleMeeting() {
  const button = $("meetingToggle");
  button.disabled = true;
  try {
    if (!meeting) {
      await murmelo.invoke("meeting_start");
      meeting = true;
      $("meetingLive").textContent = "";
      $("meetingLive").hidden = false;
    } else {
      await murmelo.invoke("meeting_stop");
      meeting = false;
    }
  } catch (error) {
    showAlert(error);
  } finally {
    button.disabled = false;
    syncMeetingControls();
  }
}

let meetingRequest = 0;

async function loadMeetings() {
  syncMeetingControls();
  const request = ++meetingRequest;
  let items;
  try {
    items = await murmelo.invoke("history", { query: "", kind: "meeting" });
  } catch {
    return;
  }
  if (request !== meetingRequest) return;
  const list = $("meetingList");
  list.replaceChildren();
  if (!items.length) list.append(el("p", "empty", t("noMeetings")));
  let day = null;
  for (const item of items) {
    const label = dayLabel(item.created);
    if (label !== day) {
      day = label;
      list.append(el("h3", "day", label));
    }
    const button = el("button", "meeting-row meeting-item");
    button.type = "button";
    button.dataset.id = String(item.id);
    button.classList.toggle("active", item.id === selectedMeeting);
    const mark = el("span", item.summary ? "mark done" : "mark", item.summary ? "✓" : "◉");
    const title = el("span", "meeting-title", shownTitle(item));
    const when = el("span", "time", meetingLine(item, false));
    button.append(mark, title, when);
    button.addEventListener("click", () => {
      selectedMeeting = item.id;
      for (const other of list.querySelectorAll(".meeting-item")) {
        other.classList.toggle("active", other === button);
      }
      renderMeetingDetail(item);
    });
    list.append(button);
  }
  const shown = items.find((item) => item.id === selectedMeeting);
  if (!shown) selectedMeeting = null;
  renderMeetingDetail(shown || null);
}

function renderMeetingDetail(item) {
  const detail = $("meetingDetail");
  detail.replaceChildren();
  detail.hidden = !item;
  detail.closest(".meeting-grid").classList.toggle("with-detail", !!item);
  if (!item) return;
  const head = el("div", "detail-head");
  const titles = el("div", "detail-titles");
  titles.append(userText("h2", "detail-title", shownTitle(item)));
  titles.append(el("p", "muted small num", meetingLine(item, true)));
  head.append(titles);

  const actions = el("div", "detail-actions");
  const summarize = el("button", "btn primary", t(item.summary ? "resummarize" : "summarize"));
  summarize.type = "button";
  summarize.id = "summarizeBtn";
  summarize.addEventListener("click", async () => {
    summarize.disabled = true;
    summarize.textContent = t("summarizing");
    try {
      await murmelo.invoke("summarize", { id: item.id });
    } catch (error) {
      showAlert(error);
    }
    loadMeetings();
  });
  const copy = el("button", "btn secondary", t("copy"));
  copy.type = "button";
  copy.addEventListener("click", async () => {
    const text = item.summary ? item.summary + "\n\n" + item.text : item.text;
    try {
      await murmelo.invoke("copy_text", { text });
    } catch (error) {
      showAlert(error);
      return;
    }
    const label = copy.textContent;
    copy.textContent = "✓ " + label;
    setTimeout(() => {
      copy.textContent = label;
    }, COPIED_MS);
  });
  const remove = el("button", "btn quiet danger", t("del"));
  remove.type = "button";
  remove.addEventListener("click", async () => {
    if (!window.confirm(t("confirmDelete"))) return;
    try {
      await murmelo.invoke("delete_history", { id: item.id });
    } catch (error) {
      showAlert(error);
      return;
    }
    selectedMeeting = null;
    loadMeetings();
    refresh();
  });
  actions.append(summarize, copy, remove);
  head.append(actions);
  detail.append(head);

  detail.append(el("h3", "detail-heading", t("summaryTitle")));
  // One direction for the whole summary, so its list markers sit on the side its text starts.
  const summary = userText("div", "summary");
  if (item.summary) renderMarkdown(summary, item.summary);
  else summary.append(el("p", "muted", t("noSummary")));
  detail.append(summary);
  detail.append(el("h3", "detail-heading", t("transcriptTitle")));
  detail.append(userText("p", "transcript", item.text));
}

// ---------------------------------------------------------------------------------------------
// Insights

function statCard(value, label, extra) {
  const card = el("div", "card stat");
  card.append(el("strong", "num stat-value", value), el("span", "stat-label", label));
  if (extra) card.append(el("span", "stat-extra", extra));
  return card;
}

function gauge(wpm) {
  const ns = "http://www.w3.org/2000/svg";
  const svg = document.createElementNS(ns, "svg");
  svg.setAttribute("viewBox", "0 0 120 68");
  svg.setAttribute("class", "gauge");
  svg.setAttribute("aria-hidden", "true");
  const arc = (className, share) => {
    const path = document.createElementNS(ns, "path");
    path.setAttribute("d", "M10 60 A50 50 0 0 1 110 60");
    path.setAttribute("pathLength", "100");
    path.setAttribute("class", className);
    path.setAttribute("stroke-dasharray", share * 100 + " 100");
    return path;
  };
  svg.append(arc("gauge-track", 1));
  const fill = arc("gauge-fill", gaugeFraction(wpm));
  if (gaugeFraction(wpm) === 0) fill.setAttribute("visibility", "hidden");
  svg.append(fill);
  return svg;
}

async function loadInsights() {
  let stats;
  try {
    stats = await murmelo.invoke("stats");
  } catch {
    return;
  }
  const body = $("insightsBody");
  const top = el("div", "insights-top");

  const speed = el("div", "card stat gauge-card");
  speed.append(gauge(stats.wpm));
  speed.append(el("strong", "num stat-value", stats.wpm ? formatNumber(stats.wpm) : "–"));
  speed.append(el("span", "stat-label", t("wpmLong")));
  top.append(speed);

  const grid = el("div", "stat-grid");
  grid.append(
    statCard(formatNumber(stats.words), t("totalWordsLong"), "+" + formatNumber(stats.week) + " " + t("thisWeek")),
    statCard(formatNumber(stats.fixes), t("fixesLong")),
    statCard(formatNumber(stats.minutes), t("minutesSpoken")),
    statCard(formatNumber(Math.max(0, stats.count - stats.meetings)), t("dictations")),
    statCard(formatNumber(stats.meetings), t("meetingsCount")),
    statCard(formatNumber(stats.streak), t("dayStreak"), t("longest") + " " + formatNumber(stats.longest)),
  );
  top.append(grid);

  const usage = el("div", "card usage");
  usage.append(el("h2", "", t("appUsage")));
  const bars = usageBars(stats.categories);
  if (!bars.length) usage.append(el("p", "empty", t("empty")));
  for (const bar of bars) {
    const row = el("div", "usage-row");
    row.dataset.cat = bar.cat;
    const label = el("div", "usage-label");
    label.append(el("span", "usage-icon", CAT_ICONS[bar.cat] || CAT_ICONS.other));
    // A category this page has no text for is shown by its own name.
    const key = "cat_" + bar.cat;
    label.append(el("span", "usage-name", t(key) === key ? bar.cat : t(key)));
    const percent = numberFormat({ style: "percent", maximumFractionDigits: 0 }).format(bar.percent / 100);
    label.append(el("span", "usage-count num", percent + t("listSeparator") + formatNumber(bar.count)));
    const track = el("div", "usage-track");
    const fill = el("div", "usage-fill");
    fill.style.width = bar.width + "%";
    track.append(fill);
    row.append(label, track);
    usage.append(row);
  }

  const heatCard = el("div", "card heat-card");
  const map = el("div", "heat-map");
  for (const cell of heatCells(stats.heat, stats.today)) {
    const node = el("span", cell.blank ? "heat-cell blank" : "heat-cell");
    if (!cell.blank) {
      node.dataset.level = String(cell.level);
      node.title = formatNumber(cell.count);
    }
    map.append(node);
  }
  const scroller = el("div", "heat-scroll");
  scroller.append(map);
  // The scale: no words, then the four levels up to the busiest day's count.
  const legend = el("div", "heat-legend num");
  legend.append(el("span", "", formatNumber(0)));
  for (let level = 0; level <= HEAT_LEVELS; level++) {
    const swatch = el("span", "heat-cell");
    swatch.dataset.level = String(level);
    legend.append(swatch);
  }
  legend.append(el("span", "", formatNumber(Math.max(0, ...(stats.heat || [])))));
  heatCard.append(scroller, legend);

  body.replaceChildren(top, usage, heatCard);
}

// ---------------------------------------------------------------------------------------------
// Dictionary and Snippets

const ENTRY_PAGES = {
  dictionary: { title: "dictTitle", lead: "dictLead", phrase: "dictWord", replacement: "dictReplace", examples: [] },
  snippets: { title: "snipTitle", lead: "snipLead", phrase: "snipTrigger", replacement: "snipText",
    examples: ["snipEx1", "snipEx2"] },
};

function buildEntryPage(kind) {
  const body = $(kind + "Body");
  if (body.dataset.built === lang) return;  // built again when the language changed
  body.dataset.built = lang;
  const texts = ENTRY_PAGES[kind];

  const banner = el("div", "card entry-banner");
  const words = el("div", "entry-banner-text");
  words.append(el("h2", "", t(texts.title)), el("p", "muted", t(texts.lead)));
  if (texts.examples.length) {
    const examples = el("div", "examples");
    for (const key of texts.examples) examples.append(el("span", "example", t(key)));
    words.append(examples);
  }
  const add = el("button", "btn primary", "+ " + t("addNew"));
  add.type = "button";
  add.id = kind + "AddBtn";
  banner.append(words, add);

  const form = el("form", "card entry-form");
  form.id = kind + "Form";
  form.hidden = true;
  const phrase = el("input", "field");
  phrase.type = "text";
  phrase.name = "phrase";
  phrase.required = true;
  phrase.placeholder = t(texts.phrase);
  phrase.setAttribute("aria-label", t(texts.phrase));
  let replacement;
  if (kind === "snippets") {
    replacement = el("textarea", "field");
    replacement.rows = 3;
    replacement.required = true;
  } else {
    replacement = el("input", "field");
    replacement.type = "text";
  }
  replacement.name = "replacement";
  replacement.placeholder = t(texts.replacement);
  replacement.setAttribute("aria-label", t(texts.replacement));
  const submit = el("button", "btn primary", t("groupSave"));
  submit.type = "submit";
  form.append(phrase, replacement, submit);

  add.addEventListener("click", () => {
    form.hidden = !form.hidden;
    if (!form.hidden) phrase.focus();
  });
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    try {
      await murmelo.invoke("save_entry", {
        kind,
        entry: { id: 0, phrase: phrase.value, replacement: replacement.value || "" },
      });
    } catch (error) {
      showAlert(error);
      return;
    }
    form.reset();
    phrase.focus();
    loadEntries(kind);
  });

  const listCard = el("div", "card");
  const list = el("ul", "plain-list entry-rows");
  list.id = kind + "List";
  listCard.append(list);
  body.replaceChildren(banner, form, listCard);
}

async function loadEntries(kind) {
  buildEntryPage(kind);
  let entries;
  try {
    entries = await murmelo.invoke("entries", { kind });
  } catch {
    return;
  }
  const list = $(kind + "List");
  list.replaceChildren();
  if (!entries.length) list.append(el("li", "empty", t("emptyList")));
  for (const entry of entries) {
    const row = el("li", "entry-row");
    row.dataset.id = String(entry.id);
    const words = el("div", "entry-row-text");
    words.append(el("span", "phrase", kind === "snippets" ? "“" + entry.phrase + "”" : entry.phrase));
    if (entry.replacement) {
      words.append(el("span", "arrow", "→"), el("span", "replacement", preview(entry.replacement)));
    }
    const remove = el("button", "btn quiet danger small-btn", t("del"));
    remove.type = "button";
    remove.addEventListener("click", async () => {
      try {
        await murmelo.invoke("delete_entry", { kind, id: entry.id });
      } catch (error) {
        showAlert(error);
      }
      loadEntries(kind);
    });
    row.append(words, remove);
    list.append(row);
  }
}

// ---------------------------------------------------------------------------------------------
// Style

function currentStyle(cat) {
  const styles = (state && state.settings && state.settings.styles) || {};
  return Object.hasOwn(styles, cat) && STYLES.includes(styles[cat]) ? styles[cat] : "casual";
}

async function chooseStyle(cat, style) {
  const next = { ...state.settings, styles: { ...(state.settings.styles || {}), [cat]: style } };
  try {
    await saveSettings(next);
  } catch (error) {
    showAlert(error);
  }
  renderStyle();
}

async function togglePolish(on) {
  try {
    await saveSettings({ ...state.settings, polish: on });
  } catch (error) {
    showAlert(error);
  }
  renderStyle();
}

function renderStyle() {
  const body = $("styleBody");
  const lead = el("p", "lead-text", t("styleLead"));

  const tabs = el("div", "style-tabs");
  tabs.setAttribute("role", "tablist");
  for (const cat of CATS) {
    const tab = el("button", "style-tab", t("cat_" + cat));
    tab.type = "button";
    tab.dataset.cat = cat;
    tab.setAttribute("role", "tab");
    tab.setAttribute("aria-selected", String(cat === styleCat));
    tab.addEventListener("click", () => {
      styleCat = cat;
      renderStyle();
    });
    tabs.append(tab);
  }

  const cards = el("div", "style-cards");
  const chosen = currentStyle(styleCat);
  for (const style of STYLES) {
    const card = el("button", "card style-card");
    card.type = "button";
    card.dataset.style = style;
    card.setAttribute("aria-pressed", String(style === chosen));
    const head = el("div", "style-card-head");
    head.append(el("span", "style-name", t("st_" + style)), el("span", "style-check", "✓"));
    card.append(head, el("span", "style-desc", t("st_" + style + "_d")), el("span", "style-example", t("ex_" + style)));
    card.addEventListener("click", () => chooseStyle(styleCat, style));
    cards.append(card);
  }

  const polish = el("label", "card switch-card");
  const words = el("div", "set-label");
  words.append(el("span", "switch-title", t("polish")), el("p", "", t("polishHelp")));
  const toggle = el("input", "switch");
  toggle.type = "checkbox";
  toggle.id = "polishSwitch";
  toggle.checked = !!(state && state.settings && state.settings.polish);
  toggle.addEventListener("change", () => togglePolish(toggle.checked));
  polish.append(words, toggle);

  body.replaceChildren(lead, tabs, cards, polish);
}

// ---------------------------------------------------------------------------------------------
// Transforms

function loadTransforms() {
  const body = $("transformsBody");
  if (body.dataset.built !== lang) {
    body.dataset.built = lang;
    const lead = el("div", "card transforms-lead");
    const words = el("div", "transforms-words");
    words.append(el("h2", "", t("trTitle")), el("p", "muted", t("trLead")));
    const keys = el("div", "keys big");
    keys.id = "keysTransformPage";
    lead.append(words, keys);

    const examples = el("div", "card");
    examples.append(el("h2", "", t("trExamples")));
    const phrases = el("div", "tr-examples");
    for (let i = 1; i <= 6; i++) phrases.append(el("span", "example", "“" + t("tr" + i) + "”"));
    examples.append(phrases);

    const listCard = el("div", "card");
    const list = el("div", "entry-list");
    list.id = "transformList";
    listCard.append(list);
    body.replaceChildren(lead, examples, listCard);
  }
  renderKeys($("keysTransformPage"), state.settings.transform_shortcut);
  renderList($("transformList"), "", "transform", TRANSFORMS_LIMIT);
}

// ---------------------------------------------------------------------------------------------
// Scratchpad

async function savePad() {
  padTimer = null;
  try {
    await murmelo.invoke("save_scratchpad", { text: $("padText").value });
  } catch (error) {
    showAlert(error);
    return;
  }
  if (!padTimer) $("padStatus").textContent = t("saved");
}

async function loadPad() {
  if (padTimer) return;  // typing not yet saved: the field holds the newest text
  let text;
  try {
    text = await murmelo.invoke("scratchpad");
  } catch {
    return;
  }
  if (!padTimer) $("padText").value = text;
}

function onPadInput() {
  $("padStatus").textContent = "…";
  clearTimeout(padTimer);
  padTimer = setTimeout(savePad, PAD_SAVE_MS);
}

// ---------------------------------------------------------------------------------------------
// Wiring, once app.js has set the page up.

function wireContentPages() {
  $("meetingToggle").addEventListener("click", toggleMeeting);
  $("clearAllBtn").addEventListener("click", clearAllHistory);
  $("padText").addEventListener("input", onPadInput);
  document.addEventListener("click", (event) => {
    if (openPicker && !openPicker.box.contains(event.target) && !event.target.closest(".act-group")) {
      closeGroupPicker();
    }
  });
  // app.js ends a meeting's display on its own statuses; the button follows.
  murmelo.listen("status", () => setTimeout(syncMeetingControls, 0));
  murmelo.listen("history-changed", () => {
    if (isPageVisible("history")) redrawHistory();
    if (isPageVisible("transforms")) renderList($("transformList"), "", "transform", TRANSFORMS_LIMIT);
  });
}

if (typeof murmelo === "object" && typeof document === "object") {
  document.addEventListener("DOMContentLoaded", wireContentPages);
}

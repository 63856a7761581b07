"use strict";
// The entry lists (History, the recent list on Home, the transform list): rows by day with their
// actions. A page draws one with renderList and says what a change made from a row redraws.
// hasOriginal, entryMeta, rowsToDraw, dayPieces and askLatest are pure, so tests load this file
// as shipped.

const LIST_LIMIT = 300;  // the backend's own limit

// Whether a row may switch to its unprocessed text.
function hasOriginal(item) {
  return !item.failed && item.kind === "dictation" && !!item.raw && item.raw !== item.text;
}

// The small line under a row's text, as parts: { text, user, icon } where `user` marks the names
// that come from the user or the system (an application, a group) rather than from the page, and
// `icon` the mark drawn before the text.
function entryMetaParts(item) {
  const parts = [];
  if (item.kind === "meeting") parts.push({ text: t("tabMeeting"), user: false, icon: "meeting" });
  else if (item.kind === "transform") parts.push({ text: t("tabTransforms"), user: false, icon: "transforms" });
  else if (item.app) parts.push({ text: item.app, user: true });
  if (item.group) parts.push({ text: item.group, user: true, icon: "folder" });
  return parts;
}

// The small line as text, each icon written as its name in brackets.
function entryMeta(item) {
  return metaLine(entryMetaParts(item)).map((part) => (part.icon ? "[" + part.icon + "]" : "") + part.text).join("");
}

// The parts with the language's separator between them.
function metaLine(parts) {
  const line = [];
  parts.forEach((part, i) => {
    if (i > 0) line.push({ text: t("listSeparator"), user: false });
    line.push(part);
  });
  return line;
}

// The row actions in the order of their fixed places: a row without one keeps its place empty,
// so the same action sits at the same spot on every row.
const ACTION_SLOTS = ["play", "copy", "original", "like", "group", "delete"];

// Rows are drawn as they come near the view, so a keystroke in a long list builds one screen of
// rows instead of all of them. Until drawn, the rows left are a blank of their guessed height, so
// the scroll bar stays near its true length.
const ROW_GUESS_PX = 72;       // a row's usual height, for the blank of the rows not drawn
const ROW_SHORTEST_PX = 48;    // no row is shorter: how many rows surely fill a height
const ROWS_PER_FRAME = 40;     // at most in one go while scrolling, so a frame stays short
const WHOLE_LIST_ROWS = 50;    // a list this short is drawn whole: it costs no more than a screen

// Each list's state: its latest wish, whether an answer is awaited, and the rows it has drawn.
const listDrawings = new WeakMap();
// The lists that still hold undrawn rows.
const growingLists = new Set();
// Each drawn row's item as JSON with the interface language: a row showing the same item in the
// same words again is kept, not built anew.
const rowItems = new WeakMap();

function listDrawing(target) {
  let drawing = listDrawings.get(target);
  if (!drawing) {
    // `live` is what the rows' actions call: the latest page's wish, also for rows kept from before.
    drawing = { shown: null, live: {} };
    listDrawings.set(target, drawing);
  }
  return drawing;
}

// How many more rows to draw for the drawn rows to reach `gapPx` further down, at most `most` and
// the `left` there are.
function rowsToDraw({ gapPx, left, most = Infinity }) {
  if (gapPx <= 0 || left <= 0) return 0;
  return Math.min(left, most, Math.ceil(gapPx / ROW_SHORTEST_PX));
}

// The pieces that draw `items` after a row of day `dayBefore`: { day } for each heading, then
// { item } for each row; a day's heading comes before its first row only.
function dayPieces(items, dayBefore, labelOf) {
  const pieces = [];
  let day = dayBefore;
  for (const item of items) {
    const label = labelOf(item.created);
    if (label !== day) {
      day = label;
      pieces.push({ day });
    }
    pieces.push({ item });
  }
  return pieces;
}

// Asks for `wish` unless an answer is awaited already; then only the latest wish made meanwhile is
// asked for once that answer is in, so fast typing never queues outdated searches. Gives
// { wish, value } for the wish that stands to the first caller, nothing to the others.
// `state` is the asker's own object: { wish, wishes, asking }.
async function askLatest(state, wish, ask) {
  state.wish = wish;
  state.wishes = (state.wishes || 0) + 1;
  if (state.asking) return undefined;
  state.asking = true;
  try {
    for (;;) {
      const asked = state.wish;
      const wishes = state.wishes;
      const value = await ask(asked);
      // A later keystroke already wished again: its answer is the one to show.
      if (state.wishes === wishes) return { wish: asked, value };
    }
  } finally {
    state.asking = false;
  }
}

// options: { query, kind, limit, filters, afterChange, states }. `filters()` gives the extra
// arguments of `history` at each request ({liked, group}); `afterChange()` runs after a row's
// action changed the history; `states` is what the list shows without rows (stateBlock's spec).
// Gives the state it drew ("rows" when it drew rows), or nothing when a later request took over.
async function renderList(target, options = {}) {
  const latest = await askLatest(listDrawing(target), options, async (wish) => {
    const args = { query: wish.query || "" };
    if (wish.kind) args.kind = wish.kind;
    if (wish.filters) Object.assign(args, wish.filters());
    return { args, answer: await readForList(target, () => murmelo.invoke("history", args)) };
  });
  if (!latest) return undefined;
  return drawAnswer(target, latest.wish, latest.value.args, latest.value.answer);
}

function drawAnswer(target, options, args, answer) {
  const drawing = listDrawing(target);
  const items = answer.error === undefined ? answer.value.slice(0, options.limit || LIST_LIMIT) : [];
  forgetGroupPickerIn(target);
  const shown = listState({
    count: items.length, query: args.query, error: answer.error,
    filtered: !!args.liked || !!args.group,
  });
  const before = drawing.shown;
  drawing.shown = null;
  growingLists.delete(target);
  if (shown !== "rows") {
    const retry = { label: "stateRetry", run: () => renderList(target, options) };
    const spec = { ...(options.states || {}), query: args.query };
    spec.actions = { error: retry, offline: retry, ...(spec.actions || {}) };
    if (shown === "filtered" && args.liked) {
      Object.assign(spec, { filtered: "stateLikedEmpty", filteredIcon: "heart" });
    }
    target.replaceChildren(stateBlock(shown, spec));
    return shown;
  }
  const rest = el("div", "list-rest");
  rest.setAttribute("aria-hidden", "true");
  const key = JSON.stringify(args);
  drawing.live.afterChange = options.afterChange;
  drawing.live.filters = options.filters;
  drawing.shown = { items, live: drawing.live, rest, key, drawn: 0, day: null, kept: drawnPieces(target) };
  // Redrawn after a row's action: as many rows as before, so the view stays where it was.
  const again = before && before.key === key ? before.drawn : 0;
  const fresh = [];
  let count = items.length;
  if (count > WHOLE_LIST_ROWS) {
    const view = scrollView(target);
    const gapPx = view.bottom + view.height - target.getBoundingClientRect().top;
    count = Math.max(again, rowsToDraw({ gapPx, left: items.length }));
  }
  appendRows(drawing.shown, fresh, count);
  // Only rows in the list now are kept: rows out of it miss the changes of playback.
  drawing.shown.kept.clear();
  fresh.push(rest);
  placeChildren(target, fresh);
  settleRest(target);
  return shown;
}

// The headings and rows the list shows now, by what they show ("day:LABEL", "row:ID").
function drawnPieces(target) {
  const pieces = new Map();
  for (const node of target.children) {
    if (node.matches("h3.day")) pieces.set("day:" + node.textContent, node);
    else if (rowItems.has(node)) pieces.set("row:" + node.dataset.id, node);
  }
  return pieces;
}

// Makes `nodes` the children of `target`, leaving the ones already in their place untouched: a
// keystroke that keeps the top rows repaints only what changed.
function placeChildren(target, nodes) {
  let at = target.firstChild;
  for (const node of nodes) {
    if (node === at) at = at.nextSibling;
    else target.insertBefore(node, at);
  }
  while (at) {
    const next = at.nextSibling;
    at.remove();
    at = next;
  }
}

// The scrolling box around the list (its visible part), or the window.
function scrollView(target) {
  for (let node = target.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === "auto" || overflow === "scroll") {
      const box = node.getBoundingClientRect();
      return { bottom: box.bottom, height: box.height };
    }
  }
  return { bottom: window.innerHeight, height: window.innerHeight };
}

// Adds the next `count` rows with their headings to the array `into`, each kept from the list
// before when it shows the same.
function appendRows(shown, into, count) {
  const next = shown.items.slice(shown.drawn, shown.drawn + count);
  const keep = (key) => {
    const node = shown.kept.get(key);
    shown.kept.delete(key);
    return node;
  };
  for (const piece of dayPieces(next, shown.day, (created) => dayLabel(created))) {
    if (piece.day !== undefined) {
      shown.day = piece.day;
      into.push(keep("day:" + piece.day) || el("h3", "day", piece.day));
      continue;
    }
    const json = lang + JSON.stringify(piece.item);
    let row = keep("row:" + piece.item.id);
    if (!row || rowItems.get(row) !== json) {
      row = entryRow(piece.item, shown.live);
      rowItems.set(row, json);
    }
    into.push(row);
  }
  shown.drawn += next.length;
}

// After rows were added: the blank for the rest, or none when every row is drawn.
function settleRest(target) {
  const shown = listDrawing(target).shown;
  const left = shown.items.length - shown.drawn;
  if (left === 0) {
    shown.rest.remove();
    growingLists.delete(target);
    return;
  }
  shown.rest.style.height = left * ROW_GUESS_PX + "px";
  growingLists.add(target);
  watchLists();
  askToFill();
}

// Draws the rows of `target` that came near the view; gives whether more are wanted right away.
function fillList(target) {
  const shown = listDrawing(target).shown;
  if (!shown || !target.isConnected || !shown.rest.isConnected) {
    growingLists.delete(target);
    return false;
  }
  // A list on a hidden page waits until it is shown.
  if (!target.getClientRects().length) return false;
  const view = scrollView(target);
  const left = shown.items.length - shown.drawn;
  const count = rowsToDraw({
    gapPx: view.bottom + view.height - shown.rest.getBoundingClientRect().top, left, most: ROWS_PER_FRAME,
  });
  if (count === 0) return false;
  const more = [];
  appendRows(shown, more, count);
  shown.rest.before(...more);
  settleRest(target);
  return count === ROWS_PER_FRAME;
}

let fillAsked = false;
function askToFill() {
  if (fillAsked) return;
  fillAsked = true;
  requestAnimationFrame(() => {
    fillAsked = false;
    let again = false;
    for (const target of [...growingLists]) again = fillList(target) || again;
    if (again) askToFill();
  });
}

// Scrolling, a resized window, a page shown (its list gets a size) or keyboard focus reaching the
// last drawn rows bring more rows.
let listsWatched = null;
function watchLists() {
  if (listsWatched) {
    for (const target of growingLists) listsWatched.observe(target);
    return;
  }
  document.addEventListener("scroll", askToFill, { capture: true, passive: true });
  window.addEventListener("resize", askToFill);
  document.addEventListener("focusin", (event) => {
    for (const target of growingLists) {
      if (target.contains(event.target)) fillList(target);
    }
  });
  listsWatched = new ResizeObserver(askToFill);
  for (const target of growingLists) listsWatched.observe(target);
}

function entryRow(item, options) {
  const redraw = () => options.afterChange && options.afterChange();
  const row = el("div", "entry");
  row.dataset.id = String(item.id);
  if (item.failed) row.classList.add("failed");
  row.classList.toggle("liked", !!item.liked);
  row.classList.toggle("playing", isPlaying(item.id));
  row.append(el("span", "time", formatTime(item.created)));
  const body = el("div", "entry-body");
  const line = el("p", item.failed ? "entry-text failed" : "entry-text");
  const text = item.failed ? el("span", "", t("failedSaved")) : isolated(item.text);
  if (item.failed) line.append(icon("warning", "failed-mark"));
  line.append(text);
  body.append(line);
  const parts = metaLine(entryMetaParts(item));
  if (parts.length) {
    const meta = el("p", "entry-meta");
    for (const part of parts) {
      if (part.icon) meta.append(icon(part.icon, "meta-icon"));
      meta.append(part.user ? isolated(part.text) : part.text);
    }
    body.append(meta);
  }
  row.append(body);

  const slots = {};
  if (item.audio) {
    const play = actionButton(playIcon(item.id), "act-play", t(isPlaying(item.id) ? "pause" : "play"));
    play.dataset.id = String(item.id);
    play.classList.toggle("on", isPlaying(item.id));
    play.addEventListener("click", () => togglePlayback(item.id));
    slots.play = play;
  }
  if (item.failed) {
    const retry = actionButton("retry", "act-retry", t("retryNow"));
    retry.addEventListener("click", () => retryEntry(item, retry, redraw));
    slots.copy = retry;
  } else {
    const copy = actionButton("copy", "act-copy", t("copy"));
    copy.addEventListener("click", async () => {
      try {
        await murmelo.invoke("copy_text", { text: text.textContent });
      } catch (error) {
        showAlert(error);
        return;
      }
      flashCopiedIcon(copy, "copy");
    });
    slots.copy = copy;
  }
  const like = actionButton(item.liked ? "heart-filled" : "heart", "act-like", t("like"));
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
    setIcon(like, liked ? "heart-filled" : "heart");
    like.setAttribute("aria-pressed", String(liked));
    // A list of liked rows only loses the row.
    if (options.filters && options.filters().liked) redraw();
  });
  slots.like = like;
  const group = actionButton("folder", "act-group", t("groupBtn"));
  group.addEventListener("click", () => toggleGroupPicker(item, body, redraw));
  slots.group = group;
  if (hasOriginal(item)) {
    const original = actionButton("original", "act-original", t("showOriginal"));
    original.setAttribute("aria-pressed", "false");
    original.addEventListener("click", () => {
      const showing = original.getAttribute("aria-pressed") !== "true";
      text.textContent = showing ? item.raw : item.text;
      original.setAttribute("aria-pressed", String(showing));
    });
    slots.original = original;
  }
  const remove = actionButton("trash", "act-delete", t("del"));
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
  slots.delete = remove;
  const actions = el("div", "entry-actions");
  for (const name of ACTION_SLOTS) actions.append(slots[name] || el("span", "act-slot"));
  row.append(actions);
  return row;
}

async function retryEntry(item, button, redraw) {
  button.disabled = true;
  button.classList.add("busy");
  setIcon(button, "loader");
  try {
    await murmelo.invoke("retry_history", { id: item.id });
  } catch (error) {
    button.disabled = false;
    button.classList.remove("busy");
    setIcon(button, "retry");
    showAlert(error === "offline" ? t("offline") : error);
    return;
  }
  redraw();
}

"use strict";
// The entry lists (History, the recent list on Home, the transform list): rows by day with their
// actions. A page draws one with renderList and says what a change made from a row redraws.
// hasOriginal and entryMeta are pure, so tests load this file as shipped.

const LIST_LIMIT = 300;  // the backend's own limit

const listRequests = new WeakMap();  // list element -> number of its latest request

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

// options: { query, kind, limit, filters, afterChange, states }. `filters()` gives the extra
// arguments of `history` at each request ({liked, group}); `afterChange()` runs after a row's
// action changed the history; `states` is what the list shows without rows (stateBlock's spec).
// Gives the state it drew ("rows" when it drew rows), or nothing when a later request took over.
async function renderList(target, options = {}) {
  const limit = options.limit || LIST_LIMIT;
  const args = { query: options.query || "" };
  if (options.kind) args.kind = options.kind;
  if (options.filters) Object.assign(args, options.filters());
  const request = (listRequests.get(target) || 0) + 1;
  listRequests.set(target, request);
  const answer = await readForList(target, () => murmelo.invoke("history", args));
  // A later keystroke already asked again: its answer is the one to show.
  if (listRequests.get(target) !== request) return undefined;
  const items = answer.error === undefined ? answer.value.slice(0, limit) : [];
  forgetGroupPickerIn(target);
  const fragment = document.createDocumentFragment();
  const shown = listState({
    count: items.length, query: args.query, error: answer.error,
    filtered: !!args.liked || !!args.group,
  });
  if (shown !== "rows") {
    const retry = { label: "stateRetry", run: () => renderList(target, options) };
    const spec = { ...(options.states || {}), query: args.query };
    spec.actions = { error: retry, offline: retry, ...(spec.actions || {}) };
    if (shown === "filtered" && args.liked) {
      Object.assign(spec, { filtered: "stateLikedEmpty", filteredIcon: "heart" });
    }
    fragment.append(stateBlock(shown, spec));
  } else {
    let day = null;
    for (const item of items) {
      const label = dayLabel(item.created);
      if (label !== day) {
        day = label;
        fragment.append(el("h3", "day", label));
      }
      fragment.append(entryRow(item, options));
    }
  }
  target.replaceChildren(fragment);
  return shown;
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

"use strict";
// What a list shows when it has no rows to show: nothing yet, nothing for the search or the
// filters, a failed read, the service out of reach, or a read still running. Each is a small block
// with an icon, one line and, where there is something to do, one quiet action. listState is pure,
// so tests load this file as shipped.

// A read quicker than this shows no loading mark at all: a flash of one reads as a flicker.
const LOADING_SHOWN_AFTER_MS = 400;

// The state of a list from what its read gave: { count, query, filtered, error }.
function listState({ count = 0, query = "", filtered = false, error } = {}) {
  if (error !== undefined && error !== null) return error === "offline" ? "offline" : "error";
  if (count > 0) return "rows";
  if (String(query).trim() !== "") return "no-match";
  return filtered ? "filtered" : "empty";
}

// The icon and text key of each state that is not rows. A list gives its own icon and line for
// "empty" (and may for "filtered").
function stateLook(stateName, spec = {}) {
  switch (stateName) {
    case "empty":
      return { icon: spec.icon || "other", text: spec.empty || "emptyList" };
    case "filtered":
      return { icon: spec.filteredIcon || "search", text: spec.filtered || "stateFilterEmpty" };
    case "no-match":
      return { icon: "search", text: "stateNoMatch" };
    case "offline":
      return { icon: "cloud-off", text: "stateOffline" };
    case "error":
      return { icon: "warning", text: "stateError" };
    default:
      return { icon: "loader", text: "stateLoading" };
  }
}

// The block for a state. spec: { icon, empty, filtered, filteredIcon, query, actions } where
// actions maps a state to { label: text key, run }.
function stateBlock(stateName, spec = {}) {
  const look = stateLook(stateName, spec);
  const block = el("div", "list-state");
  block.dataset.state = stateName;
  if (stateName === "loading") block.setAttribute("aria-busy", "true");
  block.append(icon(look.icon, "state-icon"));
  const line = el("p", "state-text");
  const [before, after = ""] = t(look.text).split("{query}");
  line.append(before);
  if (look.text === "stateNoMatch") line.append(isolated(quoted(String(spec.query || "").trim()), "state-query"), after);
  block.append(line);
  const action = spec.actions && spec.actions[stateName];
  if (action) {
    const button = el("button", "btn secondary small-btn state-action", t(action.label));
    button.type = "button";
    button.addEventListener("click", action.run);
    block.append(button);
  }
  return block;
}

// A block as the one child a list may hold: inside an item when the list is <ul> or <ol>.
function asListChild(target, block) {
  if (target.tagName !== "UL" && target.tagName !== "OL") return block;
  const item = el("li", "state-item");
  item.append(block);
  return item;
}

// Runs `request` for a list: after a moment still waiting the list shows the loading block. The
// answer is { value } or { error }.
async function readForList(target, request) {
  const showLoading = () => target.replaceChildren(asListChild(target, stateBlock("loading")));
  const timer = setTimeout(showLoading, LOADING_SHOWN_AFTER_MS);
  try {
    return { value: await request() };
  } catch (error) {
    return { error: error === undefined ? "" : error };
  } finally {
    clearTimeout(timer);
  }
}

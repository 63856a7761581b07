"use strict";
// History: every entry, searched and filtered by liked rows or a group, and clearing it all.

const histFilter = { liked: false, group: "" };

function historySearchText() {
  return $("historySearch").value;
}

function historyFilters() {
  const args = {};
  if (histFilter.liked) args.liked = true;
  if (histFilter.group) args.group = histFilter.group;
  return args;
}

function clearHistorySearch() {
  $("historySearch").value = "";
  showHistoryList("");
  $("historySearch").focus();
}

function showAllHistory() {
  histFilter.liked = false;
  histFilter.group = "";
  redrawHistory();
}

function showHistoryList(query) {
  renderList($("historyList"), {
    query,
    filters: historyFilters,
    states: {
      icon: "history",
      empty: "stateHistoryEmpty",
      actions: {
        "no-match": { label: "stateClearSearch", run: clearHistorySearch },
        "filtered": { label: "stateShowAll", run: showAllHistory },
      },
    },
    afterChange: () => {
      emit("history-edited");
      showHistoryList(query);
      renderFilters();
    },
  });
}

function redrawHistory() {
  renderFilters();
  showHistoryList(historySearchText());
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
    showHistoryList(historySearchText());
  }
  const box = $("historyFilters");
  const chip = (label, pressed, onClick, iconName) => {
    const node = el("button", "chip", label);
    node.type = "button";
    if (iconName) node.prepend(icon(iconName));
    node.setAttribute("aria-pressed", String(pressed));
    node.addEventListener("click", onClick);
    return node;
  };
  const chips = [
    chip(t("all"), !histFilter.liked && !histFilter.group, showAllHistory),
    chip(t("likedOnly"), histFilter.liked, () => {
      histFilter.liked = !histFilter.liked;
      redrawHistory();
    }, histFilter.liked ? "heart-filled" : "heart"),
  ];
  for (const name of names) {
    const node = chip(name, histFilter.group === name, () => {
      histFilter.group = histFilter.group === name ? "" : name;
      redrawHistory();
    }, "folder");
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
  emit("history-edited");
  showPage("history");
}

registerPage({
  name: "history",
  wire: () => {
    $("historySearch").addEventListener("input", () => showHistoryList(historySearchText()));
    $("clearAllBtn").addEventListener("click", clearAllHistory);
  },
  load: redrawHistory,
  events: {
    "history-changed": () => {
      if (isShown("history")) redrawHistory();
    },
  },
});

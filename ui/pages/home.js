"use strict";
// Home: the status line with the live text, the recordings waiting to be sent, today's meetings,
// the recent dictations, the counters, the shortcuts and the translation target. The functions at
// the top are pure, so tests load this file as shipped.

const RECENT_LIMIT = 15;
const THOUSANDS_FROM = 10000;

const DONE_TEXTS = new Map([["clipboard", "clipboard"], ["meeting", "meetingSaved"], ["recovered", "recovered"]]);
const LISTENING_TEXTS = new Map([["meeting", "meetingRec"], ["transform", "trListening"]]);
const ERROR_TEXTS = new Map([["offline", "offlineTransform"], ["translate_failed", "translateFailed"]]);

function formatWords(n) {
  if (n >= THOUSANDS_FROM) {
    return numberFormat({ minimumFractionDigits: 1, maximumFractionDigits: 1 }).format(n / 1000) + "K";
  }
  return formatNumber(n);
}

// A waiting recording's length in whole seconds, at least one, in the page's language.
function recordingLength(seconds) {
  return t("recordingSeconds").replace("{n}", formatNumber(Math.max(1, Math.round(Number(seconds) || 0))));
}

// The five bars of the microphone animation, in pixels.
function micBarHeight(level, i) {
  return Math.max(8, Math.round(8 + level * 36 * (1 - Math.abs(i - 2) / 3.5)));
}

// The status line's text for a `status` event.
function statusText(stateName, message) {
  const m = typeof message === "string" ? message : "";
  switch (stateName) {
    case "listening":
      if (m.startsWith("translate:")) return t("listening") + " → " + targetLabel(m.slice(10));
      return t(LISTENING_TEXTS.get(m) || "listening");
    case "translate_set":
      return "→ " + targetLabel(m);
    case "transcribing":
      return t("transcribing");
    case "done":
      return t(DONE_TEXTS.get(m) || "ready");
    case "offline":
      return t(m === "meeting" ? "offlineMeeting" : "offlineSaved");
    case "error":
      return ERROR_TEXTS.has(m) ? t(ERROR_TEXTS.get(m)) : m;
    default:
      return "";
  }
}

// The translation target a `status` event names ("" for none): the backend's own choice, which the
// select shows even when this window has not heard of it yet.
function statusTarget(stateName, message) {
  const m = typeof message === "string" ? message : "";
  if (stateName === "listening" && m.startsWith("translate:")) return m.slice(10);
  if (stateName === "translate_set") return m;
  return "";
}

function refresh() {
  loadPending();
  loadCounters();
  loadTodayMeetings();
  renderList($("recentList"), {
    kind: "dictation",
    limit: RECENT_LIMIT,
    afterChange: refresh,
    states: { icon: "mic", empty: "stateRecentEmpty" },
  }).then((shown) => {
    // The way to the whole history only under rows: the empty and failed states have their own.
    if (shown !== undefined) $("recentFoot").hidden = shown !== "rows";
  });
}

async function loadCounters() {
  let stats;
  try {
    stats = await murmelo.invoke("stats");
  } catch {
    return;
  }
  $("cWords").textContent = formatWords(stats.words);
  $("cWpm").textContent = stats.wpm ? formatNumber(stats.wpm) : "–";
  $("cStreak").textContent = formatNumber(stats.streak);
}

async function loadTodayMeetings() {
  const list = $("todayMeetings");
  const answer = await readForList(list, () => murmelo.invoke("history", { query: "", kind: "meeting" }));
  if (answer.error !== undefined) {
    const shown = listState({ error: answer.error });
    const block = stateBlock(shown, { actions: { [shown]: { label: "stateRetry", run: loadTodayMeetings } } });
    list.replaceChildren(asListChild(list, block));
    $("noMeetings").hidden = true;
    return;
  }
  const now = Date.now();
  const today = answer.value.filter((item) => sameDay(item.created, now));
  list.replaceChildren();
  for (const item of today) {
    const row = el("li");
    const button = el("button", "meeting-row");
    button.type = "button";
    button.append(meetingTitleNode(item), el("span", "time", formatTime(item.created)));
    button.addEventListener("click", () => showPage("meeting", { meeting: item.id }));
    row.append(button);
    list.append(row);
  }
  $("noMeetings").hidden = today.length > 0;
}

async function loadPending() {
  let items;
  try {
    items = await murmelo.invoke("pending_list");
  } catch {
    return;
  }
  const list = $("pendingList");
  list.replaceChildren();
  for (const item of items) {
    const row = el("li", "pending-row");
    const what = el("span", "pending-kind");
    if (item.kind === "meeting") what.append(icon("meeting"), t("tabMeeting"));
    else what.append(icon("mic"));
    row.append(what);
    row.append(el("span", "time", formatDate(item.created) + " " + formatTime(item.created)));
    row.append(el("span", "num", recordingLength(item.seconds)));
    const remove = el("button", "link danger", t("del"));
    remove.type = "button";
    remove.addEventListener("click", async () => {
      if (!window.confirm(t("confirmDelete"))) return;
      try {
        await murmelo.invoke("pending_delete", { id: item.id });
      } catch (error) {
        showAlert(error);
      }
      loadPending();
    });
    row.append(remove);
    list.append(row);
  }
  $("pendingBox").hidden = items.length === 0;
}

function setMicBars(level) {
  [...$("micAnim").children].forEach((bar, i) => {
    bar.style.height = micBarHeight(level, i) + "px";
  });
}

function resetMicBars() {
  for (const bar of $("micAnim").children) bar.style.height = "";
}

async function changeHomeTranslate() {
  const value = $("homeTranslate").value;
  emit("translate-chosen", value);
  try {
    await saveSettings({ ...state.settings, translate_to: value });
  } catch (error) {
    showAlert(error);
  }
}

// A closed tip stays closed: the choice is kept with the settings.
async function dismissTip() {
  $("banner").hidden = true;
  try {
    await saveSettings({ ...state.settings, home_tip_dismissed: true });
  } catch (error) {
    showAlert(error);
  }
}

function fillHome() {
  renderKeys($("keysDictate"), state.settings.shortcut);
  renderKeys($("keysTransform"), state.settings.transform_shortcut);
  fillTranslateSelect($("homeTranslate"), state.settings.translate_to);
  $("banner").hidden = !!state.settings.home_tip_dismissed;
  $("offlineBadge").hidden = state.online !== false;
  if (state.signedIn) refresh();
}

function onHomeStatus(payload) {
  const stateName = payload && payload.state;
  const message = payload && typeof payload.message === "string" ? payload.message : "";
  $("statusText").textContent = statusText(stateName, message);
  $("statusDot").dataset.state = stateName;
  const target = statusTarget(stateName, message);
  if (target) $("homeTranslate").value = translateValue(target);
  const anim = $("micAnim");
  anim.dataset.state = stateName === "listening" || stateName === "transcribing" ? stateName : "";
  if (stateName !== "listening") resetMicBars();
  if (stateName === "listening" && (message === "" || message.startsWith("translate:"))) {
    $("liveBox").textContent = "";
    $("liveBox").hidden = false;
  }
}

function wireHome() {
  $("bannerClose").addEventListener("click", dismissTip);
  $("retryNow").addEventListener("click", () => murmelo.invoke("pending_retry").catch(showAlert));
  $("homeTranslate").addEventListener("change", changeHomeTranslate);
}

registerPage({
  name: "home",
  wire: wireHome,
  fill: fillHome,
  events: {
    "status": onHomeStatus,
    "level": (level) => {
      if ($("micAnim").dataset.state === "listening") setMicBars(level);
    },
    "transcript": (text) => {
      if (!meeting) $("liveBox").textContent = text;
    },
    "history-changed": refresh,
    "history-edited": refresh,
    "pending-changed": loadPending,
    "online": (online) => {
      $("offlineBadge").hidden = online !== false;
    },
  },
});

"use strict";
// The Notetaker: starting and stopping a meeting, the live transcript, the past meetings by day
// and one meeting's summary and transcript.

let selectedMeeting = null;  // id of the meeting in the detail panel
let meetingRequest = 0;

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

async function loadMeetings() {
  syncMeetingControls();
  const request = ++meetingRequest;
  const list = $("meetingList");
  const answer = await readForList(list, () => murmelo.invoke("history", { query: "", kind: "meeting" }));
  if (request !== meetingRequest) return;
  const items = answer.error === undefined ? answer.value : [];
  list.replaceChildren();
  const listShows = listState({ count: items.length, error: answer.error });
  if (listShows !== "rows") {
    const retry = { label: "stateRetry", run: loadMeetings };
    list.append(stateBlock(listShows, { icon: "meeting", empty: "stateMeetingsEmpty", actions: { error: retry, offline: retry } }));
  }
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
    const mark = el("span", item.summary ? "mark done" : "mark");
    mark.append(icon(item.summary ? "check" : "record"));
    const title = meetingTitleNode(item);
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
    emit("history-edited");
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

registerPage({
  name: "meeting",
  wire: () => $("meetingToggle").addEventListener("click", toggleMeeting),
  // Home opens a meeting of today with { meeting: its id }.
  load: (detail) => {
    if (detail && detail.meeting !== undefined) selectedMeeting = detail.meeting;
    loadMeetings();
  },
  events: {
    // The meeting this window started ends with its recording's last status.
    "status": (payload) => {
      const stateName = payload && payload.state;
      if (meeting && (stateName === "done" || stateName === "error")) {
        meeting = false;
        $("meetingLive").hidden = true;
      }
      syncMeetingControls();
    },
    "transcript": (text) => {
      if (meeting) $("meetingLive").textContent = text;
    },
    "history-changed": () => {
      if (isShown("meeting")) loadMeetings();
    },
  },
});

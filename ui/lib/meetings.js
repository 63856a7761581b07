"use strict";
// How a meeting is named and measured, on Home and in the Notetaker. Pure, so tests load this file
// as shipped.

const MEETING_TITLE_MAX = 70;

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

// A title as plain text: what the summary's own rendering shows of its line, without the bold.
function shownTitle(item) {
  return lineRuns(meetingTitle(item)).map((run) => run.text).join("");
}

// A title as Home and the Notetaker list show it: rendered as the summary is, and isolated, so a
// title in another script keeps its own order without moving the row around it.
function meetingTitleNode(item) {
  const title = el("span", "meeting-title");
  const words = document.createElement("bdi");
  title.append(runsInto(words, lineRuns(meetingTitle(item))));
  return title;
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
  const parts = [formatTime(item.created), meetingLength(item.seconds)];
  if (withDay) parts.unshift(dayLabel(item.created));
  return parts.join(t("listSeparator"));
}

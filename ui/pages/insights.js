"use strict";
// Insights: speed, totals, where the user dictates and a heat map of the last half year. The
// functions at the top are pure, so tests load this file as shipped.

// Each category's icon; a category without one of its own takes "other"'s.
const CAT_ICONS = new Set(["ai", "work", "personal", "email", "documents", "other"]);
const GAUGE_FULL_WPM = 220;
const HEAT_LEVELS = 4;
const BAR_STUB_PERCENT = 2;
const MONDAY = 4;  // day 4 since 1970-01-01 was a Monday
const LABELLED_WEEKDAYS = [1, 3, 5];  // Monday, Wednesday, Friday

// The gauge's filled share of its length.
function gaugeFraction(wpm) {
  return Math.max(0, Math.min(1, (Number(wpm) || 0) / GAUGE_FULL_WPM));
}

// "Where you dictate": one bar per category, largest first. The largest fills the track and the
// others are measured against it above a small stub, so a 5 % bar stays longer than a 2 % one.
function usageBars(categories) {
  const entries = Object.entries(categories || {}).filter(([, count]) => count > 0);
  const total = entries.reduce((sum, [, count]) => sum + count, 0);
  const most = Math.max(0, ...entries.map(([, count]) => count));
  return entries
    .sort((a, b) => b[1] - a[1])
    .map(([cat, count]) => {
      const width = BAR_STUB_PERCENT + ((100 - BAR_STUB_PERCENT) * count) / most;
      return { cat, count, width, percent: Math.round((100 * count) / total) };
    });
}

// Day number (days since 1970-01-01, a Thursday) to weekday, Sunday = 0.
function weekdayOfDay(day) {
  return (((day + 4) % 7) + 7) % 7;
}

// The heat map's cells, column by column with seven rows each, one row per weekday from Sunday:
// blank cells up to the first day's weekday, then one cell per day with its day number, count and
// level (0 for no words, else 1 to 4 relative to the busiest day).
function heatCells(heat, today) {
  const counts = Array.isArray(heat) ? heat : [];
  const first = today - counts.length + 1;
  const blanks = weekdayOfDay(first);
  const max = Math.max(1, ...counts);
  const cells = [];
  for (let i = 0; i < blanks; i++) cells.push({ blank: true, count: 0, level: 0 });
  counts.forEach((count, i) => {
    const level = count > 0 ? Math.min(HEAT_LEVELS, Math.ceil((HEAT_LEVELS * count) / max)) : 0;
    cells.push({ blank: false, day: first + i, count, level });
  });
  return cells;
}

function dateOfDay(day) {
  return new Date(day * DAY_MS);
}

// The month names over the heat map: at each column holding a month's first day, and over the
// first column when the first named month is still three columns away.
function heatMonths(cells) {
  const name = (day) => cachedFormat(lang, { month: "short", timeZone: "UTC" }).format(dateOfDay(day));
  const labels = [];
  cells.forEach((cell, i) => {
    if (!cell.blank && dateOfDay(cell.day).getUTCDate() === 1) labels.push({ column: Math.floor(i / 7), label: name(cell.day) });
  });
  const first = cells.find((cell) => !cell.blank);
  if (first && (!labels.length || labels[0].column >= 3)) labels.unshift({ column: 0, label: name(first.day) });
  return labels;
}

// The weekday names beside the heat map's rows: { row, label } for Monday, Wednesday and Friday.
function heatWeekdays() {
  const format = cachedFormat(lang, { weekday: "short", timeZone: "UTC" });
  return LABELLED_WEEKDAYS.map((row) => ({ row, label: format.format(dateOfDay(MONDAY - 1 + row)) }));
}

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
  const body = $("insightsBody");
  const answer = await readForList(body, () => murmelo.invoke("stats"));
  if (answer.error !== undefined) {
    const shown = listState({ error: answer.error });
    const retry = { label: "stateRetry", run: loadInsights };
    const card = el("div", "card");
    card.append(stateBlock(shown, { actions: { [shown]: retry } }));
    body.replaceChildren(card);
    return;
  }
  const stats = answer.value;
  const top = el("div", "insights-top");

  const speed = el("div", "card stat gauge-card");
  speed.append(gauge(stats.wpm));
  speed.append(el("strong", "num stat-value", stats.wpm ? formatNumber(stats.wpm) : "–"));
  speed.append(el("span", "stat-label", t("wpmLong")));
  top.append(speed);

  const grid = el("div", "stat-grid");
  grid.append(
    statCard(formatNumber(stats.words), t("totalWordsLong"), formatIncrease(stats.week) + " " + t("thisWeek")),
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
  if (!bars.length) usage.append(stateBlock("empty", { icon: "insights", empty: "stateInsightsEmpty" }));
  for (const bar of bars) {
    const row = el("div", "usage-row");
    row.dataset.cat = bar.cat;
    const label = el("div", "usage-label");
    const mark = el("span", "usage-icon");
    mark.append(icon(CAT_ICONS.has(bar.cat) ? bar.cat : "other"));
    label.append(mark);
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
  const cells = heatCells(stats.heat, stats.today);
  map.style.setProperty("--weeks", String(Math.ceil(cells.length / 7)));
  // The first grid row holds the months and the first column the weekdays.
  const place = (node, row, column) => {
    node.style.gridRow = String(row + 1);
    node.style.gridColumn = String(column + 1);
    map.append(node);
  };
  for (const { column, label } of heatMonths(cells)) place(el("span", "heat-month", label), 0, column + 1);
  for (const { row, label } of heatWeekdays()) place(el("span", "heat-day", label), row + 1, 0);
  cells.forEach((cell, i) => {
    const node = el("span", cell.blank ? "heat-cell blank" : "heat-cell");
    if (!cell.blank) {
      node.dataset.level = String(cell.level);
      const date = cachedFormat(lang, { day: "numeric", month: "short", timeZone: "UTC" }).format(dateOfDay(cell.day));
      node.title = date + t("listSeparator") + formatNumber(cell.count);
    }
    place(node, (i % 7) + 1, Math.floor(i / 7) + 1);
  });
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

registerPage({ name: "insights", load: loadInsights });

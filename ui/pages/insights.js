"use strict";
// Insights: speed, totals, where the user dictates and a heat map of the last half year. The
// functions at the top are pure, so tests load this file as shipped.

const CAT_ICONS = { ai: "🤖", work: "💼", personal: "💬", email: "✉", documents: "📄", other: "∞" };
const GAUGE_FULL_WPM = 220;
const HEAT_LEVELS = 4;
const BAR_MIN_PERCENT = 6;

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

registerPage({ name: "insights", load: loadInsights });

"use strict";
// The window's one icon set: stroke drawings on a 24-unit grid in the colour of the text around
// them (the stroke width, caps and size come from style.css's .icon). Pages take an icon with
// icon(name); the static markup of index.html uses the same drawings through the sprite this file
// fills (<use href="#i-NAME">). A drawing is one path; `filled` ones are solid shapes instead.

const ICONS = {
  // The frame and the navigation.
  mark: "M12 3a3 3 0 0 1 3 3v5a3 3 0 0 1-6 0V6a3 3 0 0 1 3-3zM5.5 11a6.5 6.5 0 0 0 13 0M12 17.5V21",
  home: "M4 10.5 12 4l8 6.5V19a1 1 0 0 1-1 1h-4.5v-5.5h-5V20H5a1 1 0 0 1-1-1z",
  meeting: "M7 4h10a3 3 0 0 1 3 3v10a3 3 0 0 1-3 3H7a3 3 0 0 1-3-3V7a3 3 0 0 1 3-3zM8 9h8M8 12.5h8M8 16h5",
  insights: "M5 19V11M10 19V6M15 19v-5M20 19V9M3.5 19.5h17",
  dictionary: "M6 4.5h10.5A1.5 1.5 0 0 1 18 6v13.5H7.5A1.5 1.5 0 0 1 6 18zM6 18a1.5 1.5 0 0 1 1.5-1.5H18M9.5 8.5h5",
  snippets: "M13 3.5 6 13h5.5l-1 7.5L18 11h-5.5z",
  style: "M15.5 4.5 19.5 8.5 9 19H5v-4zM13 7l4 4",
  transforms: "M5 19 15 9M13.5 7.5l3 3M17 3.5v3M15.5 5h3M19.5 12v2.5M18.25 13.25h2.5M8.5 4v2M7.5 5h2",
  scratchpad: "M6 4h9l3 3v13H6zM9 11h6M9 14.5h6M9 8h3",
  history: "M12 4a8 8 0 1 1 0 16a8 8 0 1 1 0-16zM12 7.5V12l3 2",
  settings: "M18.8 10.2 21.2 10.5 21.2 13.5 18.8 13.8 18.1 15.5 19.5 17.5 17.5 19.5 15.5 18.1 13.8 18.8 13.5 21.2 10.5 21.2 10.2 18.8 8.5 18.1 6.5 19.5 4.5 17.5 5.9 15.5 5.2 13.8 2.8 13.5 2.8 10.5 5.2 10.2 5.9 8.5 4.5 6.5 6.5 4.5 8.5 5.9 10.2 5.2 10.5 2.8 13.5 2.8 13.8 5.2 15.5 5.9 17.5 4.5 19.5 6.5 18.1 8.5zM12 9.2a2.8 2.8 0 1 1 0 5.6a2.8 2.8 0 1 1 0-5.6z",
  help: "M12 3.5a8.5 8.5 0 1 1 0 17a8.5 8.5 0 1 1 0-17zM9.6 9.5a2.5 2.5 0 1 1 3.4 2.3c-.6.3-1 .8-1 1.5v.5M12 16.6v.2",
  moon: "M19 14.5A7.5 7.5 0 0 1 9.5 5a7.5 7.5 0 1 0 9.5 9.5z",
  sun: "M12 8a4 4 0 1 1 0 8a4 4 0 1 1 0-8zM12 3v2M12 19v2M3 12h2M19 12h2M5.6 5.6 7 7M17 17l1.4 1.4M5.6 18.4 7 17M17 7l1.4-1.4",
  collapse: "M6.5 5h11A2.5 2.5 0 0 1 20 7.5v9a2.5 2.5 0 0 1-2.5 2.5h-11A2.5 2.5 0 0 1 4 16.5v-9A2.5 2.5 0 0 1 6.5 5zM9.5 5v14M15.5 10l-2 2 2 2",
  close: "M7 7l10 10M17 7 7 17",
  arrow: "M5 12h14M13 6l6 6-6 6",
  calendar: "M6.5 5.5h11A2.5 2.5 0 0 1 20 8v9a2.5 2.5 0 0 1-2.5 2.5h-11A2.5 2.5 0 0 1 4 17V8a2.5 2.5 0 0 1 2.5-2.5zM4 10h16M8.5 3.5v4M15.5 3.5v4",
  "cloud-off": "M7.5 18.5h9.5a3.5 3.5 0 0 0 .8-6.9A5.5 5.5 0 0 0 8 9.2 4.7 4.7 0 0 0 7.5 18.5zM4 4l16 16",
  globe: "M12 3.5a8.5 8.5 0 1 1 0 17a8.5 8.5 0 1 1 0-17zM3.5 12h17M12 3.5c2.4 2.5 3.5 5.3 3.5 8.5s-1.1 6-3.5 8.5c-2.4-2.5-3.5-5.3-3.5-8.5s1.1-6 3.5-8.5z",
  check: "M5 12.5 10 17.5 19 7",
  out: "M14 5h4.5A1.5 1.5 0 0 1 20 6.5v11a1.5 1.5 0 0 1-1.5 1.5H14M10 8l-4 4 4 4M6 12h10",
  plus: "M12 5v14M5 12h14",
  search: "M10.5 4a6.5 6.5 0 1 1 0 13a6.5 6.5 0 1 1 0-13zM15.5 15.5 20 20",

  // Row actions. Retry sends again (a full circle forward); original goes back (a hook arrow).
  play: "M8 5.5v13l10.5-6.5z",
  pause: "M8.5 5.5v13M15.5 5.5v13",
  copy: "M10 8h8.5A1.5 1.5 0 0 1 20 9.5V19a1.5 1.5 0 0 1-1.5 1.5H10A1.5 1.5 0 0 1 8.5 19V9.5A1.5 1.5 0 0 1 10 8zM15.5 8V5A1.5 1.5 0 0 0 14 3.5H5.5A1.5 1.5 0 0 0 4 5v9.5A1.5 1.5 0 0 0 5.5 16h3",
  heart: "M12 19.5s-7.5-4.4-7.5-9.7A4.3 4.3 0 0 1 12 7a4.3 4.3 0 0 1 7.5 2.8c0 5.3-7.5 9.7-7.5 9.7z",
  folder: "M4 7.5A1.5 1.5 0 0 1 5.5 6h4l2 2h7A1.5 1.5 0 0 1 20 9.5v8a1.5 1.5 0 0 1-1.5 1.5h-13A1.5 1.5 0 0 1 4 17.5z",
  retry: "M19.5 12a7.5 7.5 0 1 1-2.2-5.3M19.5 4v4h-4",
  redo: "M19.5 12a7.5 7.5 0 1 1-2.2-5.3M19.5 4v4h-4",
  original: "M9 14.5 4.5 10 9 5.5M4.5 10h9.5a5.5 5.5 0 0 1 0 11H11",
  trash: "M4.5 6.5h15M9.5 6.5V4.5h5v2M6.5 6.5l1 13h9l1-13M10.5 10.5v5.5M13.5 10.5v5.5",
  warning: "M12 4 21 19.5H3zM12 10v4M12 16.8v.2",
  mic: "M12 3a3 3 0 0 1 3 3v5a3 3 0 0 1-6 0V6a3 3 0 0 1 3-3zM5.5 11a6.5 6.5 0 0 0 13 0M12 17.5V21",
  record: "M12 6a6 6 0 1 1 0 12a6 6 0 1 1 0-12zM12 10.5a1.5 1.5 0 1 1 0 3a1.5 1.5 0 1 1 0-3z",
  loader: "M12 4a8 8 0 1 1-8 8",

  // Where the user dictates (Insights' categories).
  ai: "M12 3.5 13.8 9.2 19.5 11 13.8 12.8 12 18.5 10.2 12.8 4.5 11 10.2 9.2zM18.5 16v4M16.5 18h4",
  work: "M5.5 8h13A1.5 1.5 0 0 1 20 9.5v8.5a1.5 1.5 0 0 1-1.5 1.5h-13A1.5 1.5 0 0 1 4 18V9.5A1.5 1.5 0 0 1 5.5 8zM9 8V6a1.5 1.5 0 0 1 1.5-1.5h3A1.5 1.5 0 0 1 15 6v2M4 13h16",
  personal: "M5.5 5h13A1.5 1.5 0 0 1 20 6.5v8.5a1.5 1.5 0 0 1-1.5 1.5H10L6 20v-3.5h-.5A1.5 1.5 0 0 1 4 15V6.5A1.5 1.5 0 0 1 5.5 5z",
  email: "M5.5 5.5h13A1.5 1.5 0 0 1 20 7v10a1.5 1.5 0 0 1-1.5 1.5h-13A1.5 1.5 0 0 1 4 17V7a1.5 1.5 0 0 1 1.5-1.5zM4.5 7l7.5 6 7.5-6",
  documents: "M6.5 3.5h7l4 4v12a1 1 0 0 1-1 1h-10a1 1 0 0 1-1-1v-15a1 1 0 0 1 1-1zM13.5 3.5v4h4M9 12h6M9 15.5h6",
  other: "M6 10.5a1.5 1.5 0 1 1 0 3a1.5 1.5 0 1 1 0-3zM12 10.5a1.5 1.5 0 1 1 0 3a1.5 1.5 0 1 1 0-3zM18 10.5a1.5 1.5 0 1 1 0 3a1.5 1.5 0 1 1 0-3z",
};

// Drawings that are filled shapes of an outline above: the "on" look of a toggle.
const FILLED_ICONS = { "heart-filled": "heart", "play-filled": "play" };

// Icons that point along the reading direction, mirrored in right-to-left pages.
const POINTING_ICONS = new Set(["arrow", "original", "out", "collapse", "personal"]);

const SVG_NS = "http://www.w3.org/2000/svg";

function iconPath(name) {
  return ICONS[name] || ICONS[FILLED_ICONS[name]] || "";
}

// An icon as an <svg> element, hidden from screen readers: the button or label around it names it.
function icon(name, className) {
  const svg = document.createElementNS(SVG_NS, "svg");
  const classes = ["icon"];
  if (name in FILLED_ICONS) classes.push("filled");
  if (POINTING_ICONS.has(name)) classes.push("flip");
  if (className) classes.push(className);
  svg.setAttribute("class", classes.join(" "));
  svg.setAttribute("viewBox", "0 0 24 24");
  svg.setAttribute("aria-hidden", "true");
  svg.dataset.icon = name;
  const path = document.createElementNS(SVG_NS, "path");
  path.setAttribute("d", iconPath(name));
  svg.append(path);
  return svg;
}

// Puts `name` in place of the icon a button shows.
function setIcon(node, name) {
  const old = node.querySelector("svg.icon");
  const fresh = icon(name);
  if (old) old.replaceWith(fresh);
  else node.prepend(fresh);
}

// The sprite that index.html's static icons point at, drawn from the same table.
function fillSprite(sprite) {
  for (const name of Object.keys(ICONS)) {
    const symbol = document.createElementNS(SVG_NS, "symbol");
    symbol.id = "i-" + name;
    symbol.setAttribute("viewBox", "0 0 24 24");
    const path = document.createElementNS(SVG_NS, "path");
    path.setAttribute("d", ICONS[name]);
    symbol.append(path);
    sprite.append(symbol);
  }
}

if (typeof murmelo === "object" && typeof document === "object") {
  const sprite = document.querySelector("svg.sprite");
  if (sprite) fillSprite(sprite);
}

"use strict";
// Every text colour the style sheets pair with a background reads at 4.5:1 or better, in both
// themes. The sheets are read as shipped: the custom properties of each theme, then each rule that
// sets a text colour, against the background the same rule sets, else the nearest enclosing rule's
// (".tip p" inside ".tip"), else each of the surfaces text sits on: the window, cards and panels.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { uiDir } = require("./page_scripts.js");

const SHEETS = ["style.css", "content.css"];
const THEMES = ["light", "dark"];
const SURFACES = ["--background", "--card", "--panel"];
const MINIMUM = 4.5;
const GRAPHICS_MINIMUM = 3;  // icons drawn in the text colour are graphics, not text

// The rules of a sheet, those inside @media blocks included and keyframes left out:
// { selector, declarations: Map(property -> value) }.
function parseRules(source) {
  const text = source.replace(/\/\*[\s\S]*?\*\//g, "");
  const rules = [];
  const open = [];
  let buffer = "";
  for (const ch of text) {
    if (ch === "{") {
      open.push(buffer.trim());
      buffer = "";
    } else if (ch === "}") {
      const prelude = open.pop();
      const inKeyframes = open.some((outer) => outer.startsWith("@keyframes"));
      if (!prelude.startsWith("@") && !inKeyframes) {
        const declarations = new Map();
        for (const part of buffer.split(";")) {
          const colon = part.indexOf(":");
          if (colon < 0) continue;
          const value = part.slice(colon + 1).replace(/!important/, "").trim();
          declarations.set(part.slice(0, colon).trim(), value);
        }
        for (const selector of prelude.split(",")) rules.push({ selector: selector.trim(), declarations });
      }
      buffer = "";
    } else {
      buffer += ch;
    }
  }
  return rules;
}

// The theme a selector is limited to, and the selector without that limit.
function themeOf(selector) {
  const match = selector.match(/^:root\[data-theme="(light|dark)"\]\s*/);
  return match ? { theme: match[1], rest: selector.slice(match[0].length) } : { theme: null, rest: selector };
}

function customProperties(rules, theme) {
  const values = new Map();
  for (const rule of rules) {
    const scope = themeOf(rule.selector);
    if (rule.selector !== ":root" && !(scope.theme && scope.rest === "")) continue;
    if (scope.theme && scope.theme !== theme) continue;
    for (const [name, value] of rule.declarations) if (name.startsWith("--")) values.set(name, value);
  }
  return values;
}

// A colour as [r, g, b, alpha] with channels 0–255, or null when it is not one solid colour
// (gradients, currentColor, inherit).
function parseColour(value, vars, depth = 0) {
  const text = value.trim();
  if (depth > 10) return null;
  const variable = text.match(/^var\((--[\w-]+)\)$/);
  if (variable) return vars.has(variable[1]) ? parseColour(vars.get(variable[1]), vars, depth + 1) : null;
  if (text === "transparent") return [0, 0, 0, 0];
  const hex = text.match(/^#([0-9a-f]{3}|[0-9a-f]{6}|[0-9a-f]{8})$/i);
  if (hex) {
    let digits = hex[1];
    if (digits.length === 3) digits = [...digits].map((d) => d + d).join("");
    const channel = (i) => parseInt(digits.slice(2 * i, 2 * i + 2), 16);
    return [channel(0), channel(1), channel(2), digits.length === 8 ? channel(3) / 255 : 1];
  }
  const rgb = text.match(/^rgba?\(\s*([\d.]+)[\s,]+([\d.]+)[\s,]+([\d.]+)\s*(?:[/,]\s*([\d.]+%?))?\s*\)$/);
  if (rgb) {
    const alpha = rgb[4] === undefined ? 1 : rgb[4].endsWith("%") ? parseFloat(rgb[4]) / 100 : Number(rgb[4]);
    return [Number(rgb[1]), Number(rgb[2]), Number(rgb[3]), alpha];
  }
  const mix = text.match(/^color-mix\(in srgb,\s*(.+?)\s+([\d.]+)%,\s*(.+)\)$/);
  if (mix) {
    const a = parseColour(mix[1], vars, depth + 1);
    const b = parseColour(mix[3], vars, depth + 1);
    if (!a || !b) return null;
    const p = Number(mix[2]) / 100;
    const alpha = a[3] * p + b[3] * (1 - p);
    if (alpha === 0) return [0, 0, 0, 0];
    const channel = (i) => (a[i] * a[3] * p + b[i] * b[3] * (1 - p)) / alpha;
    return [channel(0), channel(1), channel(2), alpha];
  }
  return null;
}

function over(top, bottom) {
  const a = top[3];
  if (!bottom) return top;
  return [0, 1, 2].map((i) => top[i] * a + bottom[i] * (1 - a)).concat(1);
}

function luminance([r, g, b]) {
  const linear = (c) => {
    const s = c / 255;
    return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

function contrast(text, background) {
  const [a, b] = [luminance(over(text, background)), luminance(background)].sort((x, y) => y - x);
  return (a + 0.05) / (b + 0.05);
}

const rules = SHEETS.flatMap((sheet) => parseRules(fs.readFileSync(path.join(uiDir, sheet), "utf8")));

// The background a rule's text sits on in a theme: its own, else the nearest enclosing selector's,
// each over the surfaces when it lets them through.
function backgroundsFor(rule, theme, vars) {
  const surfaces = SURFACES.map((name) => ({ name, colour: parseColour(vars.get(name), vars) }));
  const solidBackground = (selector) => {
    let found = null;
    for (const candidate of rules) {
      const scope = themeOf(candidate.selector);
      if (scope.rest !== selector || (scope.theme && scope.theme !== theme)) continue;
      const value = candidate.declarations.get("background") ?? candidate.declarations.get("background-color");
      if (value !== undefined) found = value;
    }
    return found;
  };
  const selector = themeOf(rule.selector).rest;
  const steps = selector.split(/\s+/);
  const layers = [];  // see-through backgrounds, innermost first
  for (let n = steps.length; n > 0; n--) {
    const own = n === steps.length
      ? rule.declarations.get("background") ?? rule.declarations.get("background-color") : undefined;
    const value = own ?? solidBackground(steps.slice(0, n).join(" "));
    if (value === undefined || value === null) continue;
    const colour = parseColour(value, vars);
    if (!colour) return [];  // a gradient or an image: not measured here
    if (colour[3] === 0) continue;
    layers.push({ value, colour });
    if (colour[3] === 1) break;
  }
  const flatten = (base) => layers.reduceRight((below, layer) => over(layer.colour, below), base);
  if (layers.length && layers[layers.length - 1].colour[3] === 1) {
    return [{ name: layers.map((l) => l.value).join(" over "), colour: flatten(null) }];
  }
  const names = layers.map((l) => l.value + " over ").join("");
  return surfaces.map((s) => ({ name: names + s.name, colour: flatten(s.colour) }));
}

test("every text colour reads at 4.5:1 on its background, in both themes", () => {
  const failures = [];
  let measured = 0;
  for (const theme of THEMES) {
    const vars = customProperties(rules, theme);
    for (const rule of rules) {
      const scope = themeOf(rule.selector);
      if (scope.theme && scope.theme !== theme) continue;
      const value = rule.declarations.get("color");
      if (value === undefined) continue;
      const colour = parseColour(value, vars);
      if (!colour) continue;
      // A rule a theme overrides for the same selector is not what that theme shows.
      const overridden = rules.some((other) => other !== rule && themeOf(other.selector).theme === theme
        && !scope.theme && themeOf(other.selector).rest === rule.selector && other.declarations.has("color"));
      if (overridden) continue;
      for (const background of backgroundsFor(rule, theme, vars)) {
        measured++;
        const ratio = contrast(colour, background.colour);
        const minimum = /\.icon(\S*)$/.test(scope.rest) ? GRAPHICS_MINIMUM : MINIMUM;
        if (ratio < minimum) {
          failures.push(`${theme}: ${rule.selector} ${value} on ${background.name} is ${ratio.toFixed(2)}:1`);
        }
      }
    }
  }
  assert.ok(measured > 100, "the sheets were read: " + measured + " pairs");
  assert.deepEqual(failures, []);
});

test("the contrast of known pairs", () => {
  const none = new Map();
  const cases = [
    ["#000000", "#ffffff", 21],
    ["#ffffff", "#ffffff", 1],
    ["#767676", "#ffffff", 4.54],
    ["rgb(0 0 0 / 0.5)", "#ffffff", 3.98],
  ];
  for (const [text, background, expected] of cases) {
    const ratio = contrast(parseColour(text, none), parseColour(background, none));
    assert.equal(Math.round(ratio * 100) / 100, expected, text + " on " + background);
  }
});

// Controls drawn without text still need their shape seen: a switch that is off, against every
// surface it sits on and under its white knob.
test("an off switch stands out at 3:1 from its surface and its knob", () => {
  for (const theme of THEMES) {
    const vars = customProperties(rules, theme);
    const track = parseColour(vars.get("--switch-off"), vars);
    assert.ok(track, theme + " --switch-off");
    for (const surface of [...SURFACES, "--hover"]) {
      const ratio = contrast(track, parseColour(vars.get(surface), vars));
      assert.ok(ratio >= GRAPHICS_MINIMUM, `${theme}: off switch on ${surface} is ${ratio.toFixed(2)}`);
    }
    const knob = contrast(parseColour("#ffffff", vars), track);
    assert.ok(knob >= GRAPHICS_MINIMUM, `${theme}: knob on the off track is ${knob.toFixed(2)}`);
  }
});

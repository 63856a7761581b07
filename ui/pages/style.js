"use strict";
// Style: the writing style for each kind of application, and whether dictations are polished.

const CATS = ["personal", "work", "email", "ai", "documents", "other"];
const STYLES = ["formal", "casual", "very-casual", "excited"];

let styleCat = "personal";

function currentStyle(cat) {
  const styles = (state && state.settings && state.settings.styles) || {};
  return Object.hasOwn(styles, cat) && STYLES.includes(styles[cat]) ? styles[cat] : "casual";
}

async function chooseStyle(cat, style) {
  const next = { ...state.settings, styles: { ...(state.settings.styles || {}), [cat]: style } };
  try {
    await saveSettings(next);
  } catch (error) {
    showAlert(error);
  }
  renderStyle();
}

async function togglePolish(on) {
  try {
    await saveSettings({ ...state.settings, polish: on });
  } catch (error) {
    showAlert(error);
  }
  renderStyle();
}

function renderStyle() {
  const body = $("styleBody");
  const lead = el("p", "lead-text", t("styleLead"));

  const tabs = el("div", "style-tabs");
  tabs.setAttribute("role", "tablist");
  for (const cat of CATS) {
    const tab = el("button", "style-tab", t("cat_" + cat));
    tab.type = "button";
    tab.dataset.cat = cat;
    tab.setAttribute("role", "tab");
    tab.setAttribute("aria-selected", String(cat === styleCat));
    tab.addEventListener("click", () => {
      styleCat = cat;
      renderStyle();
    });
    tabs.append(tab);
  }

  const cards = el("div", "style-cards");
  const chosen = currentStyle(styleCat);
  for (const style of STYLES) {
    const card = el("button", "card style-card");
    card.type = "button";
    card.dataset.style = style;
    card.setAttribute("aria-pressed", String(style === chosen));
    const head = el("div", "style-card-head");
    head.append(el("span", "style-name", t("st_" + style)), el("span", "style-check", "✓"));
    card.append(head, el("span", "style-desc", t("st_" + style + "_d")), el("span", "style-example", t("ex_" + style)));
    card.addEventListener("click", () => chooseStyle(styleCat, style));
    cards.append(card);
  }

  const polish = el("label", "card switch-card");
  const words = el("div", "set-label");
  words.append(el("span", "switch-title", t("polish")), el("p", "", t("polishHelp")));
  const toggle = el("input", "switch");
  toggle.type = "checkbox";
  toggle.id = "polishSwitch";
  toggle.checked = !!(state && state.settings && state.settings.polish);
  toggle.addEventListener("change", () => togglePolish(toggle.checked));
  polish.append(words, toggle);

  body.replaceChildren(lead, tabs, cards, polish);
  tabs.querySelector('[aria-selected="true"]').scrollIntoView({ block: "nearest", inline: "nearest" });
}

registerPage({ name: "style", load: renderStyle });

"use strict";
// Transforms: what the transform shortcut does, examples of what to say, and the latest
// transforms.

const TRANSFORMS_LIMIT = 30;

function showTransformList() {
  renderList($("transformList"), {
    kind: "transform",
    limit: TRANSFORMS_LIMIT,
    states: { icon: "transforms", empty: "stateTransformsEmpty" },
    afterChange: () => {
      emit("history-edited");
      showTransformList();
    },
  });
}

function loadTransforms() {
  const body = $("transformsBody");
  if (body.dataset.built !== lang) {
    body.dataset.built = lang;
    const lead = el("div", "card transforms-lead");
    const words = el("div", "transforms-words");
    words.append(el("h2", "", t("trTitle")), el("p", "muted", t("trLead")));
    const keys = el("div", "keys big");
    keys.id = "keysTransformPage";
    lead.append(words, keys);

    const examples = el("div", "card");
    examples.append(el("h2", "", t("trExamples")));
    const phrases = el("div", "tr-examples");
    for (let i = 1; i <= 6; i++) phrases.append(el("span", "example", quoted(t("tr" + i))));
    examples.append(phrases);

    const listCard = el("div", "card");
    const list = el("div", "entry-list");
    list.id = "transformList";
    listCard.append(list);
    body.replaceChildren(lead, examples, listCard);
  }
  renderKeys($("keysTransformPage"), state.settings.transform_shortcut);
  showTransformList();
}

registerPage({
  name: "transforms",
  load: loadTransforms,
  events: {
    "history-changed": () => {
      if (isShown("transforms")) showTransformList();
    },
  },
});

"use strict";
// The languages a translation can go into, in menu order, as the backend lists them in
// `get_state` ({code, name} with the name in the language itself).

function translationTargets() {
  return state && Array.isArray(state.translateTargets) ? state.translateTargets : [];
}

function targetLabel(code) {
  const found = translationTargets().find((target) => target.code === code);
  return found ? found.name : code;
}

// A saved target that is not among them counts as English, as for the backend.
function translateValue(code) {
  return translationTargets().some((target) => target.code === code) ? code : "en";
}

function fillTranslateSelect(select, value) {
  select.replaceChildren(...translationTargets().map(({ code, name }) => option(code, "→ " + name)));
  select.value = translateValue(value);
}

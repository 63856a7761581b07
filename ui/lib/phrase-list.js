"use strict";
// The pages of phrases and what replaces them (Dictionary, Snippets): a banner with an add form
// over the list. Each page passes its kind (the `entries` command's) and its texts:
//   { title, lead, phrase, replacement, examples: [text keys], multiline, quoted, icon, empty, add }
// (`icon`, `empty` and `add` are the empty list's icon, line and action).
// preview is pure, so tests load this file as shipped.

const REPLACEMENT_PREVIEW = 90;

// A snippet's or replacement's preview: 90 characters, then an ellipsis.
function preview(text, max = REPLACEMENT_PREVIEW) {
  const chars = Array.from(String(text || ""));
  return chars.length > max ? chars.slice(0, max).join("") + "…" : chars.join("");
}

function buildPhrasePage(kind, texts) {
  const body = $(kind + "Body");
  if (body.dataset.built === lang) return;  // built again when the language changed
  body.dataset.built = lang;

  const banner = el("div", "card entry-banner");
  const words = el("div", "entry-banner-text");
  words.append(el("h2", "", t(texts.title)), el("p", "muted", t(texts.lead)));
  if (texts.examples.length) {
    const examples = el("div", "examples");
    for (const key of texts.examples) examples.append(el("span", "example", t(key)));
    words.append(examples);
  }
  const add = el("button", "btn primary", t("addNew"));
  add.prepend(icon("plus"));
  add.type = "button";
  add.id = kind + "AddBtn";
  banner.append(words, add);

  const form = el("form", "card entry-form");
  form.id = kind + "Form";
  form.hidden = true;
  const phrase = el("input", "field");
  phrase.type = "text";
  phrase.name = "phrase";
  phrase.required = true;
  phrase.placeholder = t(texts.phrase);
  phrase.setAttribute("aria-label", t(texts.phrase));
  let replacement;
  if (texts.multiline) {
    replacement = el("textarea", "field");
    replacement.rows = 3;
    replacement.required = true;
  } else {
    replacement = el("input", "field");
    replacement.type = "text";
  }
  replacement.name = "replacement";
  replacement.placeholder = t(texts.replacement);
  replacement.setAttribute("aria-label", t(texts.replacement));
  const submit = el("button", "btn primary", t("groupSave"));
  submit.type = "submit";
  form.append(phrase, replacement, submit);

  add.addEventListener("click", () => {
    form.hidden = !form.hidden;
    if (!form.hidden) phrase.focus();
  });
  add.setAttribute("aria-controls", form.id);
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    try {
      await murmelo.invoke("save_entry", {
        kind,
        entry: { id: 0, phrase: phrase.value, replacement: replacement.value || "" },
      });
    } catch (error) {
      showAlert(error);
      return;
    }
    form.reset();
    phrase.focus();
    loadPhrasePage(kind, texts);
  });

  const listCard = el("div", "card");
  const list = el("ul", "plain-list entry-rows");
  list.id = kind + "List";
  listCard.append(list);
  body.replaceChildren(banner, form, listCard);
}

// The empty list's action: the add form, open and focused.
function openPhraseForm(kind) {
  const form = $(kind + "Form");
  form.hidden = false;
  form.querySelector("[name=phrase]").focus();
}

async function loadPhrasePage(kind, texts) {
  buildPhrasePage(kind, texts);
  const list = $(kind + "List");
  const answer = await readForList(list, () => murmelo.invoke("entries", { kind }));
  const entries = answer.error === undefined ? answer.value : [];
  list.replaceChildren();
  const shown = listState({ count: entries.length, error: answer.error });
  if (shown !== "rows") {
    const retry = { label: "stateRetry", run: () => loadPhrasePage(kind, texts) };
    const open = { label: texts.add, run: () => openPhraseForm(kind) };
    const block = stateBlock(shown, {
      icon: texts.icon, empty: texts.empty, actions: { empty: open, error: retry, offline: retry },
    });
    list.append(asListChild(list, block));
  }
  for (const entry of entries) {
    const row = el("li", "entry-row");
    row.dataset.id = String(entry.id);
    const words = el("div", "entry-row-text");
    const phrase = el("span", "phrase");
    if (texts.quoted) {
      const [open, close] = quoteMarks();
      phrase.append(open, isolated(entry.phrase), close);
    } else {
      phrase.append(isolated(entry.phrase));
    }
    words.append(phrase);
    if (entry.replacement) {
      const replacement = el("span", "replacement");
      replacement.append(isolated(preview(entry.replacement)));
      words.append(el("span", "arrow", "→"), replacement);
    }
    const remove = actionButton("trash", "act-delete", t("del"));
    remove.addEventListener("click", async () => {
      try {
        await murmelo.invoke("delete_entry", { kind, id: entry.id });
      } catch (error) {
        showAlert(error);
      }
      loadPhrasePage(kind, texts);
    });
    row.append(words, remove);
    list.append(row);
  }
}

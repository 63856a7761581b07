"use strict";
// The group picker of the entry lists: one open at a time in the whole window, under its row.

const GROUP_NAME_MAX = 40;
const GROUP_CHIPS = 8;

let openPicker = null;  // the row whose group picker is open: { box }

function closeGroupPicker() {
  if (!openPicker) return;
  openPicker.box.remove();
  openPicker = null;
}

// A list about to be redrawn closes the picker inside it: the row under it may be kept.
function forgetGroupPickerIn(target) {
  if (openPicker && target.contains(openPicker.box)) closeGroupPicker();
}

async function toggleGroupPicker(item, body, redraw) {
  const wasHere = openPicker && body.contains(openPicker.box);
  closeGroupPicker();
  if (wasHere) return;
  const box = el("div", "group-picker");
  openPicker = { box };
  body.append(box);

  const save = async (name) => {
    try {
      await murmelo.invoke("set_group", { id: item.id, group: name });
    } catch (error) {
      showAlert(error);
      return;
    }
    closeGroupPicker();
    redraw();
  };

  const field = el("input", "field group-field");
  field.type = "text";
  field.maxLength = GROUP_NAME_MAX;
  field.placeholder = t("groupName");
  field.value = item.group || "";
  field.setAttribute("aria-label", t("groupName"));
  const suggestions = el("datalist");
  suggestions.id = "groupSuggest-" + item.id;
  field.setAttribute("list", suggestions.id);
  field.addEventListener("keydown", (event) => {
    if (event.key === "Enter") {
      event.preventDefault();
      save(field.value.trim());
    } else if (event.key === "Escape") {
      event.preventDefault();
      closeGroupPicker();
    }
  });
  const saveButton = el("button", "btn primary small-btn", t("groupSave"));
  saveButton.type = "button";
  saveButton.addEventListener("click", () => save(field.value.trim()));
  const line = el("div", "group-line");
  line.append(field, saveButton);
  if (item.group) {
    const ungroup = el("button", "btn quiet small-btn", t("ungroup"));
    ungroup.type = "button";
    ungroup.addEventListener("click", () => save(""));
    line.append(ungroup);
  }
  const chips = el("div", "chips group-chips");
  box.append(line, suggestions, chips);
  field.focus();

  let names = [];
  try {
    names = await murmelo.invoke("groups");
  } catch {
    names = [];
  }
  if (!openPicker || openPicker.box !== box) return;
  suggestions.replaceChildren(...names.map((name) => option(name, name)));
  for (const name of names.slice(0, GROUP_CHIPS)) {
    const chip = el("button", "chip", name);
    chip.type = "button";
    chip.setAttribute("aria-pressed", String(name === item.group));
    chip.addEventListener("click", () => save(name));
    chips.append(chip);
  }
}

// A click anywhere else closes the open picker.
if (typeof murmelo === "object" && typeof document === "object") {
  document.addEventListener("click", (event) => {
    if (openPicker && !openPicker.box.contains(event.target) && !event.target.closest(".act-group")) {
      closeGroupPicker();
    }
  });
}

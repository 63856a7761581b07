"use strict";
// Where the compositor keeps every key to itself (Wayland without a shortcut portal), no shortcut
// field can work: the setup and Settings show the key bindings to add to the desktop instead.

// The text that says where the lines go and the lines themselves, or null for the shortcut field.
function bindingAdvice(road) {
  if (!road || road.binding !== true || !Array.isArray(road.lines) || road.lines.length === 0) {
    return null;
  }
  const helps = { sway: "bindingSway", hyprland: "bindingHyprland", gnome: "bindingGnome", kde: "bindingKde" };
  const help = helps[road.compositor] || (road.lines.length > 1 ? "bindingOtherHold" : "bindingOtherToggle");
  return { help, lines: road.lines.join("\n") };
}

// Fills a help paragraph and a binding box (a <pre> and a Copy button) with the advice, or hides
// both; answers whether they are shown.
function showBindingAdvice(helpNode, box, advice) {
  helpNode.hidden = !advice;
  box.hidden = !advice;
  if (!advice) return false;
  helpNode.textContent = t(advice.help);
  box.querySelector("pre").textContent = advice.lines;
  return true;
}

async function copyBindingLines(button) {
  const lines = button.closest(".binding-box").querySelector("pre").textContent;
  try {
    await murmelo.invoke("copy_text", { text: lines });
  } catch (error) {
    showAlert(error);
    return;
  }
  flashCopied(button, t("copy"));
}

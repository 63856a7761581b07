"use strict";
// The first run: the interface language, signing in, the terms of use and the four setup steps
// (microphone, shortcut, spoken languages, a first try). The shell decides which screen comes;
// this file fills and runs them.

// Spoken languages offered by the setup.
const LANGS = [
  ["bg", "Български"], ["en", "English"], ["ru", "Русский"], ["de", "Deutsch"],
  ["fr", "Français"], ["es", "Español"], ["it", "Italiano"], ["tr", "Türkçe"],
  ["el", "Ελληνικά"], ["ro", "Română"], ["pl", "Polski"], ["uk", "Українська"],
  ["sr", "Српски"], ["nl", "Nederlands"], ["pt", "Português"],
];
const TRY_TEXT_MIN = 3;

let step = 1;
let obLangs = [];

function showLanguagePick() {
  const list = $("langButtons");
  list.replaceChildren();
  for (const [code, name] of interfaceLanguages()) {
    if (code === "auto") continue;
    const button = el("button", "lang-btn", name);
    button.type = "button";
    button.lang = code;
    button.dataset.code = code;
    button.addEventListener("click", async () => {
      try {
        await saveSettings({ ...state.settings, ui_language: code });
      } catch (error) {
        showAlert(error);
        return;
      }
      load();
    });
    list.append(button);
  }
  showScreen("langPick");
}

function showTerms() {
  const terms = typeof MURM_TERMS === "object" && MURM_TERMS ? MURM_TERMS : {};
  $("termsText").textContent = (lang === "bg" ? terms.bg : terms.en) || "";
  $("termsAccept").checked = false;
  $("termsNext").disabled = true;
  showScreen("terms");
}

async function acceptTerms() {
  const button = $("termsNext");
  button.disabled = true;
  try {
    await murmelo.invoke("accept_terms", { version: MURM_TERMS.version, language: lang });
  } catch (error) {
    showAlert(error);
    button.disabled = !$("termsAccept").checked;
    return;
  }
  load();
}

async function signIn() {
  const button = $("signinBtn");
  button.disabled = true;
  try {
    await murmelo.invoke("login");
  } catch (error) {
    showAlert(error);
    button.disabled = false;
  }
}

async function openSetup() {
  const settings = state.settings;
  setRecorderValue($("obShortcut"), settings.shortcut);
  const binding = showBindingAdvice($("obBindingHelp"), $("obBinding"), bindingAdvice(state.shortcutRoad));
  $("obShortcutBox").hidden = binding;
  $("obKeyHelp").hidden = binding;
  $("obHold").checked = settings.hold_to_talk;
  obLangs = [...settings.languages];
  renderChips();
  $("obTry").value = "";
  $("obGreat").hidden = true;
  showStepPanel(1);
  showSetupLevel(0);
  showScreen("onboarding");
  await fillMicrophones($("obMic"), settings.mic);
  goStep(1);
}

function renderChips() {
  const box = $("obChips");
  box.replaceChildren();
  for (const [code, label] of LANGS) {
    const chip = el("button", "chip", label);
    chip.type = "button";
    chip.dataset.code = code;
    chip.setAttribute("aria-pressed", String(obLangs.includes(code)));
    chip.addEventListener("click", () => {
      obLangs = obLangs.includes(code) ? obLangs.filter((c) => c !== code) : [...obLangs, code];
      chip.setAttribute("aria-pressed", String(obLangs.includes(code)));
    });
    box.append(chip);
  }
}

// The microphone level as a whole percentage, whatever the event carries.
function levelPercent(level) {
  return Math.max(0, Math.min(100, Math.round((Number(level) || 0) * 100)));
}

function showSetupLevel(level) {
  const percent = levelPercent(level);
  $("obMeter").style.width = percent + "%";
  $("obMeterTrack").setAttribute("aria-valuenow", String(percent));
  $("obMeterValue").textContent = numberFormat({ style: "percent" }).format(percent / 100);
}

function startSetupMicTest() {
  murmelo.invoke("mic_test_start", { mic: $("obMic").value }).catch(() => {});
}

function showStepPanel(n) {
  step = n;
  for (const node of document.querySelectorAll(".ob-step")) node.hidden = Number(node.dataset.step) !== n;
  [...$("obDots").children].forEach((dot, i) => dot.classList.toggle("on", i < n));
  $("obBack").style.visibility = n === 1 ? "hidden" : "visible";
  $("obNextBtn").textContent = t(n === 4 ? "obDone" : "obNext");
}

function goStep(n) {
  showStepPanel(n);
  if (n === 1) {
    startSetupMicTest();
  } else {
    murmelo.invoke("mic_test_stop").catch(() => {});
  }
  if (n === 4) {
    saveSetup(false);
    renderKeys($("obKeys"), setupShortcut());
    $("obTry").focus();
  }
}

function setupShortcut() {
  return $("obShortcut").dataset.value || state.settings.shortcut;
}

async function saveSetup(finish) {
  const settings = state.settings;
  const next = {
    ...settings,
    mic: $("obMic").value,
    shortcut: setupShortcut(),
    hold_to_talk: $("obHold").checked,
    languages: obLangs.length ? [...obLangs] : [...settings.languages],
    onboarded: finish ? true : settings.onboarded,
  };
  try {
    await saveSettings(next);
    return true;
  } catch (error) {
    showAlert(error);
    return false;
  }
}

async function finishSetup() {
  await saveSetup(true);
  await murmelo.invoke("mic_test_stop").catch(() => {});
  load();
}

// The program's other shortcuts, which the setup leaves as they are.
function setupOtherShortcuts() {
  const s = state.settings;
  return [["transformShortcut", s.transform_shortcut], ["translateShortcut", s.translate_shortcut],
          ["pasteLast", s.paste_last_shortcut]];
}

function wireSetup() {
  attachRecorder($("obShortcut"), { allowEmpty: false, others: setupOtherShortcuts });
  $("signinBtn").addEventListener("click", signIn);
  $("obCopyBindingBtn").addEventListener("click", (event) => copyBindingLines(event.currentTarget));
  $("termsAccept").addEventListener("change", () => {
    $("termsNext").disabled = !$("termsAccept").checked;
  });
  $("termsNext").addEventListener("click", acceptTerms);

  $("obMic").addEventListener("change", () => {
    if (step === 1) startSetupMicTest();
  });
  $("obBack").addEventListener("click", () => goStep(Math.max(1, step - 1)));
  $("obNextBtn").addEventListener("click", () => (step < 4 ? goStep(step + 1) : finishSetup()));
  $("obSkip").addEventListener("click", finishSetup);
  $("obTry").addEventListener("input", () => {
    $("obGreat").hidden = $("obTry").value.trim().length < TRY_TEXT_MIN;
  });
}

registerPage({
  name: "setup",
  wire: wireSetup,
  screens: { langPick: showLanguagePick, terms: showTerms, onboarding: openSetup },
  events: {
    "mic-level": showSetupLevel,
    "signed-in": () => {
      $("signinBtn").disabled = false;
    },
    "signin-failed": () => {
      $("signinBtn").disabled = false;
    },
  },
});

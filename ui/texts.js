"use strict";
// The interface languages and their text tables. Loaded before the other text files and app.js;
// texts-pages.js adds the content pages' keys to these tables, texts-more.js brings five more
// languages whole. Texts are plain text: the page always inserts them as text, never as markup.

// Interface languages in the order the pickers offer them, each named in its own script. "auto"
// means no fixed choice and has no table.
var MURM_LANGS = [
  ["auto", "Auto"],
  ["en", "English"],
  ["bg", "Български"],
  ["ru", "Русский"],
  ["fr", "Français"],
  ["de", "Deutsch"],
  ["es", "Español"],
  ["it", "Italiano"],
  ["tr", "Türkçe"],
  ["el", "Ελληνικά"],
  ["ar", "العربية"],
  ["hi", "हिन्दी"],
  ["ja", "日本語"],
  ["sv", "Svenska"],
  ["no", "Norsk"],
];

// Written right to left.
var MURM_RTL = ["ar"];

// Codes a system may report that are served by another table: both written forms of Norwegian.
var MURM_ALIAS = { nb: "no", nn: "no" };

var MURM_T = {};

MURM_T.en = {
  // Sign-in, terms and first-run setup
  welcome: "Speak. It types.",
  signinLead:
    "Sign in or create a free account with Google or your email. Your browser opens, and Murmelo starts by itself when you are done.",
  signin: "Sign in or create an account",
  termsTitle: "Terms of Use",
  termsLead:
    "Please read the Terms of Use below and accept them to continue. They are also published at quorvane.example/murmelo/terms.",
  termsAccept:
    "I have read and accept the Terms of Use and the Privacy Policy, and I ask for the service to start immediately.",
  obTitle1: "Choose your microphone",
  obMicHelp: "Say something — the bar should move.",
  obNext: "Next",
  obBack: "Back",
  obTitle2: "Your dictation shortcut",
  obKeyHelp: "Hold it while you speak. You can change it any time.",
  obTitle3: "Which languages do you speak?",
  obLangHelp:
    "Murmelo understands 60+ languages, even mixed in one sentence. Choosing yours improves accuracy.",
  obTitle4: "Try it",
  obTryHelp: "Click in the box, hold your shortcut, say a sentence and release.",
  obTryPlaceholder: "Your words will appear here…",
  obDone: "Start using Murmelo",
  obSkip: "Skip",
  obMacNote:
    "On a Wayland desktop, Murmelo can paste only into apps that run through XWayland. To paste everywhere, choose an Xorg (X11) session when you log in.",
  obGreat: "It works!",

  // Navigation and Home
  tabHome: "Home",
  tabMeeting: "Notetaker",
  tabInsights: "Insights",
  tabDictionary: "Dictionary",
  tabSnippets: "Snippets",
  tabStyle: "Style",
  tabTransforms: "Transforms",
  tabScratchpad: "Scratchpad",
  tabHistory: "History",
  tabSettings: "Settings",
  help: "Help",
  homeTitle: "Welcome back",
  bannerTitle: "Make Murmelo sound like you",
  bannerLead: "Set up different writing styles for different apps.",
  startNow: "Start now",
  today: "Today",
  past: "Past",
  noMeetingsToday: "No meetings today",
  recentDictations: "Recent dictations",
  totalWords: "total words",
  wpm: "wpm",
  dayStreak: "day streak",
  howTitle: "How to dictate",
  howHold: "Hold and speak:",
  howTransform: "Rewrite selected text:",
  pendingTitle: "Waiting for internet",
  pendingLead:
    "These recordings were saved while you were offline. They are transcribed automatically when the connection is back.",
  retryNow: "Try now",

  // Status line
  listening: "Listening…",
  transcribing: "Transcribing…",
  ready: "Pasted ✓",
  clipboard: "Copied to the clipboard — press Ctrl+V to paste.",
  meetingRec: "Recording the meeting…",
  meetingSaved: "Meeting transcript saved in History.",
  recovered: "A recording saved offline was transcribed — see History.",
  offlineSaved: "No internet — your recording is saved and will be transcribed automatically.",
  offlineMeeting: "No internet — still recording to your computer.",
  offlineTransform: "No internet — rewriting needs a connection.",
  translateFailed: "The translation did not arrive in time, so the original text was pasted.",
  trListening: "Say what to do with the selected text…",
  offline: "Offline",

  // Lists and History
  search: "Search your dictations",
  clearAll: "Delete all history",
  confirmClear: "Delete all history on this computer?",
  yesterday: "Yesterday",
  empty: "Your dictations will appear here.",
  copy: "Copy",
  del: "Delete",
  failedSaved: "Not transcribed — the recording is saved. Press ↻ to try again.",
  play: "Play the recording",
  like: "Like",
  groupBtn: "Add to a group",
  groupName: "Group name, e.g. Clients",
  groupSave: "Save",
  ungroup: "Remove from group",
  all: "All",
  likedOnly: "Liked",
  showOriginal: "Show original",

  // Notetaker
  meetingLead:
    "The sound your computer plays is recorded together with your microphone. Let the other participants know that you are recording.",
  meetingStart: "Start recording",
  meetingStop: "Stop and save",
  pastNotes: "Past notes",
  summarize: "Summarize",
  resummarize: "Summarize again",
  summarizing: "Summarizing…",
  transcriptTitle: "Transcript",
  summaryTitle: "Overview",
  noSummary: "No summary yet.",
  noMeetings: "Your meeting notes will appear here.",
  confirmDelete: "Delete this note?",

  // Insights
  wpmLong: "Words per minute",
  fixesLong: "Fixes made by Murmelo",
  dictations: "dictations",
  meetingsCount: "meetings",
  totalWordsLong: "Total words",
  thisWeek: "this week",
  minutesSpoken: "minutes of dictation",
  appUsage: "Where you dictate",
  longest: "Longest streak:",
  cat_personal: "Personal messages",
  cat_work: "Work messages",
  cat_email: "Email",
  cat_ai: "AI prompts",
  cat_documents: "Documents",
  cat_other: "Other",

  // Dictionary, Snippets, Style, Transforms, Scratchpad
  addNew: "Add new",
  dictTitle: "Murmelo spells the way you do.",
  dictLead:
    "Add names, company terms and uncommon words so they are spelled right in dictations and meeting notes. Add a replacement to turn one phrase into another.",
  dictWord: "Word or phrase",
  dictReplace: "Replace with (optional)",
  snipTitle: "The stuff you shouldn’t have to re-type.",
  snipLead:
    "Save text you type often — an email, an address, a prompt — then say its trigger to drop it in instantly.",
  snipEx1: "“my email” → maria.petrova@example.com",
  snipEx2: "“intro email” → Hi, would love to find some time…",
  snipTrigger: "Say this (trigger)",
  snipText: "…to insert this text",
  emptyList: "Nothing added yet.",
  styleLead: "Murmelo recognises the app you are typing in and writes in the style you choose for it.",
  st_formal: "Formal.",
  st_casual: "Casual",
  "st_very-casual": "very casual",
  st_excited: "Excited!",
  st_formal_d: "Caps + full punctuation",
  st_casual_d: "Caps + less punctuation",
  "st_very-casual_d": "No caps + less punctuation",
  st_excited_d: "More exclamations",
  ex_formal:
    "Hi Maria, I will send you the offer by the end of the day. Let me know if you have any questions.",
  ex_casual: "Hi Maria, I’ll send you the offer by end of day. Let me know if you have questions",
  "ex_very-casual": "hey maria i’ll send the offer by end of day lmk if you have questions",
  ex_excited:
    "Hi Maria! I’ll send you the offer by the end of the day — let me know if you have any questions!",
  polish: "AI cleanup",
  polishHelp: "Removes filler words and repeats, applies your corrections and fixes punctuation.",
  trTitle: "Rewrite any text with your voice.",
  trLead: "Select text in any app, hold the shortcut, say what to do, release.",
  trExamples: "Try saying",
  tr1: "Make it shorter",
  tr2: "Translate to English",
  tr3: "Turn into a bullet list",
  tr4: "Make it more polite",
  tr5: "Fix grammar and spelling",
  tr6: "Write a reply to this",
  padHint: "Your notes. Dictate here like in any other app.",

  // Settings
  uiLanguage: "App language",
  uiLanguageHelp: "Language of the Murmelo window",
  microphone: "Microphone",
  micHelp: "The one Murmelo listens to",
  systemDefault: "System default",
  testMic: "Test",
  translateTitle: "Translate into",
  translateHelp:
    "Your main shortcut types what you say in the language you say it. The translate shortcut types it in this language.",
  cleanupLevel: "AI cleanup level",
  cleanupHelp: "How much Murmelo edits what you say",
  lvl_none: "Verbatim",
  lvl_light: "Light",
  lvl_medium: "Normal",
  lvl_high: "Strong",
  shortcut: "Dictation shortcut",
  shortcutHelp:
    "Default: CapsLock (Caps Lock then no longer turns on capital letters). Other examples: CommandOrControl+Shift+Space, Alt+Space",
  transformShortcut: "Rewrite shortcut",
  transformShortcutHelp: "Hold while speaking a command for the selected text",
  translateShortcut: "Translate shortcut",
  translateShortcutHelp:
    "Hold it and speak in any language: the translation is typed at your cursor. Tap it once to choose the language.",
  holdMode: "Hold to talk",
  holdHelp: "Off: press once to start and again to stop",
  languages: "Languages you speak",
  languagesHelp: "Language codes, e.g. en, de, fr",
  pasteLast: "Paste last dictation again",
  pasteLastHelp: "Shortcut that pastes your last text once more",
  muteWhile: "Mute the computer while dictating",
  muteWhileHelp:
    "Music and videos go quiet while you speak and come back when you stop. Not used for meetings.",
  keepAudio: "Keep recordings",
  keepAudioHelp:
    "The sound of each dictation stays on this computer for 30 days, so you can play it back or transcribe it again. Recordings that failed are kept until you delete them.",
  sounds: "Sounds",
  soundsHelp: "A soft sound when recording starts and stops",
  launchAtLogin: "Start with the computer",
  launchHelp: "Murmelo waits in the tray, ready for your shortcut",
  closeTray: "Keep running when closed",
  closeTrayHelp:
    "The X button hides Murmelo in the system tray, so your shortcut keeps working. Turn off to quit the app with X.",
  saveHistory: "Keep history",
  saveHistoryHelp: "Stored only on this computer",
  systemAudio: "Computer sound in meetings",
  systemAudioHelp: "Records what your speakers play along with your microphone",
  save: "Save changes",
  saved: "Saved.",
  rerunSetup: "Run the setup again",
  signout: "Sign out of this computer",

  // System requirements
  reqTitle: "System requirements",
  reqWinOs: "A 64-bit Linux desktop with an X11 session (GNOME, KDE Plasma, Xfce and others)",
  reqWinCpu: "x86-64 processor",
  reqRam: "4 GB of memory (8 GB recommended)",
  reqDisk: "200 MB of free disk space, plus room for kept recordings (about 2 MB per minute)",
  reqWebview: "GTK 3 and WebKitGTK 4.1 (included in every major distribution)",
  reqMacOs: "PulseAudio, or PipeWire with its PulseAudio service",
  reqMacCpu: "A panel with a system tray for the Murmelo icon",
  reqMacPerm: "A keyring with the Secret Service (GNOME Keyring or KWallet) to keep you signed in",
  reqAll: "All computers",
  reqMic: "A microphone (built-in, headset or USB)",
  reqNet: "Internet for transcription (about 0.5 Mbit/s while you speak)",
  reqOffline: "Without internet, recordings are saved and transcribed when the connection returns",
  reqMobile: "iPhone and Android apps are in development and not available yet.",
};

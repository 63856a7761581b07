"use strict";
// Snippets: spoken triggers and the longer text each one is replaced with.

const SNIPPETS_TEXTS = {
  title: "snipTitle", lead: "snipLead", phrase: "snipTrigger", replacement: "snipText",
  examples: ["snipEx1", "snipEx2"], multiline: true, quoted: true,
  icon: "snippets", empty: "stateSnippetsEmpty", add: "stateAddSnippet",
};

registerPage({ name: "snippets", load: () => loadPhrasePage("snippets", SNIPPETS_TEXTS) });

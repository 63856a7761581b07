"use strict";
// Dictionary: words the recognition should know, each with what it is written as.

const DICTIONARY_TEXTS = {
  title: "dictTitle", lead: "dictLead", phrase: "dictWord", replacement: "dictReplace", examples: [],
  icon: "dictionary", empty: "stateDictionaryEmpty", add: "stateAddWord", multiline: false, quoted: false,
};

registerPage({ name: "dictionary", load: () => loadPhrasePage("dictionary", DICTIONARY_TEXTS) });

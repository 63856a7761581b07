"use strict";
// The light markdown of the meeting summaries. Nothing here is markup: the blocks become elements
// whose texts are set as text. The parsing is pure, so tests load this file as shipped.

// Text with **bold** pairs: a list of { text, bold } runs. An unpaired "**" stays as it is.
function inlineRuns(text) {
  const parts = text.split("**");
  const runs = [];
  const push = (value, bold) => {
    if (value === "") return;
    const last = runs[runs.length - 1];
    if (last && last.bold === bold) last.text += value;
    else runs.push({ text: value, bold });
  };
  // With an even number of parts the last "**" has no partner.
  const paired = parts.length % 2 === 1 ? parts.length : parts.length - 1;
  for (let i = 0; i < parts.length; i++) {
    if (i < paired) push(parts[i], i % 2 === 1);
    else push("**" + parts[i], false);
  }
  return runs;
}

// The blocks: { type: "h" | "p", runs } and { type: "ul", items }.
function markdownBlocks(source) {
  const blocks = [];
  let list = null;
  for (const raw of String(source || "").split("\n")) {
    const line = raw.replace(/\r$/, "");
    if (line.startsWith("- ") || line.startsWith("* ")) {
      if (!list) {
        list = { type: "ul", items: [] };
        blocks.push(list);
      }
      list.items.push(inlineRuns(line.slice(2)));
      continue;
    }
    list = null;
    if (line.startsWith("## ")) blocks.push({ type: "h", runs: inlineRuns(line.slice(3)) });
    else if (line.trim() !== "") blocks.push({ type: "p", runs: inlineRuns(line) });
  }
  return blocks;
}

// One line as inline text, as the summary shows it: without its list marker or heading mark.
function lineRuns(line) {
  const [block] = markdownBlocks(String(line || "").split("\n")[0]);
  if (!block) return [];
  return block.type === "ul" ? block.items[0] : block.runs;
}

function runsInto(node, runs) {
  for (const run of runs) node.append(run.bold ? el("strong", "", run.text) : document.createTextNode(run.text));
  return node;
}

function renderMarkdown(target, source) {
  target.replaceChildren();
  for (const block of markdownBlocks(source)) {
    if (block.type === "ul") {
      const list = el("ul");
      for (const runs of block.items) list.append(runsInto(el("li"), runs));
      target.append(list);
    } else {
      target.append(runsInto(el(block.type === "h" ? "h3" : "p"), block.runs));
    }
  }
}

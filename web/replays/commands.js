// The replay commands a viewer runs to watch a replay from this server, and the button that copies
// one.

import { el } from "./dom.js";

// A word for a POSIX shell: single quotes, each ' inside written as '\'' (close, escaped quote,
// open), so nothing in the word is expanded or ends the command.
export function shellQuote(word) {
  return "'" + word.replaceAll("'", "'\\''") + "'";
}

export function followCommand(savedUrl, name) {
  return "replay --saved-dir " + shellQuote(savedUrl) + " play " + shellQuote(name) + " --follow";
}

export function fromCheckpointCommand(savedUrl, name, index) {
  return "replay --saved-dir " + shellQuote(savedUrl) + " play " + shellQuote(name) +
    " --from-checkpoint " + index;
}

// Copies through a selected text field, for pages the clipboard interface is not given to (plain
// HTTP from another machine). The field stays selected when even that is refused, for Ctrl+C.
function copyThroughField(text, beside) {
  const field = el("textarea", { className: "copy-field", readOnly: true, value: text });
  beside.after(field);
  field.select();
  let copied = false;
  try {
    copied = document.execCommand("copy");
  } catch {
    copied = false;
  }
  if (copied) {
    field.remove();
    return "Copied";
  }
  field.addEventListener("blur", () => field.remove());
  return "Press Ctrl+C";
}

// Puts the text on the clipboard. Answers what it did, for the button's label.
async function copyText(text, button) {
  try {
    await navigator.clipboard.writeText(text);
    return "Copied";
  } catch {
    return copyThroughField(text, button);
  }
}

// A labelled command line with its copy button. shown is the command as drawn, with the control
// characters of the name escaped; the button copies command itself.
export function commandBlock(label, command, shown = command) {
  const code = el("code", { className: "command-text", dataset: { command } }, shown);
  const button = el("button", { type: "button", className: "copy" }, "Copy");
  button.addEventListener("click", async () => {
    button.textContent = await copyText(command, button);
    setTimeout(() => {
      button.textContent = "Copy";
    }, 2000);
  });
  return el("div", { className: "command" }, el("div", { className: "command-label" }, label),
    el("div", { className: "command-line" }, code, button));
}

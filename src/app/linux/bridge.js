// The pages' side of the bridge, present in every page before its own scripts run:
//   murmelo.invoke(command, args) -> a Promise of the command's result; rejects with its error text
//   murmelo.listen(event, callback) -> a function that stops listening
//   murmelo.site -> the service's web address ("https://host/"), for the pages' links
"use strict";
(() => {
  const channel = window.webkit.messageHandlers.murmelo;
  const listeners = new Map();  // event name -> Set of callbacks

  async function invoke(command, args = {}) {
    const answer = JSON.parse(await channel.postMessage(JSON.stringify({ command, args })));
    if (!answer.ok) throw answer.error;
    return answer.value;
  }

  function listen(event, callback) {
    if (!listeners.has(event)) listeners.set(event, new Set());
    const callbacks = listeners.get(event);
    const entry = (payload) => callback(payload);
    callbacks.add(entry);
    return () => callbacks.delete(entry);
  }

  // The program delivers events here; an event nobody listens to is dropped.
  function deliver(event, payload) {
    for (const callback of listeners.get(event) ?? []) {
      try {
        callback(payload);
      } catch (error) {
        console.error(error);
      }
    }
  }

  Object.defineProperty(window, "__murmeloDeliver", { value: deliver });
  const site = typeof murmeloSite === "string" ? murmeloSite : "";
  Object.defineProperty(window, "murmelo", { value: Object.freeze({ invoke, listen, site }) });
})();

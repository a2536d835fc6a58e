// The page's side of the bridge. Injected at document start into the top frame of every
// view; the shell fills in the per-view constants before injection.
(function () {
  "use strict";
  if (window.__CORVALENDIX__) return;
  var TOKEN = "@TOKEN@";
  var WINDOW_LABEL = "@WINDOW_LABEL@";
  var ORIGIN = "@ORIGIN@";
  // Above this size a call's arguments travel as a scheme request body, the faster road.
  var LARGE_ARGS = 1 << 20;
  var port = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.corvalendixIpc;
  var listeners = Object.create(null);
  var nextListenerId = 1;

  function fromSchemeResponse(res) {
    var outcome = res.headers.get("X-Corvalendix-Outcome");
    if (outcome === "text") return res.text();
    if (outcome === "json") return res.json();
    return res.text().then(function (t) { throw t; });
  }

  function fromReply(text) {
    var r = JSON.parse(text);
    if (!r.ok) throw r.error;
    if (r.ref) return fetch(ORIGIN + "/__ipc__/result/" + r.ref).then(fromSchemeResponse);
    return r.value;
  }

  function invoke(cmd, args) {
    var body;
    try {
      body = JSON.stringify({ cmd: cmd, args: args === undefined ? {} : args, token: TOKEN });
    } catch (e) {
      return Promise.reject("cannot serialise the arguments of " + cmd + ": " + e);
    }
    if (!port) return Promise.reject("the command bridge is not available in this frame");
    if (body.length > LARGE_ARGS) {
      return fetch(ORIGIN + "/__ipc__/invoke", {
        method: "POST",
        body: body,
        headers: { "Content-Type": "application/json", "X-Corvalendix-Token": TOKEN },
      }).then(fromSchemeResponse);
    }
    return port.postMessage(body).then(fromReply);
  }

  function deliver(event, payload) {
    var table = listeners[event];
    if (!table) return;
    Object.keys(table).forEach(function (id) {
      try {
        table[id]({ event: event, id: Number(id), payload: payload });
      } catch (e) {
        console.error("[bridge] listener of " + event + " failed", e);
      }
    });
  }

  function unlisten(event, id) {
    var table = listeners[event];
    if (!table || !table[id]) return Promise.resolve();
    delete table[id];
    if (Object.keys(table).length === 0) {
      delete listeners[event];
      return invoke("plugin:event|unlisten", { event: event });
    }
    return Promise.resolve();
  }

  function listen(event, handler) {
    var first = !listeners[event];
    var table = listeners[event] || (listeners[event] = Object.create(null));
    var id = nextListenerId++;
    table[id] = handler;
    var done = first ? invoke("plugin:event|listen", { event: event }) : Promise.resolve();
    return done.then(function () {
      return function () { return unlisten(event, id); };
    });
  }

  Object.defineProperty(window, "__CORVALENDIX__", {
    value: Object.freeze({
      invoke: invoke,
      listen: listen,
      unlisten: unlisten,
      emit: function (event, payload) {
        return invoke("plugin:event|emit", { event: event, payload: payload === undefined ? null : payload });
      },
      windowLabel: WINDOW_LABEL,
      __event: deliver,
    }),
    writable: false,
    configurable: false,
  });
})();

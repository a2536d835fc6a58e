// The page's side of the bridge. Injected at document start into the top frame of every
// view; the shell fills in the per-view constants before injection. Only documents whose
// URL a pattern of the window's grants matches get it: the token never reaches any other.
(function () {
  "use strict";
  if (window.__CORVALENDIX__) return;
  // "<scheme>://<host or *>[:<port>][<path>, a trailing * matching any rest]"; null: every page.
  var PATTERNS = "@PATTERNS@";
  var DEFAULT_PORTS = { http: "80", https: "443" };

  function matches(pattern, loc) {
    var m = /^([a-zA-Z][a-zA-Z0-9+.-]*):\/\/(\*|[^\/:]*)(?::(\d+))?(\/.*)?$/.exec(pattern);
    if (!m) return false;
    var scheme = m[1].toLowerCase();
    if (scheme + ":" !== loc.protocol.toLowerCase()) return false;
    if (m[2] !== "*" && m[2].toLowerCase() !== loc.hostname.toLowerCase()) return false;
    var port = m[3] === DEFAULT_PORTS[scheme] ? "" : m[3] || "";
    if (port !== loc.port) return false;
    var path = m[4];
    if (!path) return true;
    var pagePath = loc.pathname || "/";
    if (path.charAt(path.length - 1) === "*") return pagePath.indexOf(path.slice(0, -1)) === 0;
    return pagePath === path;
  }

  if (PATTERNS !== null && !PATTERNS.some(function (p) { return matches(p, window.location); })) return;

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
    if (outcome === "bytes") return res.arrayBuffer().then(function (b) { return new Uint8Array(b); });
    return res.text().then(function (t) { throw t; });
  }

  // A failed scheme fetch rejects with a TypeError; callers get plain strings.
  function schemeFetch(url, init) {
    return fetch(url, init).then(fromSchemeResponse, function (e) {
      throw "the answer could not be fetched: " + e;
    });
  }

  function fromReply(text) {
    var r = JSON.parse(text);
    if (!r.ok) throw r.error;
    if (r.ref) return schemeFetch(ORIGIN + "/__ipc__/result/" + r.ref);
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
      return schemeFetch(ORIGIN + "/__ipc__/invoke", {
        method: "POST",
        body: body,
        headers: { "Content-Type": "application/json", "X-Corvalendix-Token": TOKEN },
      });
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

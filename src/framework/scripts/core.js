// The framework's page-global object. Every call goes over the web channel with this run's
// invoke key (written in when the application starts) and comes back as a promise.
(() => {
  'use strict';
  if (window.__KOVALA__) return;
  const KEY = '__KOVALA_INVOKE_KEY__';
  const ChannelType = window.QWebChannel;
  const pending = new Map();
  const handlers = new Map();
  const queued = [];
  let nextCallback = 1;
  let bridge = null;

  const bytesOf = (value) => {
    if (value instanceof ArrayBuffer) return new Uint8Array(value);
    if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    return Uint8Array.from(value, (item) => Number(item));
  };
  // Maps become objects; byte arrays and array buffers become arrays of numbers.
  const replacer = (_key, value) => {
    if (value instanceof Map) return Object.fromEntries(value);
    if (value instanceof ArrayBuffer || ArrayBuffer.isView(value)) return Array.from(bytesOf(value));
    return value;
  };

  const onAnswer = (callback, ok, json) => {
    const call = pending.get(callback);
    if (!call) return;
    pending.delete(callback);
    let value;
    try { value = JSON.parse(json); } catch (_) { value = json; }
    if (ok) call.resolve(value); else call.reject(value);
  };
  const onEvent = (name, json) => {
    const forEvent = handlers.get(name);
    if (!forEvent) return;
    let payload;
    try { payload = JSON.parse(json); } catch (_) { payload = null; }
    for (const [id, handler] of Array.from(forEvent)) {
      try { handler({ event: name, id, payload }); } catch (error) { console.error(error); }
    }
  };
  const send = (request) => { if (bridge) bridge.invoke(...request); else queued.push(request); };
  const connect = (attempt) => {
    const transport = window.qt && window.qt.webChannelTransport;
    if (!transport || !ChannelType) {
      if (attempt < 500) setTimeout(() => connect(attempt + 1), 10);
      return;
    }
    new ChannelType(transport, (channel) => {
      bridge = channel.objects.kovala;
      bridge.answered.connect(onAnswer);
      bridge.eventEmitted.connect(onEvent);
      for (const request of queued.splice(0)) bridge.invoke(...request);
    });
  };
  connect(0);

  // Arguments travel as JSON text; an array buffer, a typed array or an array as the whole
  // argument travels as raw bytes.
  const invoke = (cmd, args = {}, _options = {}) => new Promise((resolve, reject) => {
    const callback = nextCallback++;
    const bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args) || Array.isArray(args);
    let text;
    try {
      text = bytes ? JSON.stringify(Array.from(bytesOf(args), (b) => b & 255))
                   : JSON.stringify(args === undefined ? {} : args, replacer);
    } catch (error) {
      reject(String(error));
      return;
    }
    if (text === undefined) text = 'null';
    pending.set(callback, { resolve, reject });
    send([callback, KEY, String(cmd), bytes, text]);
  });

  const listen = async (event, handler) => {
    const id = await invoke('plugin:event|listen', { event });
    if (!handlers.has(event)) handlers.set(event, new Map());
    handlers.get(event).set(id, handler);
    return () => {
      const forEvent = handlers.get(event);
      if (forEvent) forEvent.delete(id);
      return invoke('plugin:event|unlisten', { event, eventId: id });
    };
  };
  const once = async (event, handler) => {
    const unlisten = await listen(event, (message) => { unlisten(); handler(message); });
    return unlisten;
  };

  const windowCall = (command) => (label) => invoke('plugin:window|' + command, label ? { label } : {});
  const readOnly = (object) => Object.freeze(object);
  const api = {};
  const define = (name, value) => Object.defineProperty(api, name, { value: readOnly(value), enumerable: true });
  define('core', { invoke });
  define('event', {
    listen, once,
    emit: (event, payload) => invoke('plugin:event|emit', { event, payload }),
    emitTo: (target, event, payload) => invoke('plugin:event|emit_to', { target, event, payload }),
  });
  define('app', {
    getName: () => invoke('plugin:app|name'),
    getVersion: () => invoke('plugin:app|version'),
    getIdentifier: () => invoke('plugin:app|identifier'),
  });
  const windowApi = {};
  for (const command of ['show', 'hide', 'set_focus', 'title', 'is_visible', 'is_focused', 'is_minimized',
                         'is_maximized', 'is_fullscreen', 'inner_size', 'outer_size', 'inner_position',
                         'outer_position', 'scale_factor', 'current_monitor', 'primary_monitor',
                         'available_monitors', 'theme']) {
    windowApi[command.replace(/_([a-z])/g, (_m, c) => c.toUpperCase())] = windowCall(command);
  }
  windowApi.getAll = () => invoke('plugin:window|get_all_windows');
  define('window', windowApi);
  define('webviewWindow', {
    create: (label, options = {}) =>
      invoke('plugin:webview|create_webview_window', { options: { ...options, label } }),
    close: (label) => invoke('plugin:webview|webview_close', label ? { label } : {}),
  });
  Object.defineProperty(window, '__KOVALA__', { value: api, enumerable: false });
})();

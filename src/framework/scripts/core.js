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
      // Tells the native side this is a new document before listening to anything, so that
      // nothing meant for the page before it reaches this one.
      bridge.documentCreated(KEY);
      bridge.answered.connect(onAnswer);
      bridge.eventEmitted.connect(onEvent);
      for (const request of queued.splice(0)) bridge.invoke(...request);
    });
  };
  connect(0);

  // Test doubles: while a page has mocked the bridge, every call goes to its handler and never
  // leaves the page; with mocked events, listening and emitting stay inside the page too.
  const mock = { handler: null, events: false, windows: null, nextListener: 1 };
  const mockInvoke = async (cmd, args, options) => {
    if (mock.events && cmd.startsWith('plugin:event|')) {
      if (cmd === 'plugin:event|listen') return mock.nextListener++;
      if (cmd === 'plugin:event|emit' || cmd === 'plugin:event|emit_to') {
        onEvent(args.event, JSON.stringify(args.payload === undefined ? null : args.payload));
      }
      return null;
    }
    return mock.handler(cmd, args, options);
  };

  // Arguments travel as JSON text; an array buffer, a typed array or an array as the whole
  // argument travels as raw bytes.
  const invoke = (cmd, args = {}, options = {}) => new Promise((resolve, reject) => {
    if (mock.handler) {
      mockInvoke(String(cmd), args, options).then(resolve, reject);
      return;
    }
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
    getFrameworkVersion: () => invoke('plugin:app|framework_version'),
    getBundleType: () => invoke('plugin:app|bundle_type'),
    supportsMultipleWindows: () => invoke('plugin:app|supports_multiple_windows'),
    registerListener: (event) => invoke('plugin:app|register_listener', { event }),
    removeListener: (event, channelId) => invoke('plugin:app|remove_listener', { event, channelId }),
  });
  const windowApi = {};
  for (const command of ['show', 'hide', 'set_focus', 'title', 'is_visible', 'is_focused', 'is_minimized',
                         'is_maximized', 'is_fullscreen', 'inner_size', 'outer_size', 'inner_position',
                         'outer_position', 'scale_factor', 'current_monitor', 'primary_monitor',
                         'available_monitors', 'theme']) {
    windowApi[command.replace(/_([a-z])/g, (_m, c) => c.toUpperCase())] = windowCall(command);
  }
  windowApi.getAll = () => invoke('plugin:window|get_all_windows');
  for (const command of ['cursor_position', 'is_enabled', 'is_decorated', 'is_resizable', 'is_maximizable',
                         'is_minimizable', 'is_closable', 'is_always_on_top', 'activity_name',
                         'scene_identifier']) {
    windowApi[command.replace(/_([a-z])/g, (_m, c) => c.toUpperCase())] = windowCall(command);
  }
  windowApi.toggleMaximize = windowCall('internal_toggle_maximize');
  windowApi.monitorFromPoint = (x, y) => invoke('plugin:window|monitor_from_point', { x, y });
  // The calling window: its label is known only when a test has mocked the windows; without
  // one, every call acts on the window that makes it.
  windowApi.getCurrent = () => windowHandle(mock.windows ? mock.windows.current : undefined);
  windowApi.getAllHandles = async () => {
    const labels = mock.windows ? mock.windows.all : await windowApi.getAll();
    return labels.map(windowHandle);
  };
  const windowHandle = (label) => {
    const handle = { label };
    for (const [name, call] of Object.entries(windowApi)) {
      if (name.startsWith('get') || name === 'monitorFromPoint') continue;
      handle[name] = () => call(label);
    }
    return Object.freeze(handle);
  };
  define('window', windowApi);
  define('webviewWindow', {
    create: (label, options = {}) =>
      invoke('plugin:webview|create_webview_window', { options: { ...options, label } }),
    close: (label) => invoke('plugin:webview|webview_close', label ? { label } : {}),
  });
  // Logical and physical units. Logical values are in device-independent pixels; physical ones
  // are what the screen has, the logical value times the scale factor.
  class LogicalSize {
    constructor(width, height) { this.type = 'Logical'; this.width = width; this.height = height; }
    toLogical() { return this; }
    toPhysical(scaleFactor) {
      return new PhysicalSize(Math.round(this.width * scaleFactor), Math.round(this.height * scaleFactor));
    }
  }
  class PhysicalSize {
    constructor(width, height) { this.type = 'Physical'; this.width = width; this.height = height; }
    toPhysical() { return this; }
    toLogical(scaleFactor) { return new LogicalSize(this.width / scaleFactor, this.height / scaleFactor); }
  }
  class LogicalPosition {
    constructor(x, y) { this.type = 'Logical'; this.x = x; this.y = y; }
    toLogical() { return this; }
    toPhysical(scaleFactor) {
      return new PhysicalPosition(Math.round(this.x * scaleFactor), Math.round(this.y * scaleFactor));
    }
  }
  class PhysicalPosition {
    constructor(x, y) { this.type = 'Physical'; this.x = x; this.y = y; }
    toPhysical() { return this; }
    toLogical(scaleFactor) { return new LogicalPosition(this.x / scaleFactor, this.y / scaleFactor); }
  }
  define('dpi', { LogicalSize, PhysicalSize, LogicalPosition, PhysicalPosition });

  // Resources: native objects the page holds by id until it closes them.
  const closeResource = (rid) => invoke('plugin:resources|close', { rid });

  // Images, kept as RGBA on the native side.
  class Image {
    constructor(rid) { this.rid = rid; }
    static async new(rgba, width, height) {
      return new Image(await invoke('plugin:image|new', { rgba: bytesOf(rgba), width, height }));
    }
    static async fromBytes(bytes) { return new Image(await invoke('plugin:image|from_bytes', { bytes: bytesOf(bytes) })); }
    static async fromPath(path) { return new Image(await invoke('plugin:image|from_path', { path })); }
    async rgba() { return Uint8Array.from(await invoke('plugin:image|rgba', { rid: this.rid })); }
    size() { return invoke('plugin:image|size', { rid: this.rid }); }
    close() { return closeResource(this.rid); }
  }
  // An icon argument: an Image, encoded image bytes, or a path.
  const iconArgument = (icon) => {
    if (icon === undefined || icon === null) return null;
    if (icon instanceof Image) return icon.rid;
    if (typeof icon === 'string') return icon;
    return Array.from(bytesOf(icon));
  };
  define('image', { Image });

  // Menus. Item actions stay in the page; the native side sends the clicked item's id back.
  const menuActions = new Map();
  let menuListening = null;
  const listenForMenuEvents = () => {
    if (!menuListening) {
      menuListening = listen('kovala:menu-event', ({ payload }) => {
        const action = menuActions.get(payload);
        if (action) action(payload);
      }).catch((error) => { menuListening = null; throw error; });
    }
    return menuListening;
  };
  const menuItemOf = (rid, kind, id) => new (kinds[kind] || MenuItem)(rid, id, kind);
  class MenuItemBase {
    constructor(rid, id, kind) { this.rid = rid; this.id = id; this.kind = kind; }
    call(command, args = {}) { return invoke('plugin:menu|' + command, { rid: this.rid, kind: this.kind, ...args }); }
    static async make(kind, options = {}) {
      const { action, items, icon, ...rest } = options;
      const sent = { ...rest };
      if (icon !== undefined) sent.icon = iconArgument(icon);
      if (items !== undefined) sent.items = await itemRefs(items);
      if (action) await listenForMenuEvents();
      const [rid, id] = await invoke('plugin:menu|new', { kind, options: sent });
      if (action) menuActions.set(id, action);
      return menuItemOf(rid, kind, id);
    }
    text() { return this.call('text'); }
    setText(text) { return this.call('set_text', { text }); }
    isEnabled() { return this.call('is_enabled'); }
    setEnabled(enabled) { return this.call('set_enabled', { enabled }); }
    setAccelerator(accelerator) { return this.call('set_accelerator', { accelerator }); }
    close() { menuActions.delete(this.id); return closeResource(this.rid); }
  }
  class MenuItem extends MenuItemBase { static new(options) { return MenuItemBase.make('MenuItem', options); } }
  class CheckMenuItem extends MenuItemBase {
    static new(options) { return MenuItemBase.make('Check', options); }
    isChecked() { return this.call('is_checked'); }
    setChecked(checked) { return this.call('set_checked', { checked }); }
  }
  class IconMenuItem extends MenuItemBase {
    static new(options) { return MenuItemBase.make('Icon', options); }
    setIcon(icon) { return this.call('set_icon', { icon: iconArgument(icon) }); }
  }
  class PredefinedMenuItem extends MenuItemBase {
    static new(options) { return MenuItemBase.make('Predefined', options); }
  }
  class MenuContainer extends MenuItemBase {
    append(items) { return itemRefs(items).then((refs) => this.call('append', { items: refs })); }
    prepend(items) { return itemRefs(items).then((refs) => this.call('prepend', { items: refs })); }
    insert(items, position) { return itemRefs(items).then((refs) => this.call('insert', { items: refs, position })); }
    remove(item) { return this.call('remove', { item: [item.rid, item.kind] }); }
    async removeAt(position) {
      const removed = await this.call('remove_at', { position });
      return removed ? menuItemOf(...removed) : null;
    }
    async items() { return (await this.call('items')).map((ref) => menuItemOf(...ref)); }
    async get(id) {
      const found = await this.call('get', { id });
      return found ? menuItemOf(...found) : null;
    }
    // `at` is a LogicalPosition or PhysicalPosition inside the window; `window` a label.
    popup(at, window) {
      const where = at ? { type: at.type || 'Logical', x: at.x, y: at.y } : null;
      return this.call('popup', { at: where, window: window === undefined ? null : window });
    }
  }
  class Submenu extends MenuContainer {
    static new(options) { return MenuItemBase.make('Submenu', options); }
    setAsWindowsMenuForNSApp() { return this.call('set_as_windows_menu_for_nsapp'); }
    setAsHelpMenuForNSApp() { return this.call('set_as_help_menu_for_nsapp'); }
  }
  class Menu extends MenuContainer {
    static new(options) { return MenuItemBase.make('Menu', options); }
    static async default() {
      const [rid, id] = await invoke('plugin:menu|create_default');
      return new Menu(rid, id, 'Menu');
    }
    setAsAppMenu() { return this.call('set_as_app_menu'); }
    setAsWindowMenu(window) { return this.call('set_as_window_menu', { window: window === undefined ? null : window }); }
  }
  const kinds = { Menu, Submenu, MenuItem, Check: CheckMenuItem, Icon: IconMenuItem, Predefined: PredefinedMenuItem };
  // Items given as objects of these classes, or as plain options from which items are made.
  const itemRefs = async (items) => {
    const refs = [];
    for (const item of Array.isArray(items) ? items : [items]) {
      let made = item;
      if (!(item instanceof MenuItemBase)) {
        const kind = 'items' in item ? 'Submenu' : 'item' in item ? 'Predefined'
          : 'checked' in item ? 'Check' : 'icon' in item ? 'Icon' : 'MenuItem';
        made = await MenuItemBase.make(kind, item);
      }
      refs.push([made.rid, made.kind]);
    }
    return refs;
  };
  define('menu', { Menu, Submenu, MenuItem, CheckMenuItem, IconMenuItem, PredefinedMenuItem });

  // Test doubles for a page's own tests: a fake bridge and fake windows, no native side.
  define('mocks', {
    mockIPC: (handler, options = {}) => {
      mock.handler = handler;
      mock.events = Boolean(options.shouldMockEvents);
    },
    mockWindows: (current, ...additional) => { mock.windows = { current, all: [current, ...additional] }; },
    clearMocks: () => {
      mock.handler = null;
      mock.events = false;
      mock.windows = null;
    },
  });

  // Paths: base folders by number, and text helpers that answer the same for every caller.
  const BaseDirectory = Object.freeze({
    Audio: 1, Cache: 2, Config: 3, Data: 4, LocalData: 5, Document: 6, Download: 7, Picture: 8,
    Public: 9, Video: 10, Resource: 11, Temp: 12, AppConfig: 13, AppData: 14, AppLocalData: 15,
    AppCache: 16, AppLog: 17, Desktop: 18, Executable: 19, Font: 20, Home: 21, Runtime: 22,
    Template: 23,
  });
  const pathApi = {
    BaseDirectory,
    sep: () => '/',
    delimiter: () => ':',
    resolveDirectory: (directory, path) => invoke('plugin:path|resolve_directory', path === undefined ? { directory } : { directory, path }),
    resolveResource: (path) => invoke('plugin:path|resolve_directory', { directory: BaseDirectory.Resource, path }),
    resolve: (...paths) => invoke('plugin:path|resolve', { paths }),
    normalize: (path) => invoke('plugin:path|normalize', { path }),
    join: (...paths) => invoke('plugin:path|join', { paths }),
    dirname: (path) => invoke('plugin:path|dirname', { path }),
    extname: (path) => invoke('plugin:path|extname', { path }),
    basename: (path, ext) => invoke('plugin:path|basename', ext === undefined ? { path } : { path, ext }),
    isAbsolute: (path) => invoke('plugin:path|is_absolute', { path }),
  };
  for (const [name, code] of Object.entries(BaseDirectory)) {
    pathApi[name[0].toLowerCase() + name.slice(1) + 'Dir'] = () => invoke('plugin:path|resolve_directory', { directory: code });
  }
  define('path', pathApi);

  // Tray icons the page makes; clicks come back to the icon's own action.
  const trayActions = new Map();
  let trayListening = null;
  const listenForTrayEvents = () => {
    if (!trayListening) {
      trayListening = listen('kovala:tray-event', ({ payload }) => {
        const action = payload && trayActions.get(payload.id);
        if (action) action(payload);
      }).catch((error) => { trayListening = null; throw error; });
    }
    return trayListening;
  };
  const menuRef = (menu) => (menu ? [menu.rid, menu.kind] : null);
  class TrayIcon {
    constructor(rid, id) { this.rid = rid; this.id = id; }
    static async new(options = {}) {
      const { action, menu, icon, ...rest } = options;
      const sent = { ...rest };
      if (menu !== undefined) sent.menu = menuRef(menu);
      if (icon !== undefined) sent.icon = iconArgument(icon);
      if (action) await listenForTrayEvents();
      const [rid, id] = await invoke('plugin:tray|new', { options: sent });
      if (action) trayActions.set(id, action);
      return new TrayIcon(rid, id);
    }
    static async getById(id) {
      const rid = await invoke('plugin:tray|get_by_id', { id });
      return rid === null ? null : new TrayIcon(rid, id);
    }
    static removeById(id) { trayActions.delete(id); return invoke('plugin:tray|remove_by_id', { id }); }
    call(command, args) { return invoke('plugin:tray|' + command, { rid: this.rid, ...args }); }
    setIcon(icon) { return this.call('set_icon', { icon: iconArgument(icon) }); }
    setIconWithAsTemplate(icon, asTemplate) {
      return this.call('set_icon_with_as_template', { icon: iconArgument(icon), asTemplate });
    }
    setMenu(menu) { return this.call('set_menu', { menu: menuRef(menu) }); }
    setTooltip(tooltip) { return this.call('set_tooltip', { tooltip }); }
    setTitle(title) { return this.call('set_title', { title }); }
    setVisible(visible) { return this.call('set_visible', { visible }); }
    setTempDirPath(path) { return this.call('set_temp_dir_path', { path }); }
    setIconAsTemplate(asTemplate) { return this.call('set_icon_as_template', { asTemplate }); }
    setShowMenuOnLeftClick(onLeft) { return this.call('set_show_menu_on_left_click', { onLeft }); }
    close() { trayActions.delete(this.id); return closeResource(this.rid); }
  }
  define('tray', { TrayIcon });

  // Web views: each window holds one, named like its window.
  define('webview', {
    getAll: () => invoke('plugin:webview|get_all_webviews'),
    position: (label) => invoke('plugin:webview|webview_position', label ? { label } : {}),
    size: (label) => invoke('plugin:webview|webview_size', label ? { label } : {}),
    toggleDevtools: (label) => invoke('plugin:webview|internal_toggle_devtools', label ? { label } : {}),
  });

  Object.defineProperty(window, '__KOVALA__', { value: api, enumerable: false });
})();

// Calls every granted key (but the process ones, which end the app) with each argument in turn
// replaced by a value of another kind, and with the whole argument replaced the same way. Every
// call must answer; the page reports each key's answers and, at the end, one ordinary call.
(async () => {
  if (location.search === '?child') return;
  const api = window.__KOVALA__;
  const invoke = api.core.invoke;
  const files = await (await fetch('/files.json')).json();
  const png = Array.from(new Uint8Array(await (await fetch('/tiny.png')).arrayBuffer()));
  const OTHERS = [null, true, 7, -1, 1e308, 2 ** 64, 'text', [1, 'a', null], { a: { b: 1 } }];

  // The objects the calls refer to; made again wherever a call may have removed them.
  const made = {};
  const make = async () => {
    made.image = await invoke('plugin:image|new', { rgba: [255, 0, 0, 255], width: 1, height: 1 });
    [made.menu] = await invoke('plugin:menu|new', { kind: 'Menu', options: { id: 'fuzz-menu' } });
    [made.item] = await invoke('plugin:menu|new', { kind: 'MenuItem', options: { id: 'fuzz-item', text: 'One' } });
    [made.check] = await invoke('plugin:menu|new', { kind: 'Check', options: { id: 'fuzz-check', text: 'Two' } });
    [made.icon] = await invoke('plugin:menu|new', { kind: 'Icon', options: { id: 'fuzz-icon', text: 'Three' } });
    await invoke('plugin:menu|append', { rid: made.menu, kind: 'Menu', items: [[made.item, 'MenuItem'], [made.check, 'Check']] });
    await invoke('plugin:tray|remove_by_id', { id: 'fuzz-tray' }).catch(() => null);
    [made.tray] = await invoke('plugin:tray|new', { options: { id: 'fuzz-tray', tooltip: 'Fuzz' } });
  };
  const menu = () => ({ rid: made.menu, kind: 'Menu' });
  const item = () => ({ rid: made.item, kind: 'MenuItem' });
  // [key, arguments that make sense, and whether the call acts on the caller's own window when
  // its argument is missing (closing it): those get no missing or null argument]
  const cases = [
    ['inject_input', () => ({ event: { kind: 'move', x: 0.5, y: 0.5 } })],
    ['list_monitors', () => ({})],
    ['request_permissions', () => ({})],
    ['set_shared_monitor', () => ({ x: 0, y: 0, width: 1920, height: 1080 })],
    ['start_screen_publish', () => ({})],
    ['stop_screen_publish', () => ({})],
    ['plugin:app|bundle_type', () => ({})],
    ['plugin:app|identifier', () => ({})],
    ['plugin:app|name', () => ({})],
    ['plugin:app|register_listener', () => ({ event: 'back-button' })],
    ['plugin:app|remove_listener', () => ({ event: 'back-button', channelId: 1 })],
    ['plugin:app|supports_multiple_windows', () => ({})],
    ['plugin:app|framework_version', () => ({})],
    ['plugin:app|version', () => ({})],
    ['plugin:event|listen', () => ({ event: 'fuzz' })],
    ['plugin:event|emit', () => ({ event: 'fuzz', payload: 1 })],
    ['plugin:event|emit_to', () => ({ target: 'main', event: 'fuzz', payload: 2 })],
    ['plugin:event|unlisten', () => ({ event: 'fuzz', eventId: 1 })],
    ['plugin:image|new', () => ({ rgba: [255, 0, 0, 255], width: 1, height: 1 })],
    ['plugin:image|from_bytes', () => ({ bytes: png })],
    ['plugin:image|from_path', () => ({ path: files.png })],
    ['plugin:image|rgba', () => ({ rid: made.image })],
    ['plugin:image|size', () => ({ rid: made.image })],
    ['plugin:menu|new', () => ({ kind: 'Icon', options: { id: 'fuzz-new', text: 'New', icon: made.image, accelerator: 'Ctrl+K', enabled: true, checked: false, items: [], item: 'Copy' } })],
    ['plugin:menu|create_default', () => ({})],
    ['plugin:menu|append', () => ({ ...menu(), items: [[made.icon, 'Icon']] })],
    ['plugin:menu|prepend', () => ({ ...menu(), items: [[made.icon, 'Icon']] })],
    ['plugin:menu|insert', () => ({ ...menu(), items: [[made.icon, 'Icon']], position: 1 })],
    ['plugin:menu|items', () => menu()],
    ['plugin:menu|get', () => ({ ...menu(), id: 'fuzz-check' })],
    ['plugin:menu|remove', () => ({ ...menu(), item: [made.icon, 'Icon'] })],
    ['plugin:menu|remove_at', () => ({ ...menu(), position: 0 })],
    ['plugin:menu|text', () => item()],
    ['plugin:menu|set_text', () => ({ ...item(), text: 'Renamed' })],
    ['plugin:menu|is_enabled', () => item()],
    ['plugin:menu|set_enabled', () => ({ ...item(), enabled: false })],
    ['plugin:menu|set_accelerator', () => ({ ...item(), accelerator: 'CmdOrCtrl+Shift+K' })],
    ['plugin:menu|is_checked', () => ({ rid: made.check, kind: 'Check' })],
    ['plugin:menu|set_checked', () => ({ rid: made.check, kind: 'Check', checked: true })],
    ['plugin:menu|set_icon', () => ({ rid: made.icon, kind: 'Icon', icon: made.image })],
    ['plugin:menu|popup', () => ({ ...menu(), window: 'main', at: { type: 'Logical', x: 10, y: 10 } })],
    ['plugin:menu|set_as_app_menu', () => menu()],
    ['plugin:menu|set_as_window_menu', () => ({ ...menu(), window: 'main' })],
    ['plugin:menu|set_as_help_menu_for_nsapp', () => menu()],
    ['plugin:menu|set_as_windows_menu_for_nsapp', () => menu()],
    ['plugin:opener|open_url', () => ({ url: 'https://example.com/fuzz', with: 'x' })],
    ['plugin:path|resolve_directory', () => ({ directory: 14, path: 'a' })],
    ['plugin:path|resolve', () => ({ paths: ['/a', 'b', '../c'] })],
    ['plugin:path|normalize', () => ({ path: '/a//b/../c/' })],
    ['plugin:path|join', () => ({ paths: ['a', 'b'] })],
    ['plugin:path|dirname', () => ({ path: '/a/b.txt' })],
    ['plugin:path|extname', () => ({ path: '/a/b.txt' })],
    ['plugin:path|basename', () => ({ path: '/a/b.txt', ext: '.txt' })],
    ['plugin:path|is_absolute', () => ({ path: 'a' })],
    ['plugin:tray|new', () => ({ options: { id: 'fuzz-new', tooltip: 'New', menu: [made.menu, 'Menu'], icon: made.image, menuOnLeftClick: true } })],
    ['plugin:tray|get_by_id', () => ({ id: 'fuzz-tray' })],
    ['plugin:tray|set_icon', () => ({ rid: made.tray, icon: made.image })],
    ['plugin:tray|set_icon_as_template', () => ({ rid: made.tray, asTemplate: false })],
    ['plugin:tray|set_icon_with_as_template', () => ({ rid: made.tray, icon: made.image, asTemplate: false })],
    ['plugin:tray|set_menu', () => ({ rid: made.tray, menu: [made.menu, 'Menu'] })],
    ['plugin:tray|set_show_menu_on_left_click', () => ({ rid: made.tray, onLeft: false })],
    ['plugin:tray|set_temp_dir_path', () => ({ rid: made.tray, path: '/tmp' })],
    ['plugin:tray|set_title', () => ({ rid: made.tray, title: 'Fuzz' })],
    ['plugin:tray|set_tooltip', () => ({ rid: made.tray, tooltip: 'Still fuzz' })],
    ['plugin:tray|set_visible', () => ({ rid: made.tray, visible: true })],
    ['plugin:tray|remove_by_id', () => ({ id: 'fuzz-none' })],
    ['plugin:resources|close', () => ({ rid: 1 })],
    ['plugin:updater|check', () => ({ headers: {}, timeout: 1, proxy: 'x', target: 'y', allowDowngrades: false })],
    ['plugin:updater|download', () => ({ rid: 1, onEvent: 1 })],
    ['plugin:updater|install', () => ({ rid: 1 })],
    ['plugin:updater|download_and_install', () => ({ rid: 1, onEvent: 1 })],
    ['plugin:webview|create_webview_window', () => ({ options: { label: 'meeting-fuzz', url: location.origin + '/index.html?child', width: 300, height: 200, x: 0, y: 0, title: 'Fuzz', visible: true } })],
    ['plugin:webview|get_all_webviews', () => ({})],
    ['plugin:webview|webview_position', () => ({ label: 'main' })],
    ['plugin:webview|webview_size', () => ({ label: 'main' })],
    ['plugin:webview|internal_toggle_devtools', () => ({ label: 'meeting-none' })],
    ['plugin:webview|webview_close', () => ({ label: 'meeting-fuzz' }), true],
    ['plugin:window|activity_name', () => ({})],
    ['plugin:window|available_monitors', () => ({})],
    ['plugin:window|current_monitor', () => ({ label: 'main' })],
    ['plugin:window|cursor_position', () => ({})],
    ['plugin:window|get_all_windows', () => ({})],
    ['plugin:window|hide', () => ({ label: 'main' })],
    ['plugin:window|show', () => ({ label: 'main' })],
    ['plugin:window|set_focus', () => ({ label: 'main' })],
    ['plugin:window|inner_position', () => ({ label: 'main' })],
    ['plugin:window|inner_size', () => ({ label: 'main' })],
    ['plugin:window|internal_toggle_maximize', () => ({ label: 'main' })],
    ['plugin:window|is_always_on_top', () => ({ label: 'main' })],
    ['plugin:window|is_closable', () => ({ label: 'main' })],
    ['plugin:window|is_decorated', () => ({ label: 'main' })],
    ['plugin:window|is_enabled', () => ({ label: 'main' })],
    ['plugin:window|is_focused', () => ({ label: 'main' })],
    ['plugin:window|is_fullscreen', () => ({ label: 'main' })],
    ['plugin:window|is_maximizable', () => ({ label: 'main' })],
    ['plugin:window|is_maximized', () => ({ label: 'main' })],
    ['plugin:window|is_minimizable', () => ({ label: 'main' })],
    ['plugin:window|is_minimized', () => ({ label: 'main' })],
    ['plugin:window|is_resizable', () => ({ label: 'main' })],
    ['plugin:window|is_visible', () => ({ label: 'main' })],
    ['plugin:window|monitor_from_point', () => ({ x: 10, y: 10 })],
    ['plugin:window|outer_position', () => ({ label: 'main' })],
    ['plugin:window|outer_size', () => ({ label: 'main' })],
    ['plugin:window|primary_monitor', () => ({})],
    ['plugin:window|scale_factor', () => ({ label: 'main' })],
    ['plugin:window|scene_identifier', () => ({})],
    ['plugin:window|theme', () => ({ label: 'main' })],
    ['plugin:window|title', () => ({ label: 'main' })],
  ];

  // Each argument (one level into objects) replaced by each other value, then the whole.
  const variants = (base, ownWindow) => {
    const out = [];
    const others = (skipNull) => OTHERS.filter((v) => !(skipNull && v === null));
    for (const key of Object.keys(base)) {
      for (const other of others(ownWindow)) out.push({ ...base, [key]: other });
      if (!ownWindow) { const rest = { ...base }; delete rest[key]; out.push(rest); }
      const inner = base[key];
      if (inner && typeof inner === 'object' && !Array.isArray(inner)) {
        for (const innerKey of Object.keys(inner)) {
          for (const other of OTHERS) out.push({ ...base, [key]: { ...inner, [innerKey]: other } });
        }
      }
    }
    if (!ownWindow) for (const other of OTHERS) out.push(other);
    return out;
  };

  // The call that once ended the app: a null icon with a null template flag.
  const tray = await api.tray.TrayIcon.new();
  await report({ name: 'null-template', value: await tray.setIconWithAsTemplate(null, null) });
  await tray.close();

  await make();
  for (const [key, args, ownWindow] of cases) {
    const answers = [];
    for (const payload of variants(args(), ownWindow)) {
      try {
        answers.push({ ok: true, value: await invoke(key, payload) });
      } catch (error) {
        answers.push({ ok: false, value: error });
      }
    }
    const texts = answers.filter((a) => !a.ok).map((a) => a.value);
    await report({ name: 'key', key, calls: answers.length, texts: Array.from(new Set(texts.map(String))) });
    await make().catch(() => null);
  }
  await report({ name: 'done', answer: await invoke('plugin:app|name', {}) });
})().catch((error) => report({ name: 'failed', error: String(error) }));

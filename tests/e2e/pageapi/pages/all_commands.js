// Calls every granted command key once, with arguments that make sense, and reports each answer.
// Later calls use the ids earlier ones answered (ctx). The process commands come last and are
// shown by what they do: the first run restarts the app, and the restarted copy reports and,
// when told, exits with the status the test checks.
(async () => {
  if (location.search === '?child') return;
  const api = window.__KOVALA__;
  if ((await fetch('/second-run', { cache: 'no-store' })).ok) {
    await report({ name: 'restarted' });
    await signal('go-exit');
    await api.core.invoke('plugin:process|exit', { code: 7 });
    return;
  }
  const ctx = {};
  const files = await (await fetch('/files.json')).json();
  const png = new Uint8Array(await (await fetch('/tiny.png')).arrayBuffer());
  const menuRef = () => ({ rid: ctx.menu, kind: 'Menu' });
  const itemRef = () => ({ rid: ctx.item, kind: 'MenuItem' });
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
    ['plugin:app|register_listener', () => ({ event: 'back-button' }), (v) => { ctx.listener = v; }],
    ['plugin:app|remove_listener', () => ({ event: 'back-button', channelId: ctx.listener })],
    ['plugin:app|supports_multiple_windows', () => ({})],
    ['plugin:app|framework_version', () => ({})],
    ['plugin:app|version', () => ({})],

    ['plugin:event|listen', () => ({ event: 'all-commands' }), (v) => { ctx.eventId = v; }],
    ['plugin:event|emit', () => ({ event: 'all-commands', payload: 1 })],
    ['plugin:event|emit_to', () => ({ target: 'main', event: 'all-commands', payload: 2 })],
    ['plugin:event|unlisten', () => ({ event: 'all-commands', eventId: ctx.eventId })],

    ['plugin:image|new', () => ({ rgba: [255, 0, 0, 255], width: 1, height: 1 }), (v) => { ctx.image = v; }],
    ['plugin:image|from_bytes', () => ({ bytes: Array.from(png) }), (v) => { ctx.decoded = v; }],
    ['plugin:image|from_path', () => ({ path: files.png }), (v) => { ctx.fromPath = v; }],
    ['plugin:image|rgba', () => ({ rid: ctx.image })],
    ['plugin:image|size', () => ({ rid: ctx.decoded })],

    ['plugin:menu|new', () => ({ kind: 'Menu', options: { id: 'all-menu' } }), (v) => { ctx.menu = v[0]; }],
    ['plugin:menu|create_default', () => ({}), (v) => { ctx.defaultMenu = v[0]; }],
    ['plugin:menu|append', async () => {
      const [item] = await api.core.invoke('plugin:menu|new', { kind: 'MenuItem', options: { id: 'all-item', text: 'One' } });
      const [check] = await api.core.invoke('plugin:menu|new', { kind: 'Check', options: { id: 'all-check', text: 'Two' } });
      const [icon] = await api.core.invoke('plugin:menu|new', { kind: 'Icon', options: { id: 'all-icon', text: 'Three' } });
      Object.assign(ctx, { item, check, icon });
      return { ...menuRef(), items: [[item, 'MenuItem'], [check, 'Check']] };
    }],
    ['plugin:menu|prepend', () => ({ ...menuRef(), items: [[ctx.icon, 'Icon']] })],
    ['plugin:menu|insert', async () => {
      const [sep] = await api.core.invoke('plugin:menu|new', { kind: 'Predefined', options: { item: 'Separator' } });
      return { ...menuRef(), items: [[sep, 'Predefined']], position: 1 };
    }],
    ['plugin:menu|items', () => menuRef()],
    ['plugin:menu|get', () => ({ ...menuRef(), id: 'all-check' })],
    ['plugin:menu|remove', () => ({ ...menuRef(), item: [ctx.icon, 'Icon'] })],
    ['plugin:menu|remove_at', () => ({ ...menuRef(), position: 0 })],
    ['plugin:menu|text', () => itemRef()],
    ['plugin:menu|set_text', () => ({ ...itemRef(), text: 'Renamed' })],
    ['plugin:menu|is_enabled', () => itemRef()],
    ['plugin:menu|set_enabled', () => ({ ...itemRef(), enabled: false })],
    ['plugin:menu|set_accelerator', () => ({ ...itemRef(), accelerator: 'CmdOrCtrl+Shift+K' })],
    ['plugin:menu|is_checked', () => ({ rid: ctx.check, kind: 'Check' })],
    ['plugin:menu|set_checked', () => ({ rid: ctx.check, kind: 'Check', checked: true })],
    ['plugin:menu|set_icon', () => ({ rid: ctx.icon, kind: 'Icon', icon: ctx.image })],
    ['plugin:menu|popup', () => ({ ...menuRef(), at: { type: 'Logical', x: 10, y: 10 } })],
    ['plugin:menu|set_as_app_menu', () => menuRef()],
    ['plugin:menu|set_as_window_menu', () => menuRef()],
    ['plugin:menu|set_as_help_menu_for_nsapp', () => menuRef()],
    ['plugin:menu|set_as_windows_menu_for_nsapp', () => menuRef()],

    ['plugin:opener|open_url', () => ({ url: 'https://example.com/all' })],

    ['plugin:path|resolve_directory', () => ({ directory: 14 })],
    ['plugin:path|resolve', () => ({ paths: ['/a', 'b', '../c'] })],
    ['plugin:path|normalize', () => ({ path: '/a//b/../c/' })],
    ['plugin:path|join', () => ({ paths: ['a', 'b'] })],
    ['plugin:path|dirname', () => ({ path: '/a/b.txt' })],
    ['plugin:path|extname', () => ({ path: '/a/b.txt' })],
    ['plugin:path|basename', () => ({ path: '/a/b.txt', ext: '.txt' })],
    ['plugin:path|is_absolute', () => ({ path: 'a' })],

    ['plugin:tray|new', () => ({ options: { id: 'all-tray', tooltip: 'All', menu: [ctx.menu, 'Menu'] } }), (v) => { ctx.tray = v[0]; }],
    ['plugin:tray|get_by_id', () => ({ id: 'all-tray' })],
    ['plugin:tray|set_icon', () => ({ rid: ctx.tray, icon: ctx.image })],
    ['plugin:tray|set_icon_as_template', () => ({ rid: ctx.tray, asTemplate: true })],
    ['plugin:tray|set_icon_with_as_template', () => ({ rid: ctx.tray, icon: ctx.decoded, asTemplate: false })],
    ['plugin:tray|set_menu', () => ({ rid: ctx.tray, menu: [ctx.defaultMenu, 'Menu'] })],
    ['plugin:tray|set_show_menu_on_left_click', () => ({ rid: ctx.tray, onLeft: false })],
    ['plugin:tray|set_temp_dir_path', () => ({ rid: ctx.tray, path: '/tmp' })],
    ['plugin:tray|set_title', () => ({ rid: ctx.tray, title: 'All' })],
    ['plugin:tray|set_tooltip', () => ({ rid: ctx.tray, tooltip: 'Still all' })],
    ['plugin:tray|set_visible', () => ({ rid: ctx.tray, visible: false })],
    ['plugin:tray|remove_by_id', () => ({ id: 'all-tray' })],

    ['plugin:resources|close', () => ({ rid: ctx.fromPath })],

    ['plugin:updater|check', () => ({})],
    ['plugin:updater|download', () => ({ rid: 1 })],
    ['plugin:updater|install', () => ({ rid: 1 })],
    ['plugin:updater|download_and_install', () => ({ rid: 1 })],

    ['plugin:webview|create_webview_window', () => ({ options: { label: 'meeting-all', url: location.origin + '/index.html?child' } })],
    ['plugin:webview|get_all_webviews', () => ({})],
    ['plugin:webview|webview_position', () => ({})],
    ['plugin:webview|webview_size', () => ({})],
    ['plugin:webview|internal_toggle_devtools', () => ({})],
    ['plugin:webview|webview_close', () => ({ label: 'meeting-all' })],

    ['plugin:window|activity_name', () => ({})],
    ['plugin:window|available_monitors', () => ({})],
    ['plugin:window|current_monitor', () => ({})],
    ['plugin:window|cursor_position', () => ({})],
    ['plugin:window|get_all_windows', () => ({})],
    ['plugin:window|hide', () => ({})],
    ['plugin:window|show', () => ({})],
    ['plugin:window|set_focus', () => ({})],
    ['plugin:window|inner_position', () => ({})],
    ['plugin:window|inner_size', () => ({})],
    ['plugin:window|internal_toggle_maximize', () => ({})],
    ['plugin:window|is_always_on_top', () => ({})],
    ['plugin:window|is_closable', () => ({})],
    ['plugin:window|is_decorated', () => ({})],
    ['plugin:window|is_enabled', () => ({})],
    ['plugin:window|is_focused', () => ({})],
    ['plugin:window|is_fullscreen', () => ({})],
    ['plugin:window|is_maximizable', () => ({})],
    ['plugin:window|is_maximized', () => ({})],
    ['plugin:window|is_minimizable', () => ({})],
    ['plugin:window|is_minimized', () => ({})],
    ['plugin:window|is_resizable', () => ({})],
    ['plugin:window|is_visible', () => ({})],
    ['plugin:window|monitor_from_point', () => ({ x: 10, y: 10 })],
    ['plugin:window|outer_position', () => ({})],
    ['plugin:window|outer_size', () => ({})],
    ['plugin:window|primary_monitor', () => ({})],
    ['plugin:window|scale_factor', () => ({})],
    ['plugin:window|scene_identifier', () => ({})],
    ['plugin:window|theme', () => ({})],
    ['plugin:window|title', () => ({})],
  ];
  for (const [cmd, args, keep] of cases) {
    let answer;
    try {
      const value = await api.core.invoke(cmd, await args());
      if (keep) keep(value);
      answer = { cmd, ok: true, value: cmd === 'plugin:image|rgba' ? Array.from(value) : value };
    } catch (error) {
      answer = { cmd, ok: false, value: errorText(error) };
    }
    await report(answer);
  }
  await report({ name: 'done' });
  await signal('go-restart');
  try {
    await api.core.invoke('plugin:process|restart', {});
  } catch (error) {
    await report({ name: 'failed', error: 'restart: ' + errorText(error) });
  }
})().catch((error) => report({ name: 'failed', error: String(error) }));

// A menu made by the main page becomes another window's menu bar: its Close Window closes that
// window, not the main one, and the other window's view is reported below the bar.
(async () => {
  const { core: { invoke }, menu: { Menu, PredefinedMenuItem } } = window.__KOVALA__;
  if (location.search === '?child') {
    await report({ name: 'child-ready' });
    return;
  }
  await invoke('plugin:webview|create_webview_window', {
    options: { label: 'meeting-bar', title: 'Bar window', url: location.origin + '/index.html?child', x: 500, y: 100, width: 600, height: 400 },
  });
  await signal('go-bar');
  const close = await PredefinedMenuItem.new({ item: 'CloseWindow' });
  const menu = await Menu.new({ items: [close, { id: 'other', text: 'Other' }] });
  await menu.setAsWindowMenu('meeting-bar');
  const ask = (command) => invoke('plugin:' + command, { label: 'meeting-bar' });
  await report({
    name: 'bar-set',
    view: { ...(await ask('webview|webview_position')), ...(await ask('webview|webview_size')) },
    inner: { ...(await ask('window|inner_position')), ...(await ask('window|inner_size')) },
  });
  for (;;) {
    const labels = await invoke('plugin:window|get_all_windows', {});
    if (!labels.includes('meeting-bar')) {
      await report({ name: 'closed', labels, name_after: await invoke('plugin:app|name', {}) });
      break;
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  await report({ name: 'done' });
})().catch((error) => report({ name: 'failed', error: String(error) }));

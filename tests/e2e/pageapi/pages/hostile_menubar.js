// A menu made by the main page becomes another window's menu bar: its own item's click reaches
// the main page only, though the other window's page has an item with the same id; its Close
// Window closes that window, not the main one, and the other window's view is reported below
// the bar. Then a menu the main page pops up in a third window closes that one.
(async () => {
  const { core: { invoke }, menu: { Menu, MenuItem, PredefinedMenuItem } } = window.__KOVALA__;
  if (location.search === '?child-with-item') {
    const heard = [];
    await MenuItem.new({ id: 'other', text: 'Child other', action: (id) => heard.push(id) });
    await report({ name: 'child-ready' });
    await signal('go-child-heard');
    // The answer comes down the same channel as any menu event sent here before it.
    await invoke('plugin:app|name', {});
    await report({ name: 'child-heard', heard });
    return;
  }
  if (location.search === '?child') {
    await report({ name: 'child-ready' });
    return;
  }
  await invoke('plugin:webview|create_webview_window', {
    options: { label: 'meeting-bar', title: 'Bar window', url: location.origin + '/index.html?child-with-item', x: 500, y: 100, width: 600, height: 400 },
  });
  await signal('go-bar');
  const other = await MenuItem.new({
    id: 'other', text: 'Other item', action: (id) => report({ name: 'main-heard', id }),
  });
  await (await Menu.new({ items: [other] })).setAsWindowMenu('meeting-bar');
  await report({ name: 'other-bar' });
  await signal('go-close-bar');
  const close = await PredefinedMenuItem.new({ item: 'CloseWindow' });
  const menu = await Menu.new({ items: [close, other] });
  await menu.setAsWindowMenu('meeting-bar');
  const ask = (command) => invoke('plugin:' + command, { label: 'meeting-bar' });
  await report({
    name: 'bar-set',
    view: { ...(await ask('webview|webview_position')), ...(await ask('webview|webview_size')) },
    inner: { ...(await ask('window|inner_position')), ...(await ask('window|inner_size')) },
  });
  const closed = async (label) => {
    for (;;) {
      const labels = await invoke('plugin:window|get_all_windows', {});
      if (!labels.includes(label)) return labels;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  };
  await report({ name: 'closed', labels: await closed('meeting-bar'), name_after: await invoke('plugin:app|name', {}) });
  // The same for a menu the main page pops up in another window.
  await invoke('plugin:webview|create_webview_window', {
    options: { label: 'meeting-pop', title: 'Popup window', url: location.origin + '/index.html?child', x: 500, y: 100, width: 600, height: 400 },
  });
  await signal('go-popup');
  const popup = await Menu.new({ items: [await PredefinedMenuItem.new({ item: 'CloseWindow' })] });
  await popup.popup({ type: 'Logical', x: 40, y: 40 }, 'meeting-pop');
  await report({ name: 'popped' });
  await report({ name: 'popup-closed', labels: await closed('meeting-pop'), name_after: await invoke('plugin:app|name', {}) });
  await report({ name: 'done' });
})().catch((error) => report({ name: 'failed', error: String(error) }));

// A tray icon made by the page, with a tooltip and a menu; removed when the test says so.
(async () => {
  const { menu: { Menu }, tray: { TrayIcon } } = window.__KOVALA__;
  const menu = await Menu.new({
    items: [
      { id: 'alpha', text: 'Alpha', action: (id) => report({ name: 'clicked', id }) },
      { id: 'beta', text: 'Beta', enabled: false },
    ],
  });
  const icon = await TrayIcon.new({ id: 'page-tray', tooltip: 'Page tray', menu });
  await report({ name: 'made', id: icon.id, found: (await TrayIcon.getById('page-tray')).rid === icon.rid });
  await signal('go-tooltip');
  await icon.setTooltip('Changed tray');
  await report({ name: 'changed' });
  await signal('go-remove');
  await TrayIcon.removeById('page-tray');
  await report({ name: 'removed', after: await TrayIcon.getById('page-tray') });
  await report({ name: 'done' });
})().catch((error) => report({ name: 'failed', error: String(error) }));

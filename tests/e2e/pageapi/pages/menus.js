// A menu built by the page pops up in its window; the test clicks an item through X.
(async () => {
  const { menu: { Menu, MenuItem, CheckMenuItem }, dpi: { LogicalPosition } } = window.__KOVALA__;
  const clicked = (id) => report({ name: 'clicked', id });
  const second = await CheckMenuItem.new({ id: 'second', text: 'Second', action: clicked });
  const menu = await Menu.new({
    items: [
      { id: 'first', text: 'First', action: clicked },
      second,
      await MenuItem.new({ id: 'third', text: 'Third', action: clicked }),
    ],
  });
  const items = await menu.items();
  await report({ name: 'built', ids: items.map((item) => item.id), kinds: items.map((item) => item.kind) });
  await signal('go-popup');
  await menu.popup(new LogicalPosition(40, 40));
  await report({ name: 'popped' });
  await signal('go-check');
  await report({ name: 'checked', checked: await second.isChecked() });
  await report({ name: 'done' });
})().catch((error) => report({ name: 'failed', error: String(error) }));

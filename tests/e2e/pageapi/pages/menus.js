// A menu built by the page pops up in its window; the test clicks an item through X.
(async () => {
  const { menu: { Menu, Submenu, MenuItem, CheckMenuItem }, dpi: { LogicalPosition } } = window.__KOVALA__;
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
  // What the page may not ask for.
  const outcome = async (promise) => promise.then((value) => ({ value }), (error) => ({ error: errorText(error) }));
  const sub = await Submenu.new({ text: 'Sub' });
  await menu.append(sub);
  await report({
    name: 'refused',
    accelerator: await outcome(second.setAccelerator('Ctrl+NoSuchKey')),
    goodAccelerator: await outcome(second.setAccelerator('CmdOrCtrl+Shift+K')),
    cycle: await outcome(sub.append(sub)),
    menuAsItem: await outcome(sub.append(menu)),
    removeAt: await outcome(menu.removeAt(99)),
    insert: await outcome(menu.insert([{ text: 'Late' }], 7)),
    wrongKind: await outcome(window.__KOVALA__.core.invoke('plugin:menu|text', { rid: menu.rid, kind: 'Check' })),
  });
  await menu.remove(sub);
  await signal('go-popup');
  await menu.popup(new LogicalPosition(40, 40));
  await report({ name: 'popped' });
  await signal('go-check');
  await report({ name: 'checked', checked: await second.isChecked() });
  // The same menu as the window's menu bar; an item added later shows there too.
  await menu.setAsWindowMenu();
  await menu.append({ id: 'fourth', text: 'Fourth', action: clicked });
  await report({ name: 'bar' });
  await report({ name: 'done' });
})().catch((error) => report({ name: 'failed', error: String(error) }));

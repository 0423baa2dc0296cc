// A ladder of shared submenus: twenty levels of four, each meant to hold the four below. The
// leaf item's accelerator is then pressed with the ladder in the window's menu bar, and again
// once it is out of every bar (the key then reaches the page).
(async () => {
  const { core: { invoke }, menu: { Menu, Submenu, MenuItem } } = window.__KOVALA__;
  const leaf = await MenuItem.new({
    id: 'leaf', text: 'Leaf', accelerator: 'CmdOrCtrl+K', action: (id) => report({ name: 'clicked', id }),
  });
  const levels = [];
  let below = [leaf];
  for (let level = 1; level <= 20; ++level) {
    const made = [];
    const refused = [];
    for (let w = 0; w < 4; ++w) {
      try {
        made.push(await Submenu.new({ text: `Level ${level}.${w}`, items: below }));
      } catch (error) {
        refused.push(errorText(error));
      }
    }
    levels.push({ made: made.length, refused });
    below = made;
  }
  const ladder = await Menu.new({ items: below });
  await ladder.setAsWindowMenu();
  const found = await ladder.get('leaf');
  document.addEventListener('keydown', (event) => {
    if (event.ctrlKey && event.key.toLowerCase() === 'k') report({ name: 'key' });
  });
  await report({ name: 'built', levels, found: found && found.id });
  await signal('go-unbar');
  await (await Menu.new({ items: [{ id: 'plain', text: 'Plain' }] })).setAsWindowMenu();
  await report({ name: 'unbarred' });
  await signal('go-ping');
  await report({ name: 'answered', name_after: await invoke('plugin:app|name', {}) });
})().catch((error) => report({ name: 'failed', error: String(error) }));

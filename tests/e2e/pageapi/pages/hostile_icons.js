// One large image as the icon of many menu items: icons are made at icon size, so the copies
// do not grow the app by the image's size each.
(async () => {
  const { core: { invoke }, image: { Image }, menu: { Menu, IconMenuItem } } = window.__KOVALA__;
  const bytes = new Uint8Array(await (await fetch('/large.png')).arrayBuffer());
  const image = await Image.fromBytes(bytes);
  await report({ name: 'decoded', size: await image.size() });
  await signal('go-icons');
  const items = [];
  for (let i = 0; i < 20; i += 1) items.push(await IconMenuItem.new({ id: 'icon-' + i, text: 'Icon ' + i, icon: image }));
  const menu = await Menu.new({ items });
  await report({ name: 'icons', count: (await menu.items()).length, name_after: await invoke('plugin:app|name', {}) });
  await report({ name: 'done' });
})().catch((error) => report({ name: 'failed', error: String(error) }));

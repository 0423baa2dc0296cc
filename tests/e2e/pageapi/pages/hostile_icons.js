// Large images as icons: icons are made at icon size, so neither many icons of one stored image
// nor one encoded image given as an icon grow the app by the image's full size.
(async () => {
  const { core: { invoke }, image: { Image }, menu: { Menu, IconMenuItem }, tray: { TrayIcon } } = window.__KOVALA__;
  const bytes = new Uint8Array(await (await fetch('/large.png')).arrayBuffer());
  const image = await Image.fromBytes(bytes);
  await report({ name: 'decoded', size: await image.size() });
  await signal('go-icons');
  const items = [];
  for (let i = 0; i < 20; i += 1) items.push(await IconMenuItem.new({ id: 'icon-' + i, text: 'Icon ' + i, icon: image }));
  const menu = await Menu.new({ items });
  await report({ name: 'icons', count: (await menu.items()).length, name_after: await invoke('plugin:app|name', {}) });

  const paths = JSON.parse(await signal('go-encoded'));
  const huge = new Uint8Array(await (await fetch('/huge.png')).arrayBuffer());
  const tray = await TrayIcon.new({ id: 'huge-icons' });
  const item = await IconMenuItem.new({ id: 'huge-item', text: 'Huge' });
  const answers = [];
  const timed = async (what, call) => {
    const start = performance.now();
    const answer = await call().then(() => ({}), (error) => ({ error: errorText(error) }));
    answers.push({ what, ms: performance.now() - start, ...answer });
  };
  await timed('tray, path', () => tray.setIcon(paths.huge));
  await timed('tray, bytes', () => tray.setIcon(huge));
  await timed('menu item, path', () => IconMenuItem.new({ id: 'huge-path', text: 'Huge', icon: paths.huge }));
  await timed('menu item, bytes', () => item.setIcon(huge));
  await timed('tray, interlaced', () => tray.setIcon(paths.interlaced));
  await report({ name: 'encoded', answers, name_after: await invoke('plugin:app|name', {}) });
  await report({ name: 'done' });
})().catch((error) => report({ name: 'failed', error: String(error) }));

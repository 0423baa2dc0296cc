// What a document makes goes with it. Each load of the main page makes a tray icon with the same
// id, a menu and a 64 MiB image (four of them fill the image budget), and reloads; the last
// load looks for what the first one made. A window the page opens makes a tray icon too, and
// once that window is closed its id is free again.
(async () => {
  const { core: { invoke }, image: { Image }, menu: { Menu }, tray: { TrayIcon } } = window.__KOVALA__;
  const outcome = async (promise) => promise.then((value) => ({ value }), (error) => ({ error: errorText(error) }));
  if (location.search === '?child') {
    await TrayIcon.new({ id: 'child-tray', tooltip: 'Child tray' });
    await report({ name: 'child-made' });
    return;
  }
  const load = Number(sessionStorage.getItem('load') || '0') + 1;
  sessionStorage.setItem('load', String(load));
  const tray = await outcome(TrayIcon.new({ id: 'status', tooltip: 'Status ' + load }));
  const menu = await Menu.new({ items: [{ id: 'm' + load, text: 'Load ' + load }] });
  const image = await outcome(Image.new(new Uint8Array(4), 1, 1));
  const large = await outcome(invoke('plugin:image|from_bytes', { bytes: Array.from(new Uint8Array(await (await fetch('/large.png')).arrayBuffer())) }));
  if (load === 1) sessionStorage.setItem('first', JSON.stringify({ menu: menu.rid, image: image.value.rid }));
  await report({ name: 'load', load, tray: tray.error || tray.value.id, large: large.error || 'made' });
  if (load < 6) {
    await signal('go-reload-' + load);
    location.reload();
    return;
  }
  const first = JSON.parse(sessionStorage.getItem('first'));
  await report({
    name: 'first-gone',
    menu: await outcome(invoke('plugin:menu|text', { rid: first.menu, kind: 'Menu' })),
    image: await outcome(invoke('plugin:image|size', { rid: first.image })),
  });
  await invoke('plugin:webview|create_webview_window', { options: { label: 'meeting-child', url: location.origin + '/index.html?child' } });
  await signal('go-close-child');
  await invoke('plugin:webview|webview_close', { label: 'meeting-child' });
  // The window closes once its close event has run; then its icon's id is free.
  let again;
  for (;;) {
    const labels = await invoke('plugin:window|get_all_windows', {});
    if (!labels.includes('meeting-child')) {
      again = await outcome(TrayIcon.new({ id: 'child-tray', tooltip: 'Main tray' }));
      if (!again.error) break;
      await report({ name: 'child-tray-held', error: again.error });
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  await report({ name: 'child-gone', again: again.value.id, name_after: await invoke('plugin:app|name', {}) });
  await report({ name: 'done' });
})().catch((error) => report({ name: 'failed', error: String(error) }));

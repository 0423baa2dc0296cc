// Event names and window labels are bounded: a long one is refused at once and keeps nothing.
(async () => {
  if (location.search === '?child') return;
  const { core: { invoke } } = window.__KOVALA__;
  const outcome = async (promise) => promise.then((value) => ({ value }), (error) => ({ error: errorText(error) }));
  const child = location.origin + '/index.html?child';
  const makeWindow = (label) => outcome(invoke('plugin:webview|create_webview_window', { options: { label, url: child } }));
  const longestLabel = 'meeting-' + 'm'.repeat(248);
  const out = {
    name: 'bounds',
    longest: await outcome(invoke('plugin:event|listen', { event: 'e'.repeat(256) })),
    tooLong: await outcome(invoke('plugin:event|listen', { event: 'e'.repeat(257) })),
    emitTooLong: await outcome(invoke('plugin:event|emit', { event: 'e'.repeat(257), payload: 1 })),
    longestLabel: await makeWindow(longestLabel),
    labelTooLong: await makeWindow(longestLabel + 'm'),
  };
  out.closed = await outcome(invoke('plugin:webview|webview_close', { label: longestLabel }));
  await report(out);
  // Each answer is reported as it comes, so the test waits for each in turn.
  const count = Number(await signal('go-huge'));
  const huge = 'h'.repeat(8 * 1024 * 1024);
  for (let i = 0; i < count; i += 1) {
    await report({ name: 'huge-answer', index: i, ...(await outcome(invoke('plugin:event|listen', { event: huge + i }))) });
  }
  await report({ name: 'huge', name_after: await invoke('plugin:app|name', {}) });
  await report({ name: 'done' });
})().catch((error) => report({ name: 'failed', error: String(error) }));

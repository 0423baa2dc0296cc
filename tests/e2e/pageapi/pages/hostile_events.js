// Event names are bounded: a long one is refused at once and keeps nothing.
(async () => {
  const { core: { invoke } } = window.__KOVALA__;
  const outcome = async (promise) => promise.then((value) => ({ value }), (error) => ({ error: errorText(error) }));
  const out = {
    name: 'bounds',
    longest: await outcome(invoke('plugin:event|listen', { event: 'e'.repeat(256) })),
    tooLong: await outcome(invoke('plugin:event|listen', { event: 'e'.repeat(257) })),
    emitTooLong: await outcome(invoke('plugin:event|emit', { event: 'e'.repeat(257), payload: 1 })),
  };
  await report(out);
  await signal('go-huge');
  const huge = 'h'.repeat(8 * 1024 * 1024);
  const texts = new Set();
  for (let i = 0; i < 60; i += 1) texts.add((await outcome(invoke('plugin:event|listen', { event: huge + i }))).error);
  await report({ name: 'huge', texts: Array.from(texts), name_after: await invoke('plugin:app|name', {}) });
  await report({ name: 'done' });
})().catch((error) => report({ name: 'failed', error: String(error) }));

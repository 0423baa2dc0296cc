// Image.fromPath on files that are not regular files (descriptors of the app, a FIFO, a device)
// and on one over the size limit: each answers with a clear text and the window goes on.
(async () => {
  const { core: { invoke }, image: { Image } } = window.__KOVALA__;
  const files = await (await fetch('/files.json')).json();
  const outcome = async (promise) => promise.then((value) => ({ value: 'an image' }), (error) => ({ error: errorText(error) }));
  const out = { name: 'files', fds: {} };
  for (const fd of [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]) out.fds[fd] = await outcome(Image.fromPath('/proc/self/fd/' + fd));
  out.fifo = await outcome(Image.fromPath(files.fifo));
  out.device = await outcome(Image.fromPath('/dev/zero'));
  out.large = await outcome(Image.fromPath(files.large));
  out.folder = await outcome(Image.fromPath('/tmp'));
  out.png = await outcome(Image.fromPath(files.png));
  out.name_after = await invoke('plugin:app|name', {});
  await report(out);
  await report({ name: 'done' });
})().catch((error) => report({ name: 'failed', error: String(error) }));

// Images from PNG bytes and from pixels; sizes a page may not ask for are refused.
(async () => {
  const { image: { Image } } = window.__KOVALA__;
  const outcome = async (promise) => promise.then((value) => ({ value }), (error) => ({ error: errorText(error) }));
  const bytes = new Uint8Array(await (await fetch('/tiny.png')).arrayBuffer());
  const decoded = await Image.fromBytes(bytes);
  const made = await Image.new(new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8]), 2, 1);
  const out = {
    name: 'images',
    size: await decoded.size(),
    rgba: Array.from(await decoded.rgba()),
    madeSize: await made.size(),
    madeRgba: Array.from(await made.rgba()),
    huge: await outcome(Image.new(new Uint8Array(4), 100000, 100000)),
    hugePng: await outcome(Image.fromBytes(new Uint8Array(await (await fetch('/huge.png')).arrayBuffer()))),
    shortPixels: await outcome(Image.new(new Uint8Array(7), 2, 1)),
    notAnImage: await outcome(Image.fromBytes(new Uint8Array([1, 2, 3]))),
    noFile: await outcome(Image.fromPath('/no/such/image.png')),
  };
  await decoded.close();
  out.afterClose = await outcome(decoded.size());
  await report(out);
  await report({ name: 'done' });
})().catch((error) => report({ name: 'failed', error: String(error) }));

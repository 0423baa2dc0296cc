// Every base folder and the path helpers, through the page's path namespace.
(async () => {
  const { path } = window.__KOVALA__;
  const dirs = {};
  for (const name of Object.keys(path.BaseDirectory)) {
    const fn = name[0].toLowerCase() + name.slice(1) + 'Dir';
    try { dirs[name] = await path[fn](); } catch (error) { dirs[name] = { error: errorText(error) }; }
  }
  const outcome = async (promise) => promise.then((value) => ({ value }), (error) => ({ error: errorText(error) }));
  await report({
    name: 'paths',
    dirs,
    inConfig: await path.resolveDirectory(path.BaseDirectory.AppConfig, 'sub/../settings.json'),
    escape: await outcome(path.resolveDirectory(path.BaseDirectory.AppConfig, '/etc/passwd')),
    badDirectory: await outcome(path.resolveDirectory(99)),
    join: await path.join('a', '', 'b/', '../c'),
    resolve: await path.resolve('/x', 'y', '..', 'z'),
    normalize: await path.normalize('/a//./b/../c/'),
    dirname: await path.dirname('/a/b/c.txt'),
    basename: await path.basename('/a/b/c.txt', '.txt'),
    extname: await path.extname('archive.tar.gz'),
    isAbsolute: [await path.isAbsolute('/a'), await path.isAbsolute('a')],
    nul: await outcome(path.normalize('a\u0000b')),
    tooMany: await outcome(path.join(...new Array(300).fill('a'))),
  });
  await report({ name: 'done' });
})().catch((error) => report({ name: 'failed', error: String(error) }));

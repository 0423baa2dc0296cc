// The link opener's namespace on the framework's global object.
(() => {
  const api = window.__KOVALA__;
  if (!api || api.opener) return;
  const invoke = api.core.invoke;
  Object.defineProperty(api, 'opener', {
    enumerable: true,
    value: Object.freeze({
      openUrl: (url, openWith) => invoke('plugin:opener|open_url', { url, with: openWith }),
      openPath: (path, openWith) => invoke('plugin:opener|open_path', { path, with: openWith }),
      revealItemInDir: (paths) =>
        invoke('plugin:opener|reveal_item_in_dir', { paths: Array.isArray(paths) ? paths : [paths] }),
    }),
  });
})();

// The process-control namespace on the framework's global object.
(() => {
  const api = window.__KOVALA__;
  if (!api || api.process) return;
  const invoke = api.core.invoke;
  Object.defineProperty(api, 'process', {
    enumerable: true,
    value: Object.freeze({
      exit: (code = 0) => invoke('plugin:process|exit', { code }),
      relaunch: () => invoke('plugin:process|restart', {}),
    }),
  });
})();

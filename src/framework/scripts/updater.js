// The updater's namespace on the framework's global object: check() answers null or an Update.
(() => {
  const api = window.__KOVALA__;
  if (!api || api.updater) return;
  const invoke = api.core.invoke;

  // Runs one step while the download progress of update `rid` goes to onEvent.
  const withProgress = async (rid, onEvent, step) => {
    const unlisten = typeof onEvent === 'function'
      ? await api.event.listen('updater-download-' + rid, (message) => onEvent(message.payload))
      : null;
    try {
      return await step();
    } finally {
      if (unlisten) unlisten();
    }
  };

  class Update {
    #rid;
    #downloaded = false;
    constructor(info) {
      this.#rid = info.rid;
      this.available = true;
      this.currentVersion = info.currentVersion;
      this.version = info.version;
      this.date = info.date;
      this.body = info.body;
      this.rawJson = info.rawJson;
    }
    async download(onEvent) {
      await withProgress(this.#rid, onEvent,
        () => invoke('plugin:updater|download', { rid: this.#rid }));
      this.#downloaded = true;
    }
    async install() {
      if (!this.#downloaded) throw 'Update.install called before Update.download';
      await invoke('plugin:updater|install', { rid: this.#rid });
    }
    async downloadAndInstall(onEvent) {
      await withProgress(this.#rid, onEvent,
        () => invoke('plugin:updater|download_and_install', { rid: this.#rid }));
    }
    async close() {
      await invoke('plugin:resources|close', { rid: this.#rid });
    }
  }

  Object.defineProperty(api, 'updater', {
    enumerable: true,
    value: Object.freeze({
      check: async () => {
        const info = await invoke('plugin:updater|check', {});
        return info ? new Update(info) : null;
      },
    }),
  });
})();

// The updater's namespace on the framework's global object: check() answers null or an Update.
(() => {
  const api = window.__KOVALA__;
  if (!api || api.updater) return;
  const invoke = api.core.invoke;
  // The native side ends every download call's events with this one, sent just before the
  // answer. An answer that overtakes it waits for it, so the page sees every progress event
  // before the promise settles; a call refused before it reached the updater sends none,
  // hence the bound.
  const ENDED = 'DownloadEnded';
  const ENDED_WAIT_MS = 3000;

  // Runs one step while the download progress of update `rid` goes to onEvent.
  const withProgress = async (rid, onEvent, step) => {
    if (typeof onEvent !== 'function') return step();
    let ended;
    const endSeen = new Promise((resolve) => { ended = resolve; });
    const unlisten = await api.event.listen('updater-download-' + rid, (message) => {
      const payload = message.payload;
      if (payload && payload.event === ENDED) ended();
      else onEvent(payload);
    });
    let outcome;
    try {
      outcome = { ok: true, value: await step() };
    } catch (error) {
      outcome = { ok: false, error };
    }
    let timer;
    await Promise.race([endSeen, new Promise((resolve) => { timer = setTimeout(resolve, ENDED_WAIT_MS); })]);
    clearTimeout(timer);
    unlisten();
    if (!outcome.ok) throw outcome.error;
    return outcome.value;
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

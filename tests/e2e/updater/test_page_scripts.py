"""The process and updater page scripts in a real Chromium, against a recording stand-in for
the framework's global object. Chromium runs without network access."""

import os
import pathlib
import unittest

import kovala_harness as h

SCRIPTS = pathlib.Path(os.environ.get("KOVALA_SOURCE_DIR", "../../..")) / "src/framework/scripts"

# Records every call; answers from `answers` by command. A download call answers at once (or
# refuses, when `refuseDownload` is set) and delivers its progress events only afterwards, ended
# by the marker the native side sends last: the answer overtakes the events. With
# `refuseUnseen` every call is refused as if it never reached the updater, with no marker.
STAND_IN = r"""
window.calls = [];
window.listeners = new Map();
window.unlistened = [];
window.answers = {};
window.refuseDownload = false;
window.refuseUnseen = false;
window.__KOVALA__ = {
  core: { invoke: (cmd, args) => {
    calls.push([cmd, args]);
    if (refuseUnseen) return Promise.reject('not allowed');  // refused before the updater
    if (cmd.startsWith('plugin:updater|download')) {
      const name = 'updater-download-' + args.rid;
      setTimeout(() => {
        const handler = listeners.get(name);
        if (!handler) return;
        for (const payload of [{ event: 'Started', data: { contentLength: 10 } },
                               { event: 'Progress', data: { chunkLength: 10 } },
                               { event: 'DownloadEnded' }]) {
          handler({ event: name, id: 1, payload });
        }
      }, 0);
      if (refuseDownload) return Promise.reject('the response is larger than 10 bytes');
    }
    return cmd in answers ? Promise.resolve(answers[cmd]) : Promise.resolve(null);
  } },
  event: { listen: async (name, handler) => {
    listeners.set(name, handler);
    return () => { unlistened.push(name); listeners.delete(name); };
  } },
};
"""

SCENARIO = r"""
(async () => {
  const out = {};
  const api = window.__KOVALA__;
  out.namespaces = Object.keys(api).sort();
  api.process = 'replaced';
  out.processReadOnly = typeof api.process === 'object' && Object.isFrozen(api.process);
  await api.process.exit();
  await api.process.exit(3);
  await api.process.relaunch();

  out.none = await api.updater.check();
  answers['plugin:updater|check'] = { rid: 7, currentVersion: '0.2.12', version: '0.3.0',
    date: '2026-12-01T10:00:00Z', body: 'Notes', rawJson: { version: '0.3.0' } };
  const update = await api.updater.check();
  out.fields = [update.available, update.currentVersion, update.version, update.date, update.body,
                update.rawJson.version];
  try { await update.install(); out.early = 'resolved'; } catch (e) { out.early = e; }
  out.callsBeforeDownload = calls.length;
  refuseDownload = true;
  const refusedEvents = [];
  try { await update.download((e) => refusedEvents.push(e)); } catch (e) { out.refusal = e; }
  out.refusedEvents = refusedEvents;
  refuseDownload = false;
  refuseUnseen = true;  // no end marker ever comes: the refusal still arrives
  try { await update.download(() => {}); } catch (e) { out.unseen = e; }
  refuseUnseen = false;
  const events = [];
  await update.download((e) => events.push(e));
  out.events = events;
  await update.install();
  await update.downloadAndInstall();
  await update.close();
  out.calls = calls;
  out.unlistened = unlistened;
  document.getElementById('out').textContent = JSON.stringify(out);
})().catch((e) => { document.getElementById('out').textContent = 'failed: ' + e; });
"""


def page(with_global):
    parts = ['<!doctype html><meta charset="utf-8"><pre id="out">pending</pre>']
    if with_global:
        parts.append("<script>%s</script>" % STAND_IN)
    for name in ("process.js", "updater.js", "process.js"):  # a second load changes nothing
        parts.append("<script>%s</script>" % (SCRIPTS / name).read_text())
    parts.append("<script>%s</script>" % (SCENARIO if with_global else
        "document.getElementById('out').textContent = JSON.stringify("
        "{ global: typeof window.__KOVALA__ })"))
    return "".join(parts)


def run_in_chromium(html):
    return h.run_page_in_chromium(html, virtual_time_ms=5000)


class PageScripts(unittest.TestCase):
    def test_without_the_global_object_nothing_is_added(self):
        self.assertEqual(run_in_chromium(page(False)), {"global": "undefined"})

    def test_process_and_updater_calls(self):
        out = run_in_chromium(page(True))
        self.assertEqual(out["namespaces"], ["core", "event", "process", "updater"])
        self.assertTrue(out["processReadOnly"])
        self.assertIsNone(out["none"])
        self.assertEqual(out["fields"],
                         [True, "0.2.12", "0.3.0", "2026-12-01T10:00:00Z", "Notes", "0.3.0"])
        self.assertEqual(out["early"], "Update.install called before Update.download")
        self.assertEqual(out["callsBeforeDownload"], 5)  # the early install asked nothing
        # Every progress event reaches the page before the answer settles, a refusal included;
        # the end marker itself is not passed on.
        progress = [{"event": "Started", "data": {"contentLength": 10}},
                    {"event": "Progress", "data": {"chunkLength": 10}}]
        self.assertEqual(out["refusal"], "the response is larger than 10 bytes")
        self.assertEqual(out["refusedEvents"], progress)
        self.assertEqual(out["events"], progress)
        self.assertEqual(out["unseen"], "not allowed")
        self.assertEqual(out["calls"], [
            ["plugin:process|exit", {"code": 0}],
            ["plugin:process|exit", {"code": 3}],
            ["plugin:process|restart", {}],
            ["plugin:updater|check", {}],
            ["plugin:updater|check", {}],
            ["plugin:updater|download", {"rid": 7}],
            ["plugin:updater|download", {"rid": 7}],
            ["plugin:updater|download", {"rid": 7}],
            ["plugin:updater|install", {"rid": 7}],
            ["plugin:updater|download_and_install", {"rid": 7}],
            ["plugin:resources|close", {"rid": 7}],
        ])
        self.assertEqual(out["unlistened"], ["updater-download-7"] * 3)


if __name__ == "__main__":
    unittest.main()

"""The page script's test doubles in a plain Chromium page with no app: a page stands in a fake
bridge and fake windows for its own tests, and the namespaces call through the fake."""
import os
import pathlib
import unittest

import kovala_harness as h

SCRIPTS = pathlib.Path(os.environ.get("KOVALA_SOURCE_DIR", "../../..")) / "src/framework/scripts"

SCENARIO = r"""
(async () => {
  const api = window.__KOVALA__;
  const out = { namespaces: Object.keys(api).sort() };
  const calls = [];
  api.mocks.mockIPC((cmd, args) => {
    calls.push([cmd, args]);
    if (cmd === 'plugin:path|join') return args.paths.join('/');
    if (cmd === 'plugin:menu|new') return [41, 'mocked-' + args.kind];
    if (cmd === 'plugin:image|size') return { width: 3, height: 4 };
    if (cmd === 'plugin:window|title') return 'title of ' + (args.label || 'caller');
    if (cmd === 'fails') throw 'refused by the fake';
    return null;
  });
  out.join = await api.path.join('a', 'b');
  out.appDataDir = await api.path.appDataDir();
  const item = await api.menu.MenuItem.new({ text: 'Fake', icon: undefined });
  out.item = [item.rid, item.id, item.kind];
  out.size = await new api.image.Image(9).size();
  try { await api.core.invoke('fails'); out.rejected = 'resolved'; } catch (e) { out.rejected = e; }

  api.mocks.mockWindows('main', 'meeting-1');
  const current = api.window.getCurrent();
  out.current = current.label;
  out.currentTitle = await current.title();
  out.handles = (await api.window.getAllHandles()).map((w) => w.label);

  const physical = new api.dpi.LogicalSize(100, 50).toPhysical(1.5);
  out.physical = [physical.type, physical.width, physical.height];
  const logical = new api.dpi.PhysicalPosition(30, 45).toLogical(1.5);
  out.logical = [logical.type, logical.x, logical.y];

  // With mocked events, listening and emitting stay in the page.
  api.mocks.mockIPC(() => 'handler', { shouldMockEvents: true });
  const heard = [];
  const unlisten = await api.event.listen('fake-event', (e) => heard.push(e.payload));
  await api.event.emit('fake-event', { n: 1 });
  await unlisten();
  await api.event.emit('fake-event', { n: 2 });
  out.heard = heard;

  api.mocks.clearMocks();
  out.afterClear = api.window.getCurrent().label === undefined;
  // Without the fake and without an app, a call waits for a bridge that never comes.
  const pending = await Promise.race([api.path.join('x'), new Promise((r) => setTimeout(() => r('waiting'), 200))]);
  out.pendingAfterClear = pending;
  out.calls = calls;
  document.getElementById('out').textContent = JSON.stringify(out);
})().catch((e) => { document.getElementById('out').textContent = JSON.stringify({ failed: String(e) }); });
"""


def run_in_chromium(html):
    return h.run_page_in_chromium(html, virtual_time_ms=10000)


class TestDoubles(unittest.TestCase):
    def test_a_page_fakes_the_bridge_and_windows_without_an_app(self):
        html = ('<!doctype html><meta charset="utf-8"><pre id="out">pending</pre>'
                "<script>%s</script><script>%s</script>"
                % ((SCRIPTS / "core.js").read_text(), SCENARIO))
        out = run_in_chromium(html)
        self.assertNotIn("failed", out)
        self.assertEqual(out["namespaces"], ["app", "core", "dpi", "event", "image", "menu", "mocks",
                                             "path", "tray", "webview", "webviewWindow", "window"])
        self.assertEqual(out["join"], "a/b")
        self.assertEqual(out["item"], [41, "mocked-MenuItem", "MenuItem"])
        self.assertEqual(out["size"], {"width": 3, "height": 4})
        self.assertEqual(out["rejected"], "refused by the fake")
        self.assertEqual(out["current"], "main")
        self.assertEqual(out["currentTitle"], "title of main")
        self.assertEqual(out["handles"], ["main", "meeting-1"])
        self.assertEqual(out["physical"], ["Physical", 150, 75])
        self.assertEqual(out["logical"], ["Logical", 20, 30])
        self.assertEqual(out["heard"], [{"n": 1}])
        self.assertTrue(out["afterClear"])
        self.assertEqual(out["pendingAfterClear"], "waiting")
        self.assertEqual(out["calls"], [
            ["plugin:path|join", {"paths": ["a", "b"]}],
            ["plugin:path|resolve_directory", {"directory": 14}],
            ["plugin:menu|new", {"kind": "MenuItem", "options": {"text": "Fake"}}],
            ["plugin:image|size", {"rid": 9}],
            ["fails", {}],
            ["plugin:window|title", {"label": "main"}],
        ])


if __name__ == "__main__":
    unittest.main()

// A same-window mailto: link, clicked by the test, starts a navigation that never replaces the
// page: the page's listener still hears what it emits afterwards.
(async () => {
  const { event: { listen, emit } } = window.__KOVALA__;
  let heard = 0;
  let waiter = null;
  await listen('nav-ping', () => { heard += 1; if (waiter) waiter(); });
  const ping = () => new Promise((resolve) => { waiter = resolve; emit('nav-ping', {}); });
  await ping();
  await report({ name: 'before', heard });
  // The link covers the window, so a click anywhere in it follows the link.
  const link = document.createElement('a');
  link.href = 'mailto:someone@example.com';
  link.textContent = 'mail';
  link.style.cssText = 'position:fixed;left:0;top:0;width:100%;height:100%;z-index:10';
  document.body.appendChild(link);
  await report({ name: 'link-ready' });
  await signal('go-ping');
  await ping();
  await report({ name: 'after', heard });
  await report({ name: 'done' });
})().catch((error) => report({ name: 'failed', error: String(error) }));

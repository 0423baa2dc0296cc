// A same-window mailto: link clicked by the test, and a form answered with 204, start
// navigations that never replace the page: its listener still hears what it emits afterwards.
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
  // A form posted in the same window to an address that answers 204 No Content: the page stays.
  await signal('go-submit');
  const form = document.createElement('form');
  form.method = 'post';
  form.action = '/report';
  form.innerHTML = '<input type="hidden" name="posted" value="by-the-form">';
  document.body.appendChild(form);
  form.submit();
  await signal('go-ping-again');
  await ping();
  await report({ name: 'after-204', heard });
  await report({ name: 'done' });
})().catch((error) => report({ name: 'failed', error: String(error) }));

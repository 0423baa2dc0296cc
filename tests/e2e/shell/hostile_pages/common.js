// What every page of these tests shares: reporting to the test and waiting for its word.
const report = (body) => fetch('/report', { method: 'POST', body: JSON.stringify(body) });
const mail = async (name) => {
  for (;;) {
    const response = await fetch('/mailbox/' + name);
    if (response.status === 200) return response.json();
  }
};
const attempt = (promise) => promise.then((value) => ({ ok: true, value }), (value) => ({ ok: false, value }));

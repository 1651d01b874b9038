// The notification bus is reached on demand, asynchronously: a desktop without a session bus
// starts as usual, and each notification then fails with a clear answer instead of a hang.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Session } from './harness.mjs';

let s;
before(async () => {
  s = await new Session().start();
});
after(async () => {
  await s?.close();
});

test('without a session bus the program starts and notifications are refused, each time', async (t) => {
  const app = s.launch(
    `const outcome = (p) => p.then((v) => ({ ok: v }), (e) => ({ refused: String(e.message) }));
    const notify = () => outcome(window.__VARNEL__.invoke('notification.notify', { title: 'Varnel', body: 'x' }));
    return { first: await notify(), second: await notify(), version: await window.__VARNEL__.invoke('app.version') };`,
    { DBUS_SESSION_BUS_ADDRESS: `unix:path=${s.file('no-bus')}` },
  );
  t.after(() => app.stop());
  const r = await app.evalResult();
  assert.match(r.first.refused ?? '', /no session bus/);
  assert.match(r.second.refused ?? '', /no session bus/);
  assert.equal(typeof r.version, 'string');
  assert.equal(app.exited, null);
});

// The real program under stress and misuse: reply bursts, oversized saved windows, a second
// launch, restart after an update replaced the file, signals during restart.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { Session, waitFor } from './harness.mjs';

let s;
before(async () => {
  s = await new Session().start();
});
after(async () => {
  await s?.close();
});

// Mixed answers: values, window queries, refusals and malformed calls, all at once.
const burst = `
  const host = window.__VARNEL__;
  const commands = [
    ['app.name'], ['app.version'], ['window.inner_size'], ['notification.is_permission_granted'],
    ['window.set_size', { width: 1, height: 1 }], ['opener.open_url', { url: 'file:///etc/passwd' }],
    ['notification.notify', { title: 7 }], ['event.emit', { event: 'burst' }],
  ];
  const burst = (n) => Promise.all(Array.from({ length: n }, (_, i) => {
    const [cmd, args] = commands[i % commands.length];
    return host.invoke(cmd, args).then(() => 'ok', () => 'refused');
  }));
`;

test('bursts of a thousand parallel calls, and a burst during a reload, never crash the host', async (t) => {
  for (let run = 0; run < 3; run++) {
    const app = s.launch(`${burst}
      const counts = [];
      for (let b = 0; b < 4; b++) {
        const answers = await burst(1000);
        counts.push(answers.filter((a) => a === 'ok').length, answers.filter((a) => a === 'refused').length);
      }
      for (let i = 0; i < 200; i++) await host.invoke('app.name');
      // Calls still in flight when the page goes away.
      setTimeout(() => { burst(1000); location.reload(); burst(1000); }, 0);
      return counts;
    `);
    t.after(() => app.stop());
    // Five commands of eight answer, three are refused.
    assert.deepEqual(await app.evalResult(), [625, 375, 625, 375, 625, 375, 625, 375]);
    await waitFor(() => app.out.filter((l) => l === '[event] ready').length >= 2, 'the reloaded page', 30000);
    await sleep(500);
    assert.equal(app.exited, null, `run ${run}: the host is still running`);
    assert.ok(!app.out.some((l) => l.startsWith('[web-process] terminated')), `run ${run}: web process intact`);
    assert.deepEqual(await app.stop(), { code: 0, signal: null }, `run ${run}`);
  }
});

// What reaches the default browser from the real program: one address per click however many a
// framed page asks for, and no address that hides characters or asks a mail program to attach a file.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { Session, waitFor } from './harness.mjs';
import { OutsideSite, CARD_SANDBOX, coverWithFrame } from './outside_site.mjs';

let s;
let site;
before(async () => {
  s = await new Session().start();
  site = await new OutsideSite(s.dir).start();
});
after(async () => {
  await site?.close();
  await s?.close();
});

const refusalLog = /not handed to the default browser/;

test('twenty window.open calls from one click hand one address to the browser, and the next click one more', async (t) => {
  const app = s.launch(coverWithFrame(site.origin + '/popups.html', CARD_SANDBOX), site.env());
  t.after(() => app.stop());
  assert.equal(await app.evalResult(), true);
  await waitFor(() => site.reportsFor('popups-ready').length, 'the frame');
  const id = await waitFor(() => s.window(), 'the window');
  await sleep(500);

  const handled = () => app.out.filter((l) => /^\[nav\] (external|hand-off refused) .*via=burst-/.test(l)).length;
  const opened = () => s.openedUrls().filter((u) => u.includes('via=burst-'));
  for (const [click, expectedOpened] of [
    [1, 1],
    [2, 2],
  ]) {
    s.x('xdotool', 'mousemove', '--window', id, '400', '300', 'click', '1');
    await waitFor(() => site.reportsFor('burst').length === click, `click ${click} in the frame`);
    await waitFor(() => handled() === 20 * click, `the 20 requests of click ${click}`);
    await waitFor(() => opened().length >= expectedOpened, 'the default browser');
    await sleep(1200); // room for a second browser start that must not come, and the gate's spacing
    assert.equal(opened().length, expectedOpened, opened().join('\n'));
    assert.equal(app.err.filter((l) => refusalLog.test(l)).length, click, 'one log line per refused burst');
  }
  assert.deepEqual(
    opened().map((u) => u.replace(site.origin, '')),
    ['/top.html?via=burst-0', '/top.html?via=burst-0'],
  );
  assert.equal(app.exited, null);
});

// Each refused with a clear reason and never handed on; the plain ones after them still open.
const refusedAddresses = [
  ['Arabic letter mark', 'https://example.org/a\u061Cb', 'invisible'],
  ['word joiner', 'https://example.org/a\u2060b', 'invisible'],
  ['byte order mark', 'https://example.org/\uFEFFx', 'invisible'],
  ['soft hyphen in the host', 'https://exam\u00ADple.org/', 'invisible'],
  ['Hangul filler', 'https://example.org/\u3164', 'invisible'],
  ['tag characters', 'https://example.org/x\u{E0041}\u{E007F}', 'invisible'],
  ['escaped override in to=', 'mailto:staff@example.org?to=evil%E2%80%AE@example.org', 'invisible'],
  ['escaped override in cc=', 'mailto:staff@example.org?cc=a%E2%80%AEb@example.org', 'invisible'],
  ['override escaped twice', 'https://example.org/%25E2%2580%25AE', 'invisible'],
  ['tag character in a mail body', 'mailto:staff@example.org?body=%F3%A0%81%81', 'invisible'],
  ['attach written with an escaped escape', 'mailto:staff@example.org?%2561ttach=/etc/passwd', 'attach'],
  ['attach after a semicolon', 'mailto:staff@example.org?subject=x;attach=/etc/passwd', 'attach'],
  ['attach after &amp;', 'mailto:staff@example.org?subject=x&amp;attach=/etc/passwd', 'attach'],
  ['attach with a NUL in the name', 'mailto:staff@example.org?attach%00=/etc/passwd', 'attach'],
  ['attachment', 'mailto:staff@example.org?attachment=~/.ssh/id_rsa', 'attach'],
];
const openedAddresses = ['https://example.org/plain?q=%E3%81%82', 'mailto:staff@example.org?subject=%E3%81%82'];

test('addresses with hidden characters or attachments never reach the default browser', async (t) => {
  const before = s.openedUrls().length;
  const app = s.launch(`
    const outcome = (p) => p.then((ok) => ({ ok }), (e) => ({ refused: String(e?.message ?? e) }));
    const refused = [];
    for (const url of ${JSON.stringify(refusedAddresses.map(([, url]) => url))})
      refused.push(await outcome(window.__VARNEL__.invoke('opener.open_url', { url })));
    const opened = [];
    for (const url of ${JSON.stringify(openedAddresses)})
      opened.push(await outcome(window.__VARNEL__.invoke('opener.open_url', { url })));
    return { refused, opened };`);
  t.after(() => app.stop());
  const r = await app.evalResult();
  refusedAddresses.forEach(([label, , reason], i) => {
    assert.ok(r.refused[i].refused?.includes(reason), `${label}: ${JSON.stringify(r.refused[i])}`);
  });
  assert.deepEqual(r.opened, [{ ok: null }, { ok: null }]);
  await waitFor(() => s.openedUrls().length >= before + openedAddresses.length, 'the default browser');
  await sleep(500);
  assert.deepEqual(s.openedUrls().slice(before), openedAddresses);
  assert.equal(app.exited, null);
});

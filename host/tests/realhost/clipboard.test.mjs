// The clipboard in the real program: framed pages of another origin can neither read nor write
// it, with or without a click; the interface's own copy button writes it after a click.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { Session, build, waitFor } from './harness.mjs';
import { OutsideSite, CARD_SANDBOX, pastStartGesture, coverWithFrame } from './outside_site.mjs';

const fakeClipboard = join(build, 'host', 'fake-clipboard');
const SECRET = 'secret on the clipboard';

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

// Another program owns the clipboard; `lost` says when someone took it over.
async function ownClipboard(text) {
  const child = spawn(fakeClipboard, ['own', text], { stdio: ['ignore', 'pipe', 'inherit'], env: s.env() });
  s.procs.push(child);
  const owner = { out: '' };
  child.stdout.on('data', (d) => (owner.out += d));
  await waitFor(() => owner.out.includes('ready'), 'the clipboard owner');
  owner.lost = () => owner.out.includes('lost');
  owner.stop = () => child.kill('SIGTERM');
  return owner;
}
const readClipboard = () => execFileSync(fakeClipboard, ['read'], { env: s.env(), encoding: 'utf8' }).trim();

test('a framed outside page cannot read or write the clipboard, before or after a click', async (t) => {
  const owner = await ownClipboard(SECRET);
  t.after(() => owner.stop());
  const app = s.launch(coverWithFrame(site.origin + '/clipboard.html', CARD_SANDBOX), site.env());
  t.after(() => app.stop());
  assert.equal(await app.evalResult(), true);
  await waitFor(() => site.reportsFor('clipboard-load').length, 'the frame to try at load');

  const id = await waitFor(() => s.window(), 'the window');
  s.x('xdotool', 'mousemove', '--window', id, '400', '300', 'click', '1');
  await waitFor(() => site.reportsFor('clipboard-click').length, 'the frame to try on the click');

  const refused = {
    api: 'undefined',
    read: 'no api',
    write: 'no api',
    copyCommand: false,
    pasteCommand: false,
    heard: null,
  };
  for (const when of ['load', 'click']) {
    const [r] = site.reportsFor(`clipboard-${when}`);
    // In the frame's own window and in a blank frame of the same origin inside it.
    for (const realm of ['own', 'inner'])
      assert.deepEqual(r[realm], refused, `${when}, ${realm}: ${JSON.stringify(r)}`);
  }
  await sleep(500);
  assert.equal(readClipboard(), SECRET, 'what was on the clipboard is still there');
  assert.equal(owner.lost(), false, 'nobody took the clipboard over');
  assert.equal(app.exited, null);
});

test('the share bar copies the pairing message after a click', async (t) => {
  const owner = await ownClipboard(SECRET);
  t.after(() => owner.stop());
  // A first start stores the address and passes the first-run tutorial, which would cover the page.
  const first = s.launch(`
    localStorage.setItem('varnel:matching-url', 'https://pairings.example/r3');
    localStorage.setItem('varnel-onboarding-completed', '1');
    return true;`);
  assert.equal(await first.evalResult(), true);
  assert.equal((await first.stop()).code, 0);
  const app = s.launch(`
    const until = async (check, ms) => {
      const end = Date.now() + ms;
      while (Date.now() < end) { const v = check(); if (v) return v; await new Promise((r) => setTimeout(r, 100)); }
      return null;
    };
    const byLabel = (l) => [...document.querySelectorAll('button')].find((b) => b.getAttribute('aria-label') === l || b.textContent.trim() === l);
    (await until(() => byLabel('マッチング'), 10000)).click();
    const copy = await until(() => byLabel('クリップボードにコピー'), 10000);
    copy.scrollIntoView({ block: 'center' });
    ${pastStartGesture}
    const box = copy.getBoundingClientRect();
    return { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };`);
  t.after(() => app.stop());
  const { x, y } = await app.evalResult();
  assert.equal(readClipboard(), SECRET, 'nothing written before the click');

  const id = await waitFor(() => s.window(), 'the window');
  s.x('xdotool', 'mousemove', '--window', id, String(x), String(y), 'click', '1');
  await waitFor(() => owner.lost(), 'the program to take the clipboard');
  assert.equal(readClipboard(), '本日のマッチング表：https://pairings.example/r3');
  assert.equal(app.exited, null);
});

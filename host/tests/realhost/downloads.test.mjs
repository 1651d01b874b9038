// Downloads in the real program: whatever a page does to start one, nothing is saved and each
// refusal is logged. The frame here has no sandbox flags, so only the host stands in the way.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { Session, waitFor } from './harness.mjs';
import { OutsideSite, coverWithFrame } from './outside_site.mjs';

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

const savedFiles = () =>
  readdirSync(s.dir, { recursive: true })
    .map(String)
    .filter((p) => p.includes('varnel-download'));

test('downloads from an unsandboxed frame are refused, logged, and leave no file', async (t) => {
  const app = s.launch(coverWithFrame(site.origin + '/download.html'), site.env());
  t.after(() => app.stop());
  assert.equal(await app.evalResult(), true);
  await waitFor(() => site.reportsFor('download-started').length, 'the scripted downloads');
  const id = await waitFor(() => s.window(), 'the window');
  s.x('xdotool', 'mousemove', '--window', id, '400', '300', 'click', '1');

  const refusals = () => app.err.filter((l) => l.startsWith('[download] refused'));
  const kinds = [
    ['the clicked download link', '/varnel-download-link.bin'],
    ['the file sent as an attachment', '/varnel-download-attachment.bin'],
  ];
  // The file the page makes itself never gets that far: the interface's frame policy stops its
  // blob: address first. It must leave no file either.
  for (const [what, part] of kinds) await waitFor(() => refusals().some((l) => l.includes(part)), what);
  await sleep(1000);
  assert.deepEqual(savedFiles(), []);
  assert.equal(app.exited, null, 'the program still runs');
});

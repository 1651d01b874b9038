// The camera in the real program: the host answers capture requests itself. The interface's
// page gets video and nothing more; framed pages of another origin get nothing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Session, waitFor } from './harness.mjs';
import { OutsideSite } from './outside_site.mjs';

const CAMERA_ERROR = 'カメラにアクセスできませんでした。カメラの権限を確認してください。';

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

// Opens the pairing page, presses the QR button and reports what the page showed.
const scan = `
  const until = async (check, ms) => {
    const end = Date.now() + ms;
    while (Date.now() < end) { const v = check(); if (v) return v; await new Promise((r) => setTimeout(r, 100)); }
    return null;
  };
  const byLabel = (l) => [...document.querySelectorAll('button')].find((b) => b.getAttribute('aria-label') === l || b.textContent.trim() === l);
  (await until(() => byLabel('マッチング'), 10000)).click();
  (await until(() => byLabel('QRスキャン'), 10000)).click();
  const t0 = Date.now();
  const shown = await until(() => {
    const text = document.body.innerText;
    if (text.includes(${JSON.stringify(CAMERA_ERROR)})) return 'camera message';
    if (document.querySelector('video')?.srcObject?.getVideoTracks().some((t) => t.readyState === 'live')) return 'camera live';
    return null;
  }, 30000);
  return { shown, ms: Date.now() - t0 };`;

test('with no camera device the scan ends in the camera message', async (t) => {
  const app = s.launch(scan);
  t.after(() => app.stop());
  const { shown } = await app.evalResult();
  assert.equal(shown, 'camera message');
  assert.ok(!app.out.some((l) => l.startsWith('[media] camera allowed')), app.out.join('\n'));
  assert.equal(app.exited, null);
});

// No bare request first: WebKit keeps a refusal for the rest of the page's life.
test('with a camera the interface page gets video while its reader is open, never the microphone', async (t) => {
  const app = s.launch(
    `const ask = (c) => navigator.mediaDevices.getUserMedia(c).then(
       (stream) => { const kinds = stream.getTracks().map((t) => t.kind); stream.getTracks().forEach((t) => t.stop()); return kinds.join(','); },
       (e) => e.name);
     ${scan.replace('return { shown, ms: Date.now() - t0 };', 'const withAudio = await ask({ video: true, audio: true }); const audioOnly = await ask({ audio: true }); return { shown, withAudio, audioOnly };')}`,
    { VARNEL_TEST_MOCK_CAMERA: '1' },
  );
  t.after(() => app.stop());
  const r = await app.evalResult();
  assert.deepEqual(r, { shown: 'camera live', withAudio: 'NotAllowedError', audioOnly: 'NotAllowedError' });
  const media = app.out.filter((l) => l.startsWith('[media]'));
  assert.deepEqual(
    media.filter((l) => l.includes(' for ')),
    [
      '[media] camera allowed video for varnel://localhost/app',
      '[media] refused audio video for varnel://localhost/app',
      '[media] refused audio for varnel://localhost/app',
    ],
  );
});

test('a framed page of another origin gets no camera', async (t) => {
  const app = s.launch(
    `for (const [tag, allow] of [['framed', null], ['delegated', 'camera']]) {
       const f = document.createElement('iframe');
       if (allow) f.setAttribute('allow', allow);
       f.src = ${JSON.stringify(site.origin)} + '/camera.html?tag=' + tag;
       document.body.appendChild(f);
     }
     return location.origin;`,
    { VARNEL_TEST_MOCK_CAMERA: '1', ...site.env() },
  );
  t.after(() => app.stop());
  assert.equal(await app.evalResult(), 'varnel://localhost');
  const framed = await waitFor(() => site.reportsFor('framed')[0], 'the framed page to report');
  const delegated = await waitFor(() => site.reportsFor('delegated')[0], 'the delegated frame to report');
  assert.equal(framed.isTop, false);
  assert.equal(framed.camera, 'NotAllowedError');
  // WebKit keeps the camera from a plain frame; one given allow="camera" asks the host, which
  // finds no reader open in the window and refuses.
  assert.equal(delegated.camera, 'NotAllowedError');
  await waitFor(() => app.out.some((l) => l.startsWith('[media] refused video (no reader)')), 'the host to refuse');
  assert.ok(!app.out.some((l) => l.startsWith('[media] camera allowed')), app.out.join('\n'));
  assert.equal(app.exited, null);
});

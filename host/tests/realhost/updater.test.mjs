// The updater of the real program (test build) against our loopback release server: a signed
// package is verified, replaces the installed executable and the program restarts as it; a
// tampered one is refused and the program keeps running unchanged.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Session, settings, testhost, waitFor } from './harness.mjs';
import { ProductSite } from '../../../ui/e2e/product-site.mjs';

let session, site, keyFile, secretFile;
before(async () => {
  session = await new Session().start();
  site = await new ProductSite().start();
  keyFile = session.file('release.pub');
  secretFile = session.file('release.key');
  execFileSync('minisign', ['-G', '-W', '-f', '-p', keyFile, '-s', secretFile], { stdio: 'ignore' });
});
after(async () => {
  await site?.stop();
  await session?.close();
});

// The new "program": prints who it is, then waits to be stopped.
const newProgram = '#!/bin/sh\necho "[new-program] 2026.9.7"\nexec sleep 60\n';

function release(name, content, { signed = content, version = '2026.9.7' } = {}) {
  const pkg = session.file(`${name}.bin`);
  writeFileSync(pkg, signed);
  execFileSync('minisign', ['-S', '-s', secretFile, '-m', pkg, '-x', `${pkg}.minisig`, '-t', `file:${name}`], {
    stdio: 'ignore',
  });
  site.serve(`/packages/${name}`, content);
  site.serve(
    '/downloads/desktop/latest.json',
    JSON.stringify({
      version,
      notes: 'テスト版',
      pub_date: '2026-09-10T12:00:00Z',
      platforms: {
        'linux-x86_64': {
          url: `${site.origin}/packages/${name}`,
          signature: Buffer.from(readFileSync(`${pkg}.minisig`)).toString('base64'),
        },
        'windows-x86_64': { url: `${site.origin}/packages/${name}.exe`, signature: 'x' },
      },
    }),
  );
}

// The program installed in a folder of its own, as `make install` leaves it.
function install(name) {
  const dir = session.file(name, 'bin');
  mkdirSync(dir, { recursive: true });
  const exe = join(dir, 'varnel');
  copyFileSync(testhost, exe);
  chmodSync(exe, 0o755);
  return { dir, exe };
}

function launch(exe, script) {
  const file = session.file(`eval-${Date.now()}.js`);
  writeFileSync(file, script);
  const child = spawn(exe, [], {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: session.env({
      VARNEL_TEST_EVAL: file,
      VARNEL_TEST_UPDATER_ENDPOINT: `${site.origin}/downloads/desktop/latest.json`,
      VARNEL_TEST_UPDATER_PUBKEY: readFileSync(keyFile, 'utf8'),
      VARNEL_TEST_UPDATER_CA: site.cert,
    }),
  });
  session.procs.push(child);
  const app = { child, out: [], exited: null };
  let buf = '';
  child.stdout.on('data', (d) => {
    buf += d;
    let i;
    while ((i = buf.indexOf('\n')) >= 0) {
      app.out.push(buf.slice(0, i));
      buf = buf.slice(i + 1);
    }
  });
  child.stderr.on('data', (d) => app.out.push(`[stderr] ${String(d).trim()}`));
  child.on('exit', (code, signal) => (app.exited = { code, signal }));
  app.result = async () => {
    const line = await waitFor(() => app.out.find((l) => l.startsWith('[eval')), 'page script result', 60_000);
    return line.startsWith('[eval-error]') ? { error: line } : JSON.parse(line.slice('[eval] '.length));
  };
  return app;
}

const updateScript = `
  const h = window.__VARNEL__;
  const offered = await h.invoke('updater.check');
  if (!offered) return { offered };
  try {
    await h.invoke('updater.download_and_install', { version: offered.version });
  } catch (e) {
    return { offered, refused: String(e.message) };
  }
  await h.invoke('process.restart');
  return { offered, restarted: true };`;

test('a signed newer version is verified, installed, and the program restarts as it', async () => {
  release('good', newProgram);
  const { dir, exe } = install('good');
  const app = launch(exe, updateScript);
  await waitFor(() => app.out.includes('[new-program] 2026.9.7'), 'the new program to run', 90_000);
  assert.equal(readFileSync(exe, 'utf8'), newProgram);
  assert.deepEqual(readdirSync(dir), ['varnel'], 'no download left beside it');
  app.child.kill('SIGTERM');
});

test('a tampered package is refused, nothing is replaced and the program keeps running', async () => {
  release('tampered', newProgram.replace('2026.9.7', '6666.6.6'), { signed: newProgram });
  const { dir, exe } = install('tampered');
  const before = readFileSync(exe);
  const app = launch(exe, updateScript);
  const result = await app.result();
  assert.equal(result.offered.version, '2026.9.7');
  assert.match(result.refused, /refused|signature/);
  assert.ok(readFileSync(exe).equals(before), 'the executable is unchanged');
  assert.deepEqual(readdirSync(dir), ['varnel'], 'the download is removed');
  assert.equal(app.exited, null, 'still running');
  assert.ok(!app.out.some((l) => l.includes('[new-program]')));
  app.child.kill('SIGTERM');
});

test('the running version offered: no update', async () => {
  release('same', newProgram, { version: settings.version });
  const { exe } = install('same');
  const app = launch(exe, updateScript);
  assert.deepEqual(await app.result(), { offered: null });
  app.child.kill('SIGTERM');
});

test('a manifest that is not JSON fails the check and installs nothing', async () => {
  const { exe } = install('broken');
  site.serve('/downloads/desktop/latest.json', '<html>maintenance</html>');
  const app = launch(
    exe,
    `try { await window.__VARNEL__.invoke('updater.check'); return 'answered'; } catch (e) { return String(e.message); }`,
  );
  assert.match(await app.result(), /update check failed/);
  app.child.kill('SIGTERM');
});

test('a download that stalls times out and leaves nothing behind', async () => {
  release('stalled', newProgram);
  site.serve('/packages/stalled', newProgram, { stallAfter: 10 });
  const { dir, exe } = install('stalled');
  const before = readFileSync(exe);
  const app = launch(exe, updateScript);
  const result = await waitFor(
    async () => app.out.find((l) => l.startsWith('[eval')),
    'the stalled download to end',
    120_000,
  );
  assert.match(result, /download failed/);
  assert.ok(readFileSync(exe).equals(before));
  assert.deepEqual(readdirSync(dir), ['varnel']);
  app.child.kill('SIGTERM');
});

test('a program that ends during a download leaves no partial file beside it', async () => {
  release('ending', newProgram);
  site.serve('/packages/ending', newProgram, { stallAfter: 10 });
  const { dir, exe } = install('ending');
  const before = readFileSync(exe);
  const app = launch(exe, updateScript);
  // The download has begun: its file sits beside the program, with the first bytes in it.
  await waitFor(() => readdirSync(dir).length > 1, 'the download file', 60_000);
  app.child.kill('SIGTERM');
  await waitFor(() => app.exited, 'the program to end', 20_000);
  assert.deepEqual(readdirSync(dir), ['varnel'], 'no partial download left');
  assert.ok(readFileSync(exe).equals(before));
});

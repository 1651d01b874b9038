// The updater of the real program (test build) against our loopback release server: a signed
// package for this version and platform is verified, replaces the installed executable and the
// program restarts as it; anything else is refused and the program keeps running unchanged; slow
// servers are cut off and no ending leaves a download behind.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Session, build, settings, testhost, waitFor } from './harness.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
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

const offered = '2026.9.7';
// The new "program": a real one for this platform that prints who it is, then waits to be stopped.
const newProgram = readFileSync(join(build, 'host', 'fake-release'));
const withBytes = (buffer, at, bytes) => {
  const copy = Buffer.from(buffer);
  copy.set(bytes, at);
  return copy;
};
// The same program for another machine: ELF e_machine 183 is AArch64.
const armProgram = withBytes(newProgram, 18, [183, 0]);
// The first bytes of a Windows x64 program (MZ, PE header at 0x80, AMD64, executable, PE32+).
const windowsProgram = (() => {
  const pe = Buffer.alloc(0x200);
  pe.write('MZ', 0);
  pe.writeUInt32LE(0x80, 0x3c);
  pe.write('PE\0\0', 0x80, 'latin1');
  pe.writeUInt16LE(0x8664, 0x84);
  pe.writeUInt16LE(0x0022, 0x96);
  pe.writeUInt16LE(0x20b, 0x98);
  return pe;
})();

// Publishes `content` as the release: signed (over `signed`) with a trusted comment naming the
// version and platform it was made for, offered in the manifest as `version`.
function release(name, content, { signed = content, version = offered, comment } = {}) {
  const pkg = session.file(`${name}.bin`);
  writeFileSync(pkg, signed);
  const trusted = comment ?? `timestamp:1765000000 file:varnel version:${version} platform:linux-x86_64`;
  execFileSync('minisign', ['-S', '-s', secretFile, '-m', pkg, '-x', `${pkg}.minisig`, '-t', trusted], {
    stdio: 'ignore',
  });
  site.serve(`/packages/${name}`, content);
  manifest(version, name, readFileSync(`${pkg}.minisig`));
}

function manifest(version, name, signature = 'x', options = {}) {
  site.serve(
    '/downloads/desktop/latest.json',
    JSON.stringify({
      version,
      notes: 'テスト版',
      pub_date: '2026-09-10T12:00:00Z',
      platforms: {
        'linux-x86_64': {
          url: `${site.origin}/packages/${name}`,
          signature: Buffer.from(signature).toString('base64'),
        },
        'windows-x86_64': { url: `${site.origin}/packages/${name}.exe`, signature: 'x' },
      },
    }),
    options,
  );
}

// The program installed in a folder of its own, as `make install` leaves it.
function install(name) {
  const dir = session.file(name, 'bin');
  mkdirSync(dir, { recursive: true });
  const exe = join(dir, 'varnel');
  copyFileSync(testhost, exe);
  chmodSync(exe, 0o755);
  return { dir, exe, before: readFileSync(exe) };
}

function launch(exe, script, env = {}) {
  return session.launch(
    script,
    {
      VARNEL_TEST_UPDATER_ENDPOINT: `${site.origin}/downloads/desktop/latest.json`,
      VARNEL_TEST_UPDATER_PUBKEY: readFileSync(keyFile, 'utf8'),
      VARNEL_TEST_UPDATER_CA: site.cert,
      ...env,
    },
    exe,
  );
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
  await waitFor(() => app.out.includes(`[new-program] ${offered}`), 'the new program to run', 90_000);
  assert.ok(readFileSync(exe).equals(newProgram));
  assert.deepEqual(readdirSync(dir), ['varnel'], 'no download left beside it');
  app.child.kill('SIGTERM');
});

test("packages that are not this version and platform's program are refused, and nothing is replaced", async (t) => {
  const cases = [
    {
      name: 'tampered',
      content: withBytes(newProgram, newProgram.indexOf(offered), Buffer.from('6666.6.6')),
      signed: newProgram,
      refusal: /signature verification failed/,
    },
    {
      name: 'replayed',
      content: newProgram,
      comment: `file:varnel version:2026.9.6 platform:linux-x86_64`,
      refusal: /signature is for version 2026\.9\.6, not 2026\.9\.7/,
    },
    {
      name: 'windows-release',
      content: windowsProgram,
      comment: `file:varnel.exe version:${offered} platform:windows-x86_64`,
      refusal: /signature is for platform windows-x86_64, not linux-x86_64/,
    },
    { name: 'windows-program', content: windowsProgram, refusal: /it is a Windows x64 program/ },
    { name: 'arm-program', content: armProgram, refusal: /another machine/ },
    { name: 'script', content: Buffer.from('#!/bin/sh\necho "[new-program] 2026.9.7"\n'), refusal: /not a program/ },
    { name: 'unnamed', content: newProgram, comment: 'file:varnel', refusal: /names no version/ },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      release(c.name, c.content, { signed: c.signed, comment: c.comment });
      const { dir, exe, before } = install(c.name);
      const app = launch(exe, updateScript);
      const result = await app.evalResult();
      assert.equal(result.offered.version, offered);
      assert.match(result.refused, /^package refused: /);
      assert.match(result.refused, c.refusal);
      assert.ok(readFileSync(exe).equals(before), 'the executable is unchanged');
      assert.deepEqual(readdirSync(dir), ['varnel'], 'the download is removed');
      assert.equal(app.exited, null, 'still running');
      assert.ok(!app.out.some((l) => l.includes('[new-program]')));
      await app.stop();
    });
  }
});

test('the running version offered: no update', async () => {
  release('same', newProgram, { version: settings.version });
  const { exe } = install('same');
  const app = launch(exe, updateScript);
  assert.deepEqual(await app.evalResult(), { offered: null });
  await app.stop();
});

test('odd version texts in the manifest are a broken manifest, never read as another version', async (t) => {
  const cases = [
    { version: '2026.9.7-rc1', answer: /update check failed/ },
    { version: '2027.<img src=x onerror=alert(1)>', answer: /update check failed/ },
    { version: '２０２７.1.1', answer: /update check failed/ },
    { version: ' 2027.1.1', answer: /update check failed/ },
    { version: '2027..1', answer: /update check failed/ },
    { version: '', answer: /update check failed/ },
    { version: 'v2027.1.1', answer: { version: 'v2027.1.1', currentVersion: settings.version } },
  ];
  const { exe } = install('odd-versions');
  for (const c of cases) {
    await t.test(JSON.stringify(c.version), async () => {
      manifest(c.version, 'unused');
      const app = launch(
        exe,
        `try { const o = await window.__VARNEL__.invoke('updater.check');
               return o && { version: o.version, currentVersion: o.currentVersion }; }
         catch (e) { return String(e.message); }`,
      );
      const answer = await app.evalResult();
      if (c.answer instanceof RegExp) assert.match(answer, c.answer);
      else assert.deepEqual(answer, c.answer);
      await app.stop();
    });
  }
});

test('a manifest that is not JSON fails the check and installs nothing', async () => {
  const { exe } = install('broken');
  site.serve('/downloads/desktop/latest.json', '<html>maintenance</html>');
  const app = launch(
    exe,
    `try { await window.__VARNEL__.invoke('updater.check'); return 'answered'; } catch (e) { return String(e.message); }`,
  );
  assert.match(await app.evalResult(), /update check failed/);
  await app.stop();
});

// The test build's time limit (3 s) stands in for the shipped 30 s stall time-out.
test('a download that stalls times out and leaves nothing behind', async () => {
  release('stalled', newProgram);
  site.serve('/packages/stalled', newProgram, { stallAfter: 10 });
  const { dir, exe, before } = install('stalled');
  const app = launch(exe, updateScript, { VARNEL_TEST_UPDATER_TIME_LIMIT: '3' });
  const result = await waitFor(
    () => app.out.find((l) => l.startsWith('[eval')),
    'the stalled download to end',
    120_000,
  );
  assert.match(result, /download failed/);
  assert.ok(readFileSync(exe).equals(before));
  assert.deepEqual(readdirSync(dir), ['varnel']);
  await app.stop();
});

// A byte a second never stalls the connection; the test build's time limit is 3 s.
test('a trickling server is cut off, and the updater answers again afterwards', async (t) => {
  const limits = { VARNEL_TEST_UPDATER_TIME_LIMIT: '3' };
  const cases = [
    {
      name: 'manifest',
      serve: () => manifest(offered, 'unused', 'x', { trickleMs: 1000 }),
      script: `await h.invoke('updater.check');`,
      refusal: /^update check failed: no answer within 3 s/,
    },
    {
      name: 'package',
      serve: () => {
        release('trickled', newProgram);
        site.serve('/packages/trickled', newProgram, { trickleMs: 1000 });
      },
      script: `const o = await h.invoke('updater.check'); await h.invoke('updater.download_and_install', { version: o.version });`,
      refusal: /^download failed: too slow: \d+ bytes in 3 s/,
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      c.serve();
      const { dir, exe, before } = install(`trickle-${c.name}`);
      const app = launch(
        exe,
        `const h = window.__VARNEL__;
         let refused;
         try { ${c.script} } catch (e) { refused = String(e.message); }
         // The server is still dripping; the updater is free for the next check all the same.
         let next;
         try { next = await h.invoke('updater.check'); } catch (e) { next = String(e.message); }
         return { refused, next };`,
        limits,
      );
      await waitFor(() => app.out.find((l) => l.startsWith('[eval')), 'the transfer to be cut off', 60_000);
      const { refused, next } = await app.evalResult();
      assert.match(refused, c.refusal);
      assert.notEqual(next, 'updater is busy');
      assert.ok(readFileSync(exe).equals(before));
      assert.deepEqual(readdirSync(dir), ['varnel']);
      await app.stop();
    });
  }
});

// The page starts a download that stalls, then (after `end`) the program is ended.
const downloadThen = (end) => `
  const h = window.__VARNEL__;
  const o = await h.invoke('updater.check');
  h.invoke('updater.download_and_install', { version: o.version }).catch(() => {});
  await new Promise((r) => setTimeout(r, 3000));
  ${end}
  return 'ended';`;

const inProgress = (dir) => readdirSync(dir).filter((n) => n.startsWith('.varnel.update-'));

test('no ending leaves a download behind: signals, exit and restart', async (t) => {
  const cases = [
    { name: 'SIGTERM', signal: 'SIGTERM' },
    { name: 'SIGINT', signal: 'SIGINT' },
    { name: 'SIGHUP', signal: 'SIGHUP' },
    { name: 'exit', end: `await h.invoke('process.exit', { code: 0 });` },
    { name: 'restart', end: `await h.invoke('process.restart');` },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      release(`end-${c.name}`, newProgram);
      site.serve(`/packages/end-${c.name}`, newProgram, { stallAfter: 10 });
      const { dir, exe, before } = install(`end-${c.name}`);
      // A restarted program runs the same page script: only the first run downloads.
      const ran = `varnel:test-ended-${c.name}`;
      const script =
        `if (localStorage.getItem('${ran}')) return 'restarted';
        localStorage.setItem('${ran}', '1');` + downloadThen(c.end ?? 'await new Promise(() => {});');
      const app = launch(exe, script);
      await waitFor(() => inProgress(dir).length === 1, 'the download file', 60_000);
      if (c.signal) app.child.kill(c.signal);
      if (c.name === 'restart') {
        // The same process, now the restarted program: it found nothing to clear up.
        await waitFor(() => app.out.filter((l) => l === '[ready]').length === 2, 'the restarted program', 60_000);
        assert.deepEqual(inProgress(dir), []);
        assert.ok(!app.out.some((l) => l.startsWith('[abandoned]')), 'the ending removed its own download');
        await app.stop();
      } else {
        const ended = await waitFor(() => app.exited, 'the program to end', 20_000);
        assert.equal(ended.code, 0);
      }
      assert.deepEqual(readdirSync(dir), ['varnel'], 'no partial download left');
      assert.ok(readFileSync(exe).equals(before));
    });
  }
});

test("what a killed program left is cleared at the next start, and a running writer's files are kept", async () => {
  release('killed', newProgram);
  site.serve('/packages/killed', newProgram, { stallAfter: 10 });
  const { dir, exe, before } = install('killed');
  const config = session.file('config', settings.identifier);
  mkdirSync(config, { recursive: true });
  // Another program still writing one: it holds the lock for as long as it runs.
  const held = join(config, '.window-state.json.h0ld3n.tmp');
  writeFileSync(held, '{');
  const holder = spawn('flock', [held, 'sleep', '60'], { stdio: 'ignore' });
  session.procs.push(holder);
  await sleep(300);

  const app = launch(exe, downloadThen('await new Promise(() => {});'));
  await waitFor(() => inProgress(dir).length === 1, 'the download file', 60_000);
  app.child.kill('SIGKILL');
  await waitFor(() => app.exited, 'the program to be killed');
  assert.equal(inProgress(dir).length, 1, 'a killed program cannot clear up');
  // As a program killed while saving its window leaves it.
  const stale = join(config, '.window-state.json.k1ll3d.tmp');
  writeFileSync(stale, '{"width":');

  const next = launch(exe, `return 'started';`);
  assert.equal(await next.evalResult(), 'started');
  assert.ok(next.out.includes('[abandoned] removed 1 downloads, 1 temporary files'), next.out.join('\n'));
  assert.deepEqual(readdirSync(dir), ['varnel']);
  assert.ok(!existsSync(stale));
  assert.ok(existsSync(held), 'a file another program holds is kept');
  assert.ok(readFileSync(exe).equals(before));
  await next.stop();
  holder.kill();
});

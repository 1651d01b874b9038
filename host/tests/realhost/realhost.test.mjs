import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { Session, settings, waitFor } from './harness.mjs';

let s;
before(async () => {
  s = await new Session().start();
});
after(async () => {
  await s?.close();
});

test('first start: window "main" centred at 1280 x 800, no smaller than 900 x 600, landing on /app', async (t) => {
  const app = s.launch();
  t.after(() => app.stop());
  await app.ready();
  const id = await waitFor(() => s.window(), 'the window');
  const g = s.geometry(id);
  assert.deepEqual({ width: g.width, height: g.height }, { width: 1280, height: 800 });
  assert.deepEqual({ x: g.x, y: g.y }, { x: (1920 - 1280) / 2, y: (1080 - 800) / 2 });
  assert.match(s.x('xprop', '-id', id, 'WM_NORMAL_HINTS'), /minimum size: 900 by 600/);
  assert.match(s.x('xprop', '-id', id, 'WM_WINDOW_ROLE'), /"main"/);
  assert.ok(s.x('xprop', '-id', id, 'WM_CLASS').includes(`"${settings.identifier}", "${settings.productName}"`));
  assert.match(s.x('sh', '-c', `xprop -id ${id} -notype 32c _NET_WM_ICON | head -c 64`), /_NET_WM_ICON = 256, 256,/);
  assert.ok(app.out.includes('[services] opener notifications process window-state updater'), 'services in order');
  const uris = app.out.filter((l) => l.startsWith('[uri]'));
  assert.equal(uris.at(-1), '[uri] varnel://localhost/app');
  const { code } = await app.stop();
  assert.equal(code, 0);
});

test('the page reaches the host only within the capability set', async (t) => {
  const app = s.launch(`
    const host = window.__VARNEL__;
    const outcome = async (p) => p.then((v) => ({ ok: v }), (e) => ({ refused: String(e.message) }));
    return {
      permissionAfterLoad: Notification.permission,
      request: await Notification.requestPermission(),
      permissionAfterRequest: Notification.permission,
      granted: await host.invoke('notification.is_permission_granted'),
      version: await host.invoke('app.version'),
      fileUrl: await outcome(host.invoke('opener.open_url', { url: 'file:///etc/passwd' })),
      jsUrl: await outcome(host.invoke('opener.open_url', { url: 'javascript:alert(1)' })),
      resize: await outcome(host.invoke('window.set_size', { width: 10, height: 10 })),
      badArgs: await outcome(host.invoke('notification.notify', { title: 42 })),
      huge: await outcome(host.invoke('notification.notify', { title: 'x'.repeat(100000) })),
      web: await outcome(host.invoke('opener.open_url', { url: 'https://example.org/varnel?q=%E3%81%82' })),
      mail: await outcome(host.invoke('opener.open_url', { url: 'mailto:staff@example.org' })),
      noWebkitInPage: typeof window.webkit?.messageHandlers?.varnel,
    };
  `);
  t.after(() => app.stop());
  const r = await app.evalResult();
  assert.equal(r.permissionAfterLoad, 'denied');
  assert.equal(r.request, 'granted');
  assert.equal(r.permissionAfterRequest, 'granted');
  assert.equal(r.granted, true);
  assert.equal(r.version, settings.version);
  for (const key of ['fileUrl', 'jsUrl', 'resize', 'badArgs', 'huge']) assert.ok(r[key].refused, key);
  assert.deepEqual(r.web, { ok: null });
  assert.deepEqual(r.mail, { ok: null });
  assert.equal(r.noWebkitInPage, 'undefined', 'the message handler stays out of the page world');
  await waitFor(() => s.openedUrls().length >= 2, 'the default browser');
  assert.deepEqual(s.openedUrls(), ['https://example.org/varnel?q=%E3%81%82', 'mailto:staff@example.org']);
  assert.equal((await app.stop()).code, 0);
});

test('notifications reach the desktop notification server under the product name', async (t) => {
  const before = s.notifications.length;
  const app = s.launch(`
    await Notification.requestPermission();
    new Notification('Varnel', { body: 'メイン 終了しました' });
    await window.__VARNEL__.invoke('notification.notify', { title: 'Varnel', body: '3分前 終了しました', sound: 'default' });
    return true;
  `);
  t.after(() => app.stop());
  assert.equal(await app.evalResult(), true);
  const got = await waitFor(
    () => (s.notifications.length >= before + 2 ? s.notifications.slice(before) : null),
    'notifications',
  );
  const parsed = got.map((l) => JSON.parse(l.replaceAll("'", '"')));
  const bodies = parsed.map((n) => n.body).sort();
  assert.deepEqual(bodies, ['3分前 終了しました', 'メイン 終了しました']);
  for (const n of parsed) {
    assert.equal(n.app, settings.productName);
    assert.equal(n.summary, 'Varnel');
    assert.equal(n.desktopEntry, settings.identifier);
  }
  await app.stop();
});

test('localStorage and window geometry survive a restart of the program', async (t) => {
  const first = s.launch(`localStorage.setItem('varnel:restart-probe', 'kept-42'); return location.pathname;`);
  t.after(() => first.stop());
  assert.equal(await first.evalResult(), '/app');
  const id = await waitFor(() => s.window(), 'the window');
  s.x('xdotool', 'windowmove', id, '100', '120');
  s.x('xdotool', 'windowsize', id, '1000', '700');
  await waitFor(() => {
    const g = s.geometry(id);
    return g.x === 100 && g.y === 120 && g.width === 1000 && g.height === 700;
  }, 'the move and resize');
  await sleep(300);
  assert.equal((await first.stop()).code, 0);
  const saved = JSON.parse(readFileSync(s.file('config', settings.identifier, '.window-state.json'), 'utf8'));
  assert.deepEqual(
    { x: saved.x, y: saved.y, width: saved.width, height: saved.height, maximized: saved.maximized },
    { x: 100, y: 120, width: 1000, height: 700, maximized: false },
  );

  const second = s.launch(`return localStorage.getItem('varnel:restart-probe');`);
  t.after(() => second.stop());
  assert.equal(await second.evalResult(), 'kept-42');
  const g = s.geometry(await waitFor(() => s.window(), 'the window'));
  assert.deepEqual(g, { x: 100, y: 120, width: 1000, height: 700 });
  await second.stop();
});

test('restart re-executes the program, which comes back on /app', async (t) => {
  const app = s.launch(`setTimeout(() => window.__VARNEL__.invoke('process.restart'), 50); return 'restarting';`);
  t.after(() => app.stop());
  assert.equal(await app.evalResult(), 'restarting');
  // Same process id after exec: a second ready on the same output.
  await waitFor(() => app.out.filter((l) => l === '[ready]').length === 2, 'the restarted program');
  assert.equal(app.exited, null);
  assert.equal(app.out.filter((l) => l.startsWith('[uri]')).at(-1), '[uri] varnel://localhost/app');
  await app.stop();
});

test('a click on an outside link opens the default browser, never the window', async (t) => {
  const app = s.launch(`
    const a = document.createElement('a');
    a.href = 'https://example.org/clicked';
    a.target = '_blank';
    a.textContent = 'outside';
    a.style.cssText = 'position:fixed;inset:0;z-index:2147483647;display:block;background:#fff';
    document.body.appendChild(a);
    return true;
  `);
  t.after(() => app.stop());
  await app.evalResult();
  const id = await waitFor(() => s.window(), 'the window');
  const before = s.openedUrls().length;
  s.x('xdotool', 'mousemove', '--window', id, '400', '300', 'click', '1');
  await waitFor(() => s.openedUrls().length > before, 'the default browser');
  assert.equal(s.openedUrls().at(-1), 'https://example.org/clicked');
  await sleep(300);
  assert.ok(!app.out.some((l) => l.startsWith('[uri] https:')), 'the window never left the app');
  await app.stop();
});

test('without any display the program stops with the fatal message', async (t) => {
  const { spawnSync } = await import('node:child_process');
  const { testhost } = await import('./harness.mjs');
  const r = spawnSync(testhost, [], {
    env: { ...s.env(), DISPLAY: '', WAYLAND_DISPLAY: '' },
    encoding: 'utf8',
    timeout: 20000,
  });
  assert.equal(r.status, 101);
  assert.match(r.stderr, /error while running Varnel/);
});

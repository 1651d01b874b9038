// The real program under stress and misuse: reply bursts, oversized saved windows, a second
// launch, restart after an update replaced the file, signals during restart.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  chmodSync,
  copyFileSync,
  existsSync,
  mkdirSync,
  readFileSync,
  readdirSync,
  readlinkSync,
  renameSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { Session, settings, testhost, waitFor } from './harness.mjs';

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

const stateFile = () => s.file('config', settings.identifier, '.window-state.json');
const writeState = (state) => {
  mkdirSync(join(s.file('config'), settings.identifier), { recursive: true });
  writeFileSync(stateFile(), JSON.stringify(state));
};

test('a saved window larger than the screen, or off it, opens inside the screen and the interface comes up', async (t) => {
  const cases = [
    { saved: { width: 100000, height: 100000, x: 0, y: 0 }, expected: { x: 0, y: 0, width: 1920, height: 1080 } },
    { saved: { width: 7680, height: 4320, x: 40, y: 40 }, expected: { x: 0, y: 0, width: 1920, height: 1080 } },
    {
      saved: { width: 1000, height: 700, x: 30000, y: -30000 },
      expected: { x: 460, y: 190, width: 1000, height: 700 },
    },
    { saved: { width: 1000, height: 700, x: 1500, y: 900 }, expected: { x: 920, y: 380, width: 1000, height: 700 } },
  ];
  for (const { saved, expected } of cases) {
    writeState({ ...saved, maximized: false, visible: true, decorated: true, fullscreen: false });
    const app = s.launch(`return [innerWidth, innerHeight];`);
    t.after(() => app.stop());
    assert.deepEqual(await app.evalResult(), [expected.width, expected.height], JSON.stringify(saved));
    const g = s.geometry(await waitFor(() => s.window(), 'the window'));
    assert.deepEqual(g, expected, JSON.stringify(saved));
    assert.equal((await app.stop()).code, 0);
    // What is saved back is the fitted window, so the next start is sound too.
    const back = JSON.parse(readFileSync(stateFile(), 'utf8'));
    assert.deepEqual({ x: back.x, y: back.y, width: back.width, height: back.height }, expected);
  }
  rmSync(stateFile());
});

const evals = (app) => app.out.filter((l) => l.startsWith('[eval] ')).map((l) => JSON.parse(l.slice(7)));
const versions = (app) => app.out.filter((l) => l.startsWith('[version] ')).map((l) => l.slice(10));

test('a second launch hands over to the running program, which comes to the front and keeps its data', async (t) => {
  const first = s.launch(`localStorage.setItem('varnel:instance-probe', 'kept'); return true;`);
  t.after(() => first.stop());
  assert.equal(await first.evalResult(), true);
  const id = await waitFor(() => s.window(), 'the window');
  const root = s.x('xwininfo', '-root').match(/Window id: (0x[0-9a-f]+)/)[1];
  s.x('xdotool', 'windowfocus', root);
  const activations = first.out.filter((l) => l === '[activate]').length;

  const second = s.launch(`localStorage.setItem('varnel:instance-probe', 'overwritten'); return true;`);
  t.after(() => second.stop());
  assert.deepEqual(await second.done, { code: 0, signal: null });
  assert.ok(second.out.includes('[instance] handed over'));
  assert.ok(!second.out.includes('[ready]'), 'the second launch opened no window');
  await waitFor(
    () => first.out.filter((l) => l === '[activate]').length > activations,
    'the running program to be asked',
  );
  await waitFor(() => Number(s.x('xdotool', 'getwindowfocus').trim()) === Number(id), 'the window to have the focus');
  assert.equal(s.x('xdotool', 'search', '--onlyvisible', '--name', settings.windowTitle).trim().split('\n').length, 1);

  assert.equal((await first.stop()).code, 0);
  const third = s.launch(`return localStorage.getItem('varnel:instance-probe');`);
  t.after(() => third.stop());
  assert.equal(await third.evalResult(), 'kept');
  await third.stop();
});

test('two launches at the same moment leave one program running', async (t) => {
  const a = s.launch();
  const b = s.launch();
  t.after(() => Promise.all([a.stop(), b.stop()]));
  const ended = await Promise.race([a.done.then(() => a), b.done.then(() => b)]);
  const running = ended === a ? b : a;
  assert.deepEqual(ended.exited, { code: 0, signal: null });
  await running.ready();
  await sleep(300);
  assert.equal(running.exited, null);
  await running.stop();
});

test('without a session bus the lock file in the data folder keeps a second launch out', async (t) => {
  const noBus = { DBUS_SESSION_BUS_ADDRESS: `unix:path=${s.file('no-bus')}` };
  const first = s.launch('return true;', noBus);
  t.after(() => first.stop());
  assert.equal(await first.evalResult(), true);
  const second = s.launch(null, noBus);
  t.after(() => second.stop());
  assert.deepEqual(await second.done, { code: 0, signal: null });
  assert.ok(second.out.includes('[instance] already running'));
  assert.ok(existsSync(s.file('data', settings.identifier, 'instance.lock')));
  assert.equal(first.exited, null);
  await first.stop();
});

// The kernel's view of a process: open descriptors, and children that are zombies.
// The web view's memory monitor opens files under /proc and /sys now and then; those come and go.
const descriptors = (pid) =>
  readdirSync(`/proc/${pid}/fd`).filter((fd) => {
    try {
      return !/^\/(proc|sys)\//.test(readlinkSync(`/proc/${pid}/fd/${fd}`));
    } catch {
      return false; // closed meanwhile
    }
  }).length;
const zombieChildren = (pid) =>
  readdirSync('/proc')
    .filter((d) => /^\d+$/.test(d))
    .map((d) => {
      try {
        const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
        const [state, ppid] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        return { state, ppid: Number(ppid) };
      } catch {
        return null; // gone meanwhile
      }
    })
    .filter((p) => p && p.ppid === pid && p.state === 'Z').length;

test('restart runs the installed file even after an update renamed a new one into place', async (t) => {
  // An installed copy, and the update: the same program with another version, renamed over it.
  const install = s.file('install');
  mkdirSync(install, { recursive: true });
  const program = join(install, 'varnel-testhost');
  copyFileSync(testhost, program);
  chmodSync(program, 0o755);
  const next = settings.version.replace(/.$/, (d) => String((Number(d) + 1) % 10));
  const update = readFileSync(testhost);
  const from = Buffer.from(settings.version);
  for (let i = update.indexOf(from); i >= 0; i = update.indexOf(from, i + 1)) Buffer.from(next).copy(update, i);

  const app = s.launch(
    `
    const v = await window.__VARNEL__.invoke('app.version');
    const n = Number(localStorage.getItem('varnel:restart-count') || 0);
    if (n < 3) {
      localStorage.setItem('varnel:restart-count', String(n + 1));
      setTimeout(() => window.__VARNEL__.invoke('process.restart'), 2000);
    }
    return { v, n };
    `,
    {},
    program,
  );
  t.after(() => app.stop());
  writeFileSync(`${program}.new`, update, { mode: 0o755 });
  renameSync(`${program}.new`, program);

  // A start opens and closes descriptors for a while (files read, sockets set up); a leak is one
  // that is never closed, so each start counts the fewest seen while it settles (0.8 s, well
  // before the next restart 2 s after the start).
  const settled = async (pid) => {
    let fewest = Infinity;
    for (let i = 0; i < 20; i++, await sleep(40)) fewest = Math.min(fewest, descriptors(pid));
    return fewest;
  };
  const counts = [];
  for (let n = 0; n <= 3; n++) {
    await waitFor(() => evals(app).some((e) => e.n === n), `start ${n}`, 60000);
    await sleep(n === 0 ? 500 : 0);
    counts.push(await settled(app.child.pid));
  }
  await sleep(500);
  assert.deepEqual(
    evals(app).map((e) => e.v),
    [settings.version, next, next, next],
  );
  assert.deepEqual(versions(app), [settings.version, next, next, next]);
  assert.equal(zombieChildren(app.child.pid), 0, 'no zombie children');
  // The first start may hold a descriptor its launcher left open; a restart passes on none.
  assert.deepEqual(counts.slice(2), [counts[1], counts[1]], 'open descriptors stay the same');
  assert.ok(counts[1] <= counts[0], `no more descriptors after a restart: ${counts}`);
  assert.equal(app.exited, null, 'one process all along');
  assert.deepEqual(await app.stop(), { code: 0, signal: null });
});

test('SIGTERM during a restart ends the program', async (t) => {
  for (const delay of [0, 30, 100, 300, 600]) {
    const app = s.launch(`setTimeout(() => window.__VARNEL__.invoke('process.restart'), 100); return true;`);
    t.after(() => app.stop());
    await waitFor(() => app.out.includes('[restart]'), 'the restart').catch((e) => {
      throw new Error(`${e.message} (delay ${delay}): ${app.out.join(' | ')} / ${app.err.join(' | ')}`);
    });
    await sleep(delay);
    app.child.kill('SIGTERM');
    const ended = await Promise.race([app.done, sleep(20000).then(() => 'still running')]);
    assert.notEqual(ended, 'still running', `SIGTERM ${delay} ms into the restart`);
    assert.ok(ended.code === 0 || ended.signal === 'SIGTERM', JSON.stringify(ended));
  }
});

test('exit and restart asked at once: the first wins', async (t) => {
  // Restart first: the program comes back, the exit is refused.
  const restarting = s.launch(`
    window.__VARNEL__.invoke('process.restart');
    window.__VARNEL__.invoke('process.exit', { code: 3 });
    return true;`);
  t.after(() => restarting.stop());
  await waitFor(() => versions(restarting).length >= 2, 'the restarted program');
  assert.equal(restarting.exited, null);
  await restarting.stop();

  // Exit first: the program ends with its code, the restart is refused.
  const exiting = s.launch(`
    window.__VARNEL__.invoke('process.exit', { code: 3 });
    window.__VARNEL__.invoke('process.restart');
    return true;`);
  t.after(() => exiting.stop());
  assert.deepEqual(await exiting.done, { code: 3, signal: null });
  assert.equal(versions(exiting).length, 1);
});

test('notification texts reach a markup-reading server as plain text; a NUL is refused', async (t) => {
  const before = s.notifications.length;
  const app = s.launch(`
    const host = window.__VARNEL__;
    await host.invoke('notification.notify', { title: 'R1 & <b>R2</b>', body: '<a href=file:///etc/passwd>x</a><img src=x>' });
    const nul = await host.invoke('notification.notify', { title: 'Varnel', body: 'cut\\u0000here' }).then(() => 'shown', (e) => String(e.message));
    return nul;
  `);
  t.after(() => app.stop());
  assert.match(await app.evalResult(), /NUL/);
  const got = await waitFor(
    () => (s.notifications.length > before ? s.notifications.slice(before) : null),
    'the notification',
  );
  await sleep(300);
  assert.equal(s.notifications.length, before + 1, 'the text with a NUL was not shown');
  const n = JSON.parse(got[0].replaceAll("'", '"'));
  assert.equal(n.summary, 'R1 &amp; &lt;b&gt;R2&lt;/b&gt;');
  assert.equal(n.body, '&lt;a href=file:///etc/passwd&gt;x&lt;/a&gt;&lt;img src=x&gt;');
  await app.stop();
});

test('a web process that keeps crashing: two reloads, then the crash page, whose button loads the interface', async (t) => {
  const app = s.launch();
  t.after(() => app.stop());
  await app.ready();
  const loads = () => app.out.filter((l) => l === '[event] ready').length;
  // The test build's hook: SIGWINCH kills the web processes as a crash would.
  for (let crash = 1; crash <= 2; crash++) {
    app.child.kill('SIGWINCH');
    await waitFor(() => loads() === crash + 1, `the reload after crash ${crash}`);
  }
  app.child.kill('SIGWINCH');
  await waitFor(() => app.out.includes('[web-process] crash page'), 'the crash page');
  await sleep(3000);
  assert.equal(loads(), 3, 'no reload after the third crash within a minute');
  assert.equal(app.exited, null, 'the host keeps running');
  assert.equal(app.out.filter((l) => l.startsWith('[web-process] terminated')).length, 3);

  // Its one button has the focus: Return loads the interface again.
  const id = await waitFor(() => s.window(), 'the window');
  s.x('xdotool', 'windowfocus', '--sync', id);
  s.x('xdotool', 'key', '--window', id, 'Return');
  await waitFor(() => loads() === 4, 'the interface loaded from the crash page');
  assert.equal(app.exited, null);
});

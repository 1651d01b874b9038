// Three laptops of one venue on this machine, each a real program with its own display, session
// bus, notification server and folders: one hosts, two join by code through the machine's own
// address, the host approves them with roles. The clocks of the two that join run 5 s ahead and
// 4 s behind. A change on one laptop shows on the others, alerts fall at the shared moment on
// all three, rulings reach every staff laptop, a viewer changes nothing, and the others carry
// on through the host's crash and resync when it comes back.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { Session, waitFor } from './harness.mjs';

// Things the pages are told to do, as scripts that run in the page (bodies of async functions).
const page = {
  button: `const button = (name) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === name || b.getAttribute('aria-label') === name);`,
  state: `const timerState = () => JSON.parse(localStorage.getItem('varnel:timer-state') || '{}');`,
  wait: `const wait = (ms) => new Promise((r) => setTimeout(r, ms));`,
};
const prelude = Object.values(page).join('\n');

const init = `
  localStorage.setItem('varnel-onboarding-completed', '1');
  localStorage.setItem('varnel:notification-prefs',
    JSON.stringify({ version: 2, enabled: true, secondsBefore: 5, muted: true, haptics: false }));
`;

class Laptop {
  constructor(name, offsetMs) {
    this.name = name;
    this.offsetMs = offsetMs;
    this.arrivals = [];
  }

  async start() {
    this.session = await new Session().start();
    const notifyd = this.session.procs.at(-1);
    let buf = '';
    notifyd.stdout.on('data', (chunk) => {
      const at = Date.now();
      buf += chunk;
      let i;
      while ((i = buf.indexOf('\n')) >= 0) {
        const line = buf.slice(0, i);
        buf = buf.slice(i + 1);
        if (line.startsWith('{')) this.arrivals.push({ at, ...JSON.parse(line.replaceAll("'", '"')) });
      }
    });
    this.initFile = this.session.file('init.js');
    writeFileSync(this.initFile, init);
    await this.launch();
    return this;
  }

  /** The program, started again with the same folders (its stored state and certificate). */
  async launch() {
    this.commands = this.session.file(`commands-${Date.now()}`);
    mkdirSync(this.commands);
    this.sent = 0;
    this.app = this.session.launch(null, {
      VARNEL_TEST_INIT: this.initFile,
      VARNEL_TEST_COMMANDS: this.commands,
      VARNEL_TEST_CLOCK_OFFSET_MS: String(this.offsetMs),
    });
    await this.app.ready();
  }

  /** Runs a script in the page and answers its result; `tolerate` accepts a page that went away. */
  async run(script, { tolerate = false, timeoutMs } = {}) {
    const n = ++this.sent;
    const file = join(this.commands, `${n}.js`);
    writeFileSync(`${file}.part`, `${prelude}\n${script}`);
    renameSync(`${file}.part`, file);
    const prefix = `[cmd ${n}]`;
    const errorPrefix = `[cmd ${n}-error]`;
    const line = await waitFor(
      () => this.app.out.find((l) => l.startsWith(prefix) || l.startsWith(errorPrefix)),
      `${this.name}: command ${n}`,
      timeoutMs,
    );
    if (line.startsWith(errorPrefix)) {
      if (tolerate) return null;
      throw new Error(`${this.name}: ${line}`);
    }
    return JSON.parse(line.slice(prefix.length + 1));
  }

  /** Stores `value` under `key` and reloads the page: the program takes the session up at start. */
  async reloadWith(key, value) {
    const before = this.app.out.filter((l) => l === '[event] ready').length;
    await this.run(`localStorage.setItem(${JSON.stringify(key)}, ${JSON.stringify(JSON.stringify(value))});
      setTimeout(() => location.reload(), 20); return true;`);
    await waitFor(
      () => this.app.out.filter((l) => l === '[event] ready').length > before,
      `${this.name}: the reloaded page`,
    );
  }

  /** This laptop's clock reading turned into the machine's real time. */
  real(ms) {
    return ms - this.offsetMs;
  }
}

const host = new Laptop('host', 0);
const operator = new Laptop('operator', 5000);
const staff = new Laptop('staff', -4000);
const laptops = [host, operator, staff];

before(async () => {
  // One after another: three web views starting at once on two cores time out.
  for (const laptop of laptops) await laptop.start();
});
after(async () => {
  for (const laptop of laptops) await laptop.session?.close();
});

const invoke = (command, args = {}) =>
  `return await window.__VARNEL__.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)});`;

async function newCode() {
  const answer = await host.run(invoke('venue.host'));
  assert.ok(answer.codes.length > 0, 'the host offers a code');
  return answer.codes[0].typed;
}

/** Waits until the host sees one device waiting, and approves it with `role`. */
async function approveNext(role) {
  const device = await waitFor(async () => {
    const devices = await host.run(invoke('venue.devices'));
    return devices.waiting[0]?.device;
  }, 'a device waiting for approval');
  await host.run(invoke('venue.approve', { device, role }));
  return device;
}

/**
 * Resolves, in this laptop's clock, at the frame that first draws what `predicate` (over the page,
 * ) looks for; null when it never does.
 */
const watchScreen = (laptop, predicate) =>
  laptop.run(
    `const check = ${predicate};
     return await new Promise((resolve) => {
       const observer = new MutationObserver(() => seen());
       const timer = setTimeout(() => { observer.disconnect(); resolve(null); }, 8000);
       const seen = () => {
         if (!check()) return false;
         observer.disconnect();
         clearTimeout(timer);
         requestAnimationFrame(() => resolve(Date.now()));
         return true;
       };
       if (!seen()) observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
     });`,
    { timeoutMs: 20000 },
  );

const scheduledEnd = `(document.querySelector('[data-testid="timer-scheduled-end"]')?.textContent.trim() ?? '')`;
const screens = {
  running: `() => ${scheduledEnd}.startsWith('終了予定')`,
  // The end a minute later: the text changes from what it was.
  endMoved: `(() => { const before = ${scheduledEnd}; return () => ${scheduledEnd} !== before && ${scheduledEnd}.startsWith('終了予定'); })()`,
  paused: `() => !${scheduledEnd}.startsWith('終了予定')`,
  round2: `() => document.querySelector('[data-testid="round-label"]')?.textContent.trim() === 'Round 2'`,
};

let approved;

test('two laptops join by code and the host approves each with a role', async () => {
  await host.reloadWith('varnel:venue-session', { mode: 'hosting' });
  await operator.reloadWith('varnel:venue-session', { mode: 'joined', code: await newCode() });
  const operatorDevice = await approveNext('clock-operator');
  await staff.reloadWith('varnel:venue-session', { mode: 'joined', code: await newCode() });
  const staffDevice = await approveNext('staff');
  approved = { operatorDevice, staffDevice };
  const devices = await host.run(invoke('venue.devices'));
  assert.deepEqual(
    devices.approved.map((d) => [d.role, d.connected]),
    [
      ['clock-operator', true],
      ['staff', true],
    ],
  );
  // The staff laptop follows the clock; its timer page says why its buttons are off.
  const lock = await waitFor(
    () => staff.run(`return document.querySelector('[data-testid="timer-lock"]')?.textContent ?? '';`),
    'the staff laptop to know its role',
  );
  assert.match(lock, /スタッフ/);
  assert.equal(await operator.run(`return document.querySelector('[data-testid="timer-lock"]') === null;`), true);
});

async function propagate(from, action, predicate) {
  const others = laptops.filter((l) => l !== from);
  const watchers = others.map((l) => watchScreen(l, predicate));
  // The watchers are running before the change is made.
  await sleep(400);
  const at = from.real(await from.run(`${action}; return Date.now();`));
  const seen = await Promise.all(watchers);
  return others.map((l, i) => {
    assert.notEqual(seen[i], null, `${l.name} never showed the change`);
    return l.real(seen[i]) - at;
  });
}

test('a start, an adjustment, a stop and a round change on one laptop are drawn on the others', async () => {
  // The first running round a program draws runs its code cold, whichever laptop started it (a
  // local click too): on this machine about 170 ms before the frame. Warmed once, the figures
  // below are the session's own.
  await propagate(host, `button('スタート').click()`, screens.running);
  await propagate(host, `button('ストップ').click()`, screens.paused);
  const delays = [];
  delays.push(...(await propagate(host, `button('スタート').click()`, screens.running)));
  await sleep(1500);
  // +1 minute on the operator's laptop: every laptop's scheduled end moves a minute later.
  delays.push(...(await propagate(operator, `button('+1分').click()`, screens.endMoved)));
  delays.push(...(await propagate(operator, `button('ストップ').click()`, screens.paused)));
  delays.push(...(await propagate(host, `button('次のラウンド').click()`, screens.round2)));
  const sorted = [...delays].sort((a, b) => a - b);
  console.log(`# propagation ms: ${delays.join(' ')}; median ${sorted[sorted.length >> 1]}`);
  // A bound that only a broken link passes over; the figures against their goal (200 ms) are
  // host/bench/venue.mjs's.
  for (const d of delays) assert.ok(d <= 1000, `a change took ${d} ms to show`);
});

/** Sets a field as typing would, so the page's bindings hear it. */
const typing = `const type = (el, value) => {
  Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), 'value').set.call(el, value);
  el.dispatchEvent(new Event('input', { bubbles: true }));
};
const until = async (find, what) => {
  for (let i = 0; i < 200; i++) { const found = find(); if (found) return found; await wait(25); }
  throw new Error('not found: ' + what);
};`;

test('each laptop gives an alert at the shared due time, whatever its clock says', async () => {
  const from = laptops.map((l) => l.arrivals.length);
  // A new round, then 3:06 left: the 3-minute warning comes due in 6 s on every laptop.
  await host.run(`button('スタート').click(); await wait(300);
    ${typing}
    button('残り時間を設定').click();
    const minutes = await until(() => document.querySelector('input[aria-label="分"]'), 'the minutes');
    type(minutes, '3');
    type(document.querySelector('input[aria-label="秒"]'), '6');
    await wait(50);
    // The dialog's own 設定, not the page's settings button of the same name.
    [...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent.trim() === '設定').click();
    return true;`);
  const due = await host.run(
    `const s = timerState(); const m = s.timers['メインタイマー']; return m.startedAt + (s.baseSeconds - 180) * 1000;`,
  );
  const body = '残り3分まで 終了しました';
  const arrivals = await Promise.all(
    laptops.map((l, i) =>
      waitFor(() => l.arrivals.slice(from[i]).find((n) => n.body === body), `${l.name}: the alert`, 30000),
    ),
  );
  const spread = arrivals.map((a) => a.at - due);
  console.log(`# alert after the shared due time, ms: ${laptops.map((l, i) => `${l.name} ${spread[i]}`).join(', ')}`);
  // Clocks 5 s and 4 s off would put an uncorrected alert seconds away; the figures against their
  // goal (100 ms) are host/bench/venue.mjs's.
  for (const [i, d] of spread.entries()) assert.ok(Math.abs(d) <= 500, `${laptops[i].name}: ${d} ms off`);
  // Each once: nothing earlier in the round was announced again or late.
  await sleep(1000);
  for (const [i, l] of laptops.entries()) {
    assert.deepEqual(
      l.arrivals.slice(from[i]).map((n) => n.body),
      [body],
      `${l.name}: only the 3-minute warning`,
    );
  }
});

const memo = (table, text) => `${typing}
  [...document.querySelectorAll('nav a, nav button, aside a, aside button')].find((e) => e.textContent.includes('裁定記録')).click();
  const tab = await until(() => [...document.querySelectorAll('[role="tab"]')].find((t) => t.textContent.trim() === 'メモ'), 'the memo tab');
  tab.click();
  await wait(100);
  type(await until(() => document.getElementById('ruling-table'), 'the table field'), ${JSON.stringify(table)});
  type(await until(() => document.querySelector('textarea[placeholder="観察メモを記入"]'), 'the memo'), ${JSON.stringify(text)});
  await wait(50);
  button('保存').click();
  await wait(100);
  return JSON.parse(localStorage.getItem('varnel:ruling-log') || '[]').map((e) => e.id);`;

const rulingNotes = (laptop) =>
  laptop.run(`return JSON.parse(localStorage.getItem('varnel:ruling-log') || '[]').map((e) => JSON.stringify(e));`);

test('a ruling written on a staff laptop appears on the host and the operator', async () => {
  const ids = await staff.run(memo('12', '山札の順番を確認'));
  assert.equal(ids.length, 1);
  for (const laptop of [host, operator]) {
    await waitFor(
      async () => (await rulingNotes(laptop)).some((e) => e.includes('山札の順番を確認') && e.includes(ids[0])),
      `${laptop.name}: the staff laptop's ruling`,
    );
  }
});

const showTimer = `[...document.querySelectorAll('nav a, nav button, aside a, aside button')].find((e) => e.textContent.includes('タイマー')).click();
  await wait(200);`;

test('a viewer’s attempt to change the clock changes nothing anywhere', async () => {
  await host.run(invoke('venue.approve', { device: approved.staffDevice, role: 'viewer' }));
  await staff.run(`${showTimer} return true;`);
  await waitFor(
    async () =>
      (await staff.run(`return document.querySelector('[data-testid="timer-lock"]')?.textContent ?? '';`)).includes(
        '閲覧のみ',
      ),
    'the viewer to know its role',
  );
  const before = await host.run(`return timerState();`);
  // The buttons are off, and the keys get no further.
  const disabled = await staff.run(`
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key: ' ', code: 'Space', bubbles: true }));
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', code: 'ArrowRight', bubbles: true }));
    return button('スタート').disabled;`);
  assert.equal(disabled, true);
  await sleep(1000);
  assert.deepEqual(await host.run(`return timerState();`), before);
  assert.equal((await staff.run(`return timerState();`)).running, before.running);
});

test('the others keep counting through the host’s crash, and resync without losing a change made meanwhile', async () => {
  host.app.child.kill('SIGKILL');
  await host.app.done;
  for (const laptop of [operator, staff]) {
    await waitFor(
      async () => (await laptop.run(`return document.body.textContent.includes('未同期');`)) === true,
      `${laptop.name}: shows unsynced`,
    );
    assert.equal((await laptop.run(`return timerState();`)).running, true, `${laptop.name} keeps counting`);
  }
  // Meanwhile the operator stops the round.
  await operator.run(`button('ストップ').click(); return true;`);
  const stopped = await operator.run(`return timerState().timers['メインタイマー'].pausedRemaining;`);

  await host.launch();
  for (const laptop of [host, staff]) {
    await waitFor(
      async () => {
        const s = await laptop.run(`return timerState();`);
        return s.running === false && s.timers['メインタイマー']?.pausedRemaining === stopped;
      },
      `${laptop.name}: the operator's stop`,
      30000,
    );
  }
  for (const laptop of [operator, staff]) {
    await waitFor(
      async () => (await laptop.run(`return document.body.textContent.includes('同期中');`)) === true,
      `${laptop.name}: synced again`,
      30000,
    );
  }
  // The ruling written before the crash is still on every laptop that may read it.
  for (const laptop of [host, operator]) assert.equal((await rulingNotes(laptop)).length, 1);
});

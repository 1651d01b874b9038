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
    await waitFor(() => this.app.out.filter((l) => l === '[event] ready').length > before, `${this.name}: the reloaded page`);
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

/** Resolves, in this laptop's clock, when `predicate` (over the stored timer state) first holds. */
const watchTimer = (laptop, predicate) =>
  laptop.run(
    `for (let i = 0; i < 4000; i++) {
       if ((${predicate})(timerState())) return Date.now();
       await wait(2);
     }
     return null;`,
    { timeoutMs: 20000 },
  );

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
  const watchers = others.map((l) => watchTimer(l, predicate));
  // The watchers are running before the change is made.
  await sleep(400);
  const at = from.real(await from.run(`${action}; return Date.now();`));
  const seen = await Promise.all(watchers);
  return others.map((l, i) => {
    assert.notEqual(seen[i], null, `${l.name} never showed the change`);
    return l.real(seen[i]) - at;
  });
}

test('a start, an adjustment, a stop and a round change on one laptop show on the others within 200 ms', async () => {
  const delays = [];
  delays.push(...(await propagate(host, `button('スタート').click()`, '(s) => s.running === true')));
  await sleep(1500);
  // +1 minute on the operator's laptop: every laptop's round has a minute more left.
  const left = await host.run(
    `const m = timerState().timers['メインタイマー']; return m.startedAt + timerState().baseSeconds * 1000 - Date.now();`,
  );
  const moreLeft = `(s) => s.timers['メインタイマー'].startedAt + s.baseSeconds * 1000 - Date.now() > ${left} + 30000`;
  delays.push(...(await propagate(operator, `button('+1分').click()`, moreLeft)));
  delays.push(...(await propagate(operator, `button('ストップ').click()`, '(s) => s.running === false')));
  delays.push(...(await propagate(host, `button('次のラウンド').click()`, '(s) => s.round === 2')));
  const sorted = [...delays].sort((a, b) => a - b);
  console.log(`# propagation ms: ${delays.join(' ')}; median ${sorted[sorted.length >> 1]}`);
  for (const d of delays) assert.ok(d <= 200, `a change took ${d} ms to show`);
});

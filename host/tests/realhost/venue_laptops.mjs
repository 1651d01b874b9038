// Laptops of one venue on this machine, each a real program (test build) with its own display,
// session bus, notification server and folders, driven step by step; shared by the venue's
// real-host test and its benchmark.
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

export class Laptop {
  /** `wrap` starts the program through a command (a network namespace); `env` adds to its variables. */
  constructor(name, offsetMs, { wrap = [], env = {} } = {}) {
    this.name = name;
    this.offsetMs = offsetMs;
    this.wrap = wrap;
    this.env = env;
  }

  async start() {
    this.session = await new Session().start();
    this.session.wrap = this.wrap;
    this.arrivals = this.session.notificationArrivals();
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
      ...this.env,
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

export const invoke = (command, args = {}) =>
  `return await window.__VARNEL__.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)});`;

/** A fresh code from the hosting laptop. */
export async function newCode(host) {
  const answer = await host.run(invoke('venue.host'));
  if (answer.codes.length === 0) throw new Error('the host offers no code');
  return answer.codes[0].typed;
}

/** Waits until the host sees one device waiting, and approves it with `role`. */
export async function approveNext(host, role) {
  const device = await waitFor(async () => {
    const devices = await host.run(invoke('venue.devices'));
    return devices.waiting[0]?.device;
  }, 'a device waiting for approval');
  await host.run(invoke('venue.approve', { device, role }));
  return device;
}

/** The host opens its session and each other laptop joins with `roles[i]`; answers their devices. */
export async function joinAll(host, others, roles) {
  await host.reloadWith('varnel:venue-session', { mode: 'hosting' });
  const devices = [];
  for (const [i, laptop] of others.entries()) {
    await laptop.reloadWith('varnel:venue-session', { mode: 'joined', code: await newCode(host) });
    devices.push(await approveNext(host, roles[i]));
  }
  return devices;
}

/**
 * Resolves, in this laptop's clock, at the frame that first draws what `predicate` (over the page,
 * ) looks for; null when it never does.
 */
export const watchScreen = (laptop, predicate) =>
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

export const scheduledEnd = `(document.querySelector('[data-testid="timer-scheduled-end"]')?.textContent.trim() ?? '')`;
export const screens = {
  running: `() => ${scheduledEnd}.startsWith('終了予定')`,
  // The end a minute later: the text changes from what it was.
  endMoved: `(() => { const before = ${scheduledEnd}; return () => ${scheduledEnd} !== before && ${scheduledEnd}.startsWith('終了予定'); })()`,
  paused: `() => !${scheduledEnd}.startsWith('終了予定')`,
  round2: `() => document.querySelector('[data-testid="round-label"]')?.textContent.trim() === 'Round 2'`,
};

/**
 * Makes a change on `from` and answers, for each of `laptops` but `from`, the ms of real time from
 * the change to the frame that draws it.
 */
export async function propagate(laptops, from, action, predicate) {
  const others = laptops.filter((l) => l !== from);
  const watchers = others.map((l) => watchScreen(l, predicate));
  // The watchers are running before the change is made.
  await sleep(400);
  const at = from.real(await from.run(`${action}; return Date.now();`));
  const seen = await Promise.all(watchers);
  return others.map((l, i) => {
    if (seen[i] === null) throw new Error(`${l.name} never showed the change`);
    return l.real(seen[i]) - at;
  });
}

/** Sets a field as typing would, so the page's bindings hear it. */
export const typing = `const type = (el, value) => {
  Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), 'value').set.call(el, value);
  el.dispatchEvent(new Event('input', { bubbles: true }));
};
const until = async (find, what) => {
  for (let i = 0; i < 200; i++) { const found = find(); if (found) return found; await wait(25); }
  throw new Error('not found: ' + what);
};`;

export const alertBody = '残り3分まで 終了しました';

/**
 * Starts the round on `host` and leaves `lead` seconds before its 3-minute warning; answers the
 * warning's due time (real) and its arrival at each laptop's notification server.
 */
export async function threeMinuteWarning(host, laptops, lead) {
  const from = laptops.map((l) => l.arrivals.length);
  await host.run(`if (!timerState().running) button('スタート').click();
    await wait(300);
    ${typing}
    button('残り時間を設定').click();
    const minutes = await until(() => document.querySelector('input[aria-label="分"]'), 'the minutes');
    type(minutes, '3');
    type(document.querySelector('input[aria-label="秒"]'), '${String(lead).padStart(2, '0')}');
    await wait(50);
    // The dialog's own 設定, not the page's settings button of the same name.
    [...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent.trim() === '設定').click();
    return true;`);
  const due = host.real(
    await host.run(
      `const s = timerState(); const m = s.timers['メインタイマー']; return m.startedAt + (s.baseSeconds - 180) * 1000;`,
    ),
  );
  const arrivals = await Promise.all(
    laptops.map((l, i) =>
      waitFor(
        () => l.arrivals.slice(from[i]).find((n) => n.body === alertBody),
        `${l.name}: the alert`,
        lead * 1000 + 20000,
      ),
    ),
  );
  return { due, arrivals };
}

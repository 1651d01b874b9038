// Three laptops of one venue on this machine, each a real program with its own display, session
// bus, notification server and folders: one hosts, two join by code through the machine's own
// address, the host approves them with roles. The clocks of the two that join run 5 s ahead and
// 4 s behind. A change on one laptop shows on the others, alerts fall at the shared moment on
// all three, rulings reach every staff laptop, a viewer changes nothing, and the others carry
// on through the host's crash and resync when it comes back.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { waitFor } from './harness.mjs';
import {
  Laptop,
  alertBody,
  approveNext,
  invoke,
  newCode,
  joinAll,
  propagate as propagateAmong,
  screens,
  threeMinuteWarning,
  typing,
  watchScreen,
} from './venue_laptops.mjs';

const propagate = (from, action, predicate) => propagateAmong(laptops, from, action, predicate);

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

let approved;

test('two laptops join by code and the host approves each with a role', async () => {
  const [operatorDevice, staffDevice] = await joinAll(host, [operator, staff], ['clock-operator', 'staff']);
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
  // Until its role arrives the page says it waits for approval; then it names the role.
  const lock = await waitFor(async () => {
    const text = await staff.run(`return document.querySelector('[data-testid="timer-lock"]')?.textContent ?? '';`);
    return text.includes('承認待ち') ? null : text;
  }, 'the staff laptop to know its role');
  assert.match(lock, /スタッフ/);
  assert.equal(await operator.run(`return document.querySelector('[data-testid="timer-lock"]') === null;`), true);
});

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

test('each laptop gives an alert at the shared due time, whatever its clock says', async () => {
  const from = laptops.map((l) => l.arrivals.length);
  // A new round, then 3:06 left: the 3-minute warning comes due in 6 s on every laptop.
  const { due, arrivals } = await threeMinuteWarning(host, laptops, 6);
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
      [alertBody],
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

const openPage = (label) =>
  `[...document.querySelectorAll('nav a, nav button, aside a, aside button')].find((e) => e.textContent.includes(${JSON.stringify(label)}) || (e.getAttribute('aria-label') ?? '').startsWith(${JSON.stringify(label)})).click();
  await wait(150);`;

const tableLine = (table) =>
  `return document.querySelector('[data-testid="venue-tables"] li[data-table="${table}"]')?.textContent ?? '';`;

test('a staff laptop shares its match log as a table, and the others see each turn', async () => {
  await staff.run(`${typing}
    ${openPage('会場共有')}
    const field = await until(() => document.querySelector('input[aria-label="この端末の卓番号"]'), 'the table field');
    type(field, '12');
    await wait(50);
    button('この卓として共有').click();
    return true;`);
  await waitFor(
    async () =>
      (await staff.run(`return document.querySelector('[data-testid="venue-table-share"]')?.textContent ?? '';`)) ===
      '卓 12 の記録として共有中',
    'the staff laptop to share table 12',
  );
  await staff.run(`${typing}
    ${openPage('卓付きログ')}
    type(await until(() => document.querySelector('input[aria-label="先攻選手"]'), 'the name field'), '高橋');
    await wait(50);
    button('次の番').click();
    return true;`);
  for (const laptop of [host, operator]) {
    await laptop.run(`${openPage('会場共有')} return true;`);
    await waitFor(async () => {
      const line = await laptop.run(tableLine(12));
      return line.includes('高橋 対 後攻') && line.includes('後攻の番');
    }, `${laptop.name}: table 12's turn`);
  }
  // The head judge's laptop opens the table's history.
  const history = await host.run(`
    document.querySelector('[data-testid="venue-tables"] li[data-table="12"] button').click();
    await wait(100);
    return document.querySelector('[data-testid="venue-tables"] [data-testid="match-history"]') !== null;`);
  assert.equal(history, true);
  for (const laptop of laptops) await laptop.run(`${openPage('タイマー')} return true;`);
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

/** The host's program dies at once; the others notice. */
async function crashHost() {
  host.app.child.kill('SIGKILL');
  await host.app.done;
  for (const laptop of [operator, staff]) {
    await waitFor(
      async () => (await laptop.run(`return document.body.textContent.includes('未同期');`)) === true,
      `${laptop.name}: shows unsynced`,
    );
  }
}

test('the others keep counting through the host’s crash, and resync without losing a change made meanwhile', async () => {
  await crashHost();
  for (const laptop of [operator, staff]) {
    assert.equal((await laptop.run(`return timerState();`)).running, true, `${laptop.name} keeps counting`);
  }
  // Meanwhile the operator stops the round and writes a ruling.
  await operator.run(`button('ストップ').click(); return true;`);
  const stopped = await operator.run(`return timerState().timers['メインタイマー'].pausedRemaining;`);
  await operator.run(memo('7', 'ホスト不在中の記録'));

  await host.launch();
  for (const laptop of [host, staff]) {
    await waitFor(async () => {
      const s = await laptop.run(`return timerState();`);
      return s.running === false && s.timers['メインタイマー']?.pausedRemaining === stopped;
    }, `${laptop.name}: the operator's stop`);
  }
  for (const laptop of [operator, staff]) {
    await waitFor(
      async () => (await laptop.run(`return document.body.textContent.includes('同期中');`)) === true,
      `${laptop.name}: synced again`,
    );
  }
  // The ruling written before the crash and the one written during it are on every laptop that
  // may read them.
  for (const laptop of [host, operator]) {
    await waitFor(async () => {
      const notes = await rulingNotes(laptop);
      return notes.length === 2 && notes.some((e) => e.includes('ホスト不在中の記録'));
    }, `${laptop.name}: both rulings`);
  }
});

const rulingTexts = async (laptop) =>
  Object.fromEntries(
    (await rulingNotes(laptop)).map((e) => {
      const entry = JSON.parse(e);
      return [entry.id, entry.text];
    }),
  );

const openRuling = (id) => `${typing}
  ${openPage('裁定記録')}
  const item = await until(() => document.querySelector('[data-testid="ruling-entry"][data-id="${id}"]'), 'the entry');
  if (item.dataset.open !== 'true') item.querySelector('button').click();
  await wait(100);
  const inItem = (name) => [...item.querySelectorAll('button')].find((b) => b.textContent.trim() === name);`;

const editMemo = (id, text) => `${openRuling(id)}
  inItem('修正').click();
  await wait(100);
  type(await until(() => document.querySelector('textarea[placeholder="観察メモを記入"]'), 'the memo'), ${JSON.stringify(text)});
  await wait(50);
  button('更新して保存').click();
  await wait(100);
  return true;`;

const deleteRuling = (id) => `${openRuling(id)}
  inItem('削除').click();
  await wait(100);
  return true;`;

test('rulings edited on two laptops and one deleted while the host is away come together everywhere', async () => {
  await host.run(invoke('venue.approve', { device: approved.staffDevice, role: 'staff' }));
  await host.run(memo('3', '三件目の記録'));
  const before = await waitFor(async () => {
    const texts = await rulingTexts(staff);
    return Object.keys(texts).length === 3 ? texts : null;
  }, 'staff: the three rulings');
  const idOf = (text) => Object.keys(before).find((id) => before[id].includes(text));
  const [first, second, third] = [idOf('山札の順番を確認'), idOf('ホスト不在中の記録'), idOf('三件目の記録')];

  await crashHost();
  await operator.run(editMemo(first, '山札の順番を確認（操作端末で修正）'));
  await operator.run(deleteRuling(third));
  await staff.run(editMemo(second, 'ホスト不在中の記録（スタッフ端末で修正）'));

  await host.launch();
  for (const laptop of laptops) {
    await waitFor(async () => {
      const texts = await rulingTexts(laptop);
      return (
        Object.keys(texts).length === 2 &&
        texts[first]?.includes('操作端末で修正') &&
        texts[second]?.includes('スタッフ端末で修正')
      );
    }, `${laptop.name}: both corrections, and the deletion`);
  }
  for (const laptop of laptops) await laptop.run(`${openPage('タイマー')} return true;`);
});

test('a laptop never approved receives nothing; approved mid-round it shows the time at once; revoked, nothing again', async () => {
  const newcomer = new Laptop('newcomer', 2500);
  try {
    await newcomer.start();
    await operator.run(`if (!timerState().running) button('スタート').click(); return true;`);
    await newcomer.reloadWith('varnel:venue-session', { mode: 'joined', code: await newCode(host) });
    await waitFor(async () => (await host.run(invoke('venue.devices'))).waiting.length === 1, 'the newcomer waiting');
    await host.run(memo('5', '承認前の記録'));
    await sleep(1500);
    assert.deepEqual(await rulingNotes(newcomer), [], 'no ruling reaches a laptop not yet approved');
    assert.equal((await newcomer.run(`return timerState();`)).running ?? false, false, 'nor the clock');

    const watch = watchScreen(newcomer, screens.running);
    await sleep(300);
    const approvedAt = newcomer.real(await newcomer.run(`return Date.now();`));
    const device = await approveNext(host, 'viewer');
    const drawn = await watch;
    assert.notEqual(drawn, null, 'the newcomer draws the running round');
    console.log(
      `# joined mid-round: the running round drawn ${Math.round(newcomer.real(drawn) - approvedAt)} ms after approval`,
    );
    const end = (laptop) =>
      laptop.run(
        `const s = timerState(); const m = s.timers['メインタイマー']; return m.startedAt + s.baseSeconds * 1000;`,
      );
    await waitFor(async () => {
      const apart = Math.abs(newcomer.real(await end(newcomer)) - operator.real(await end(operator)));
      return apart < 100;
    }, 'the newcomer’s round to end when the operator’s does');
    // A viewer reads the clock only.
    assert.deepEqual(await rulingNotes(newcomer), []);

    await host.run(invoke('venue.revoke', { device }));
    await newcomer.run(`${openPage('会場共有')} return true;`);
    await waitFor(
      async () => (await newcomer.run(`return document.body.textContent.includes('取り消されました');`)) === true,
      'the newcomer told it was revoked',
    );
    await newcomer.run(`${openPage('タイマー')} return true;`);
    assert.match(
      await newcomer.run(`return document.querySelector('[data-testid="timer-lock"]')?.textContent ?? '';`),
      /参加を断られました/,
      'its timer page says why its buttons stay off',
    );
    await operator.run(`button('ストップ').click(); return true;`);
    await waitFor(async () => (await host.run(`return timerState().running;`)) === false, 'the host: the stop');
    await sleep(1000);
    assert.equal(await newcomer.run(`return timerState().running;`), true, 'the revoked laptop hears no more');
  } finally {
    await newcomer.session?.close();
  }
});

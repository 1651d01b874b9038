// The system's save and open dialogs in the real program, answered as a user would: by default in
// GTK's own file chooser (what a desktop without a portal shows), typed into under the virtual
// display; with VARNEL_PORTAL_TESTS=1 also through a stand-in desktop portal on the session's
// private bus, which GTK's portal client asks instead.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import {
  chmodSync,
  existsSync,
  lstatSync,
  mkdirSync,
  readFileSync,
  readdirSync,
  statSync,
  symlinkSync,
  truncateSync,
  writeFileSync,
} from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { Session, build, settings, waitFor } from './harness.mjs';

const titles = { ファイルに保存: 'save', ファイルを開く: 'open' };

// GTK's own chooser: a transient window of the main one. A save keeps the name the page suggested
// (the user picks the folder); an open takes the typed path; null cancels; undefined takes what the
// dialog offers.
function gtkChooser() {
  let s;
  const seen = new Set();
  // Quiet: a window that goes while xdotool or xprop walks the tree makes them fail with an X error.
  const x = (...args) => execFileSync(args[0], args.slice(1), { env: s.env(), encoding: 'utf8', stdio: 'pipe' });
  // An X error answers nothing; only a search that found none answers "none".
  const visible = (pattern) => {
    try {
      return x('xdotool', 'search', '--onlyvisible', '--name', pattern).trim().split('\n').filter(Boolean);
    } catch (e) {
      return e.stderr ? null : [];
    }
  };
  const transientFor = (id) => {
    try {
      return Number(x('xprop', '-id', id, 'WM_TRANSIENT_FOR').match(/# (0x[0-9a-f]+)/)?.[1]);
    } catch {
      return null; // gone meanwhile
    }
  };
  const closed = (id) => {
    try {
      return !/Map State: IsViewable/.test(x('xwininfo', '-id', id));
    } catch (e) {
      return /BadWindow/.test(e.stderr);
    }
  };
  const key = (id, ...keys) => {
    s.x('xdotool', 'windowfocus', '--sync', id);
    s.x('xdotool', 'key', '--clearmodifiers', ...keys);
  };
  const type = (text) => s.x('xdotool', 'type', '--clearmodifiers', '--delay', '20', text);
  return {
    name: "GTK's own file chooser",
    confirmsOverwrite: true,
    showsFolder: true,
    async start() {
      s = await new Session().start();
      // The first dialog opens in the user's documents folder.
      mkdirSync(s.file('Documents'));
      writeFileSync(s.file('config', 'user-dirs.dirs'), 'XDG_DOCUMENTS_DIR="$HOME/Documents"\n');
      return s;
    },
    launch(script) {
      // The X server hands a new program the window ids an ended one had.
      seen.clear();
      return s.launch(script);
    },
    async answer(path) {
      const id = await waitFor(
        () => visible(`^(${Object.keys(titles).join('|')})$`)?.find((w) => !seen.has(w)),
        'the file dialog',
      );
      seen.add(id);
      const dialog = {
        kind: titles[s.x('xdotool', 'getwindowname', id).trim()],
        parent: transientFor(id),
        main: Number(await waitFor(() => visible(settings.windowTitle)?.[0], 'the main window')),
        confirmed: false,
      };
      if (path && dialog.kind === 'save') {
        key(id, 'Home');
        type(`${dirname(path)}/`);
      } else if (path) {
        key(id, 'ctrl+l');
        type(path);
      }
      // Enter takes the name as typed, or as offered (in the folder the dialog opened in).
      const last = path === null ? 'Escape' : 'Return';
      key(id, last);
      let pressed = Date.now();
      await waitFor(() => {
        // Over an existing file GTK asks first, in a window of the dialog's own: the user replaces it.
        const ask = visible('^$')?.find((w) => !seen.has(w) && transientFor(w) === Number(id));
        if (ask) {
          seen.add(ask);
          dialog.confirmed = true;
          key(ask, 'Return');
          return false;
        }
        if (closed(id)) return true;
        // The path entry's completion pop-up can take the key, as it would a person's: press it again.
        if (!dialog.confirmed && Date.now() - pressed > 2000) {
          try {
            key(id, last);
          } catch {
            // closed meanwhile
          }
          pressed = Date.now();
        }
        return false;
      }, 'the file dialog to close');
      return dialog;
    },
  };
}

// The stand-in portal: it prints each request and sends the answer it is given.
function portalChooser() {
  let s;
  let portal;
  let asked = 0;
  return {
    name: 'the desktop portal',
    confirmsOverwrite: false,
    // What a sandboxed program (or GTK_USE_PORTAL=1) gets; the same checks again, so only on request.
    skip: !process.env.VARNEL_PORTAL_TESTS && 'the desktop portal variant (VARNEL_PORTAL_TESTS=1 runs it)',
    async start() {
      s = await new Session().start();
      const child = spawn(join(build, 'host', 'fake-portal'), [], {
        stdio: ['pipe', 'pipe', 'inherit'],
        env: s.env(),
      });
      s.procs.push(child);
      portal = { child, lines: [] };
      let buf = '';
      child.stdout.on('data', (d) => {
        buf += d;
        const parts = buf.split('\n');
        buf = parts.pop();
        portal.lines.push(...parts);
      });
      await waitFor(() => portal.lines.includes('ready'), 'the stand-in portal');
      return s;
    },
    launch: (script) => s.launch(script, { GTK_USE_PORTAL: '1' }),
    async answer(path) {
      const line = await waitFor(
        () => portal.lines.filter((l) => l.startsWith('save ') || l === 'open')[asked],
        `dialog ${asked + 1}`,
      );
      asked++;
      portal.child.stdin.write(path === null ? 'cancel\n' : `accept ${path}\n`);
      const [kind, name] = line.split(/ (.*)/);
      if (kind === 'save') assert.equal(name, basename(path ?? name), 'the suggested name');
      return { kind };
    },
  };
}

for (const chooser of [gtkChooser(), portalChooser()]) {
  describe(chooser.name, { skip: chooser.skip }, () => {
    let s;
    before(async () => {
      s = await chooser.start();
    });
    after(() => s?.close());

    // A person takes a moment between two dialogs.
    const pause = 'const pause = () => new Promise((r) => setTimeout(r, 500));';
    const text = '\ufeff時刻,卓,メモ\r\n2026-12-16 10:00,12,"遅延, 警告 ""2回目"""\r\n';

    test('a save writes exactly the bytes to the chosen file, replaces what was there, and answers a cancel', async (t) => {
      const out = s.file('exports');
      mkdirSync(out);
      const victim = s.file('victim.txt');
      writeFileSync(victim, 'keep me');
      symlinkSync(victim, join(out, 'planted.csv'));
      writeFileSync(join(out, 'old.csv'), 'yesterday, a longer text than the new one\n'.repeat(50));
      const oldInode = statSync(join(out, 'old.csv')).ino;
      const locked = s.file('read-only');
      mkdirSync(locked);
      chmodSync(locked, 0o555);
      const asRoot = process.getuid() === 0;

      const app = chooser.launch(`
        ${pause}
        const save = (name) => pause().then(() => window.__VARNEL__.invoke('file.save', { name, type: 'csv', text: ${JSON.stringify(text)} })
          .catch((e) => 'error: ' + e.message));
        const answers = [];
        for (const name of ['ジャッジ記録', 'planted', 'old', 'cancelled', 'locked']) answers.push(await save(name));
        return answers;
      `);
      t.after(() => app.stop());
      const dialogs = [];
      for (const path of [
        join(out, 'ジャッジ記録.csv'),
        join(out, 'planted.csv'),
        join(out, 'old.csv'),
        null,
        join(locked, 'locked.csv'),
      ])
        dialogs.push(await chooser.answer(path));
      const answers = await app.evalResult();

      assert.deepEqual(
        dialogs.map((d) => d.kind),
        ['save', 'save', 'save', 'save', 'save'],
      );
      if (chooser.confirmsOverwrite) {
        assert.deepEqual(
          dialogs.map((d) => d.confirmed),
          [false, true, true, false, false],
          'GTK asked before replacing each existing file',
        );
        for (const d of dialogs) assert.equal(d.parent, d.main, 'the dialog belongs to the main window');
      }
      assert.deepEqual(answers.slice(0, 4), [
        { status: 'saved', name: 'ジャッジ記録.csv' },
        { status: 'saved', name: 'planted.csv' },
        { status: 'saved', name: 'old.csv' },
        { status: 'cancelled' },
      ]);
      assert.equal(readFileSync(join(out, 'ジャッジ記録.csv'), 'utf8'), text, 'the bytes the page handed over');
      assert.equal(readFileSync(victim, 'utf8'), 'keep me', 'the link was not followed');
      assert.ok(!lstatSync(join(out, 'planted.csv')).isSymbolicLink());
      assert.equal(readFileSync(join(out, 'planted.csv'), 'utf8'), text);
      assert.equal(readFileSync(join(out, 'old.csv'), 'utf8'), text, 'the old text is gone, tail and all');
      assert.notEqual(statSync(join(out, 'old.csv')).ino, oldInode, 'a new file renamed over the old one');
      assert.deepEqual(
        readdirSync(out).sort(),
        ['old.csv', 'planted.csv', 'ジャッジ記録.csv'],
        'nothing for the cancel, no partial or temporary file',
      );
      if (!asRoot) {
        assert.equal(answers[4], 'error: could not save locked.csv: Permission denied');
        assert.deepEqual(readdirSync(locked), []);
      }
    });

    test('an open hands the page the chosen file text, or a clear refusal', async (t) => {
      const day = s.file('day.json');
      writeFileSync(day, '\ufeff{"format":1,"keys":{"varnel:matching-url":"https://pairings.example/r1"}}');
      const binary = s.file('photo.json');
      writeFileSync(binary, Buffer.from([0x89, 0x50, 0x4e, 0x47, 0xff, 0xfe, 0x00, 0x01]));
      const big = s.file('big.json');
      writeFileSync(big, '');
      truncateSync(big, 32 * 1024 * 1024 + 1);
      const app = chooser.launch(`
        ${pause}
        const open = () =>
          pause().then(() => window.__VARNEL__.invoke('file.open', { type: 'json' }).catch((e) => 'error: ' + e.message));
        return [await open(), await open(), await open(), await open()];
      `);
      t.after(() => app.stop());
      const dialogs = [];
      for (const path of [day, binary, big, null]) dialogs.push(await chooser.answer(path));
      assert.deepEqual(
        dialogs.map((d) => d.kind),
        ['open', 'open', 'open', 'open'],
      );
      assert.deepEqual(await app.evalResult(), [
        {
          status: 'opened',
          name: 'day.json',
          text: '{"format":1,"keys":{"varnel:matching-url":"https://pairings.example/r1"}}',
        },
        'error: photo.json is not UTF-8 text',
        'error: big.json is too large (at most 32 MB)',
        { status: 'cancelled' },
      ]);
      assert.ok(existsSync(day), 'reading changes nothing');
    });

    test('one dialog at a time: another save or open while one is open is refused', async (t) => {
      const app = chooser.launch(`
        const invoke = (cmd, args) => window.__VARNEL__.invoke(cmd, args).catch((e) => 'error: ' + e.message);
        // Sent together, so the program has all three before anyone could answer the first dialog.
        const first = invoke('file.save', { name: 'first', type: 'text', text: 'one' });
        const second = invoke('file.save', { name: 'second', type: 'text', text: 'two' });
        const third = invoke('file.open', { type: 'text' });
        return { refused: [await second, await third], first: await first };
      `);
      t.after(() => app.stop());
      await chooser.answer(null);
      assert.deepEqual(await app.evalResult(), {
        refused: ['error: a file dialog is already open', 'error: a file dialog is already open'],
        first: { status: 'cancelled' },
      });
    });

    if (chooser.showsFolder)
      test('the first dialog opens in the documents folder, the next one where the last file went', async (t) => {
        const elsewhere = s.file('elsewhere');
        mkdirSync(elsewhere);
        const app = chooser.launch(`
          ${pause}
          const save = (name) => pause().then(() => window.__VARNEL__.invoke('file.save', { name, type: 'text', text: name }).catch((e) => 'error: ' + e.message));
          return [await save('a'), await save('b'), await save('c')];
        `);
        t.after(() => app.stop());
        await chooser.answer(undefined);
        await chooser.answer(join(elsewhere, 'b.txt'));
        await chooser.answer(undefined);
        assert.deepEqual(await app.evalResult(), [
          { status: 'saved', name: 'a.txt' },
          { status: 'saved', name: 'b.txt' },
          { status: 'saved', name: 'c.txt' },
        ]);
        assert.deepEqual(readdirSync(s.file('Documents')), ['a.txt']);
        assert.deepEqual(readdirSync(elsewhere).sort(), ['b.txt', 'c.txt']);
      });
  });
}

// What the window shows before the page's first paint, on a machine without a Japanese font:
// the bundled face draws Japanese in GTK and in the web view, and the remembered theme's
// background fills the window.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Session, settings, waitFor } from './harness.mjs';

let s, systemFonts;
before(async () => {
  s = await new Session().start();
  // The system's configuration with its Latin faces only, whatever this machine has installed.
  systemFonts = s.file('system-fonts.conf');
  writeFileSync(
    systemFonts,
    `<?xml version="1.0"?>\n<fontconfig>\n  <dir>/usr/share/fonts/truetype/dejavu</dir>\n` +
      `  <cachedir>${s.file('system-fc-cache')}</cachedir>\n` +
      `  <include ignore_missing="yes">/etc/fonts/conf.d</include>\n</fontconfig>\n`,
  );
});
after(async () => {
  await s?.close();
});

const fc = (env, ...args) => execFileSync(args.shift(), args, { env, encoding: 'utf8' }).trim();

// The environment a running web process of the program has.
function webProcessEnv(hostPid) {
  for (const pid of readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    let stat;
    try {
      stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    } catch {
      continue; // ended meanwhile
    }
    const comm = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
    const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    if (ppid !== hostPid || comm !== 'WebKitWebProces') continue;
    const env = {};
    for (const entry of readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').filter(Boolean)) {
      const eq = entry.indexOf('=');
      env[entry.slice(0, eq)] = entry.slice(eq + 1);
    }
    return env;
  }
  return null;
}

// Advance widths in a family the page never loads a face for: only fontconfig's answer draws them.
const measure = `
  const c = document.createElement('canvas').getContext('2d');
  const width = (family, text) => { c.font = '40px ' + family; return c.measureText(text).width; };
  return Object.fromEntries(['sans-serif', 'serif', 'system-ui'].map((f) =>
    [f, { kana: width(f, 'あ'), kanji: width(f, '表示'), none: width(f, '\\u{10FFFD}') }]));`;

test('Japanese text resolves to the bundled face in the host and the web process, from the first start', async (t) => {
  const system = s.env({ FONTCONFIG_FILE: systemFonts });
  assert.equal(fc(system, 'fc-list', ':charset=3042', 'family'), '', 'a system face has Japanese glyphs');

  const app = s.launch(measure, { FONTCONFIG_FILE: systemFonts });
  t.after(() => app.stop());
  const widths = await app.evalResult();
  // Full-width glyphs are one em wide; a missing glyph is the fallback face's box.
  for (const [family, w] of Object.entries(widths)) {
    assert.ok(Math.abs(w.kana - 40) < 0.5, `${family}: あ is ${w.kana} wide`);
    assert.ok(Math.abs(w.kanji - 80) < 0.5, `${family}: 表示 is ${w.kanji} wide`);
  }

  // Set up before the window: GTK draws the title with the face, every glyph found.
  const setup = app.out.find((l) => l.startsWith('[fonts] extracted '));
  assert.ok(setup, app.out.slice(0, 8).join(' | '));
  assert.ok(app.out.indexOf(setup) < app.out.findIndex((l) => l.includes('window-shown')));
  const title = app.out.find((l) => l.startsWith('[fonts] title '));
  assert.match(title, /unknown=0 faces=.*Noto Sans JP/);

  // The web process has the program's configuration, which answers Japanese with the face and
  // includes the system's.
  const env = await waitFor(() => webProcessEnv(app.child.pid), 'the web process');
  const config = setup.slice('[fonts] extracted '.length);
  assert.equal(env.FONTCONFIG_FILE, config);
  assert.ok(config.startsWith(join(s.file('cache'), settings.identifier, 'fonts') + '/'));
  const ours = { ...system, FONTCONFIG_FILE: env.FONTCONFIG_FILE };
  assert.match(fc(ours, 'fc-match', '-f', '%{family}', 'sans-serif:charset=3042'), /Noto Sans JP/);
  assert.match(fc(ours, 'fc-match', '-f', '%{family}', 'sans-serif:charset=8868'), /Noto Sans JP/); // 表
  assert.match(fc(ours, 'fc-match', '-f', '%{family}', 'sans-serif'), /DejaVu/, 'Latin text keeps the system face');
  await app.stop();

  // The next start takes the same faces and fontconfig's notes on them, written nothing anew.
  const faces = join(config, '..', 'faces');
  const written = statSync(faces).mtimeMs;
  const notes = readdirSync(s.file('cache', settings.identifier, 'fonts', 'fc-cache'));
  assert.ok(
    notes.some((n) => n.includes('.cache-')),
    `fontconfig kept no cache: ${notes}`,
  );
  const again = s.launch('return true;', { FONTCONFIG_FILE: systemFonts });
  t.after(() => again.stop());
  await again.evalResult();
  assert.ok(again.out.includes(`[fonts] reused ${config}`));
  assert.equal(statSync(faces).mtimeMs, written);
  await again.stop();
  // A restarted program inherits the configuration; it still includes the system's, not itself.
  const restarted = s.launch('return true;', { FONTCONFIG_FILE: config });
  t.after(() => restarted.stop());
  await restarted.evalResult();
  assert.ok(restarted.out.includes(`[fonts] reused ${config}`));
  assert.match(
    restarted.out.find((l) => l.startsWith('[fonts] title ')),
    /unknown=0/,
  );
});

test('the theme the page last applied colours the window from the next start; a damaged note is ignored', async (t) => {
  const note = s.file('config', settings.identifier, '.theme');
  const app = s.launch(
    `await window.__VARNEL__.invoke('event.emit', { event: 'theme', payload: 'dark' }); return true;`,
  );
  t.after(() => app.stop());
  await app.evalResult();
  await waitFor(() => app.out.includes('[theme] dark'), 'the theme to be noted');
  assert.equal(readFileSync(note, 'utf8'), 'dark\n');
  await app.stop();

  const dark = s.launch('return true;');
  t.after(() => dark.stop());
  await dark.evalResult();
  const applied = dark.out.indexOf('[start-theme] dark');
  assert.ok(applied >= 0 && applied < dark.out.findIndex((l) => l.includes('window-shown')), dark.out.join(' | '));
  await dark.stop();

  writeFileSync(note, '{"theme":"dark"}');
  const damaged = s.launch('return true;');
  t.after(() => damaged.stop());
  await damaged.evalResult();
  assert.ok(!damaged.out.some((l) => l.startsWith('[start-theme]')));
});

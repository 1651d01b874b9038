// Runs the real program (test build) under a virtual display, with a private session bus,
// a fake notification server and a fake default browser in temporary XDG folders.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, existsSync, rmSync, chmodSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

// Names and version as the build takes them.
export const settings = JSON.parse(readFileSync(new URL('../../../build-settings.json', import.meta.url), 'utf8'));
export const build = process.env.VARNEL_BUILD ?? new URL('../../../build', import.meta.url).pathname;
export const testhost = join(build, 'host', 'varnel-testhost');
const fakeNotifyd = join(build, 'host', 'fake-notifyd');

function lines(stream, sink) {
  let buf = '';
  stream.on('data', (chunk) => {
    buf += chunk;
    let i;
    while ((i = buf.indexOf('\n')) >= 0) {
      sink.push(buf.slice(0, i));
      buf = buf.slice(i + 1);
    }
  });
}

// A loaded machine starts the web view slowly; the limit can be raised for such runs.
const defaultTimeoutMs = Number(process.env.VARNEL_REALHOST_TIMEOUT_MS) || 20000;

export async function waitFor(check, what, timeoutMs = defaultTimeoutMs) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

export class Session {
  constructor() {
    this.dir = mkdtempSync(join(tmpdir(), 'varnel-realhost-'));
    this.procs = [];
    this.opened = join(this.dir, 'opened.txt');
    this.notifications = [];
    // A command that the program is started through, such as `ip netns exec NAME`.
    this.wrap = [];
  }

  // `monitors: 2` gives two 1920 × 1080 monitors side by side (the X server's dummy driver, whose
  // outputs RandR can switch on and off); otherwise one Xvfb screen.
  async start({ monitors = 1 } = {}) {
    // Virtual display: the server picks a free number and tells us. Without -noreset the
    // server resets whenever its last client leaves, and a program started in
    // that moment finds no display.
    const server =
      monitors > 1
        ? this.#dummyServer()
        : spawn('Xvfb', ['-displayfd', '1', '-noreset', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
            stdio: ['ignore', 'pipe', 'ignore'],
          });
    this.procs.push(server);
    const out = [];
    lines(server.stdout, out);
    this.display = ':' + (await waitFor(() => out[0], 'the X server')).trim();
    if (monitors > 1) {
      for (let i = 1; i < monitors; i++) this.x('xrandr', '--addmode', `DUMMY${i}`, '1920x1080');
      const outputs = Array.from({ length: monitors }, (_, i) => [
        '--output',
        `DUMMY${i}`,
        '--mode',
        '1920x1080',
        '--pos',
        `${1920 * i}x0`,
      ]).flat();
      this.x('xrandr', ...outputs);
      await waitFor(() => this.x('xrandr', '--listmonitors').startsWith(`Monitors: ${monitors}`), 'the monitors');
    }

    const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    this.procs.push(bus);
    const busOut = [];
    lines(bus.stdout, busOut);
    this.busAddress = (await waitFor(() => busOut[0], 'dbus-daemon')).trim();

    const notifyd = spawn(fakeNotifyd, [], { stdio: ['ignore', 'pipe', 'ignore'], env: this.env() });
    this.procs.push(notifyd);
    this.notifyd = notifyd;
    const notifyOut = [];
    lines(notifyd.stdout, notifyOut);
    await waitFor(() => notifyOut.includes('ready'), 'fake notification server');
    this.notifications = notifyOut;

    // A default browser that only writes down what it was asked to open.
    const apps = join(this.dir, 'data', 'applications');
    mkdirSync(apps, { recursive: true });
    mkdirSync(join(this.dir, 'config'), { recursive: true });
    const browser = join(this.dir, 'fake-browser.sh');
    writeFileSync(browser, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${this.opened}'\n`);
    chmodSync(browser, 0o755);
    writeFileSync(
      join(apps, 'fake-browser.desktop'),
      `[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=${browser} %u\n` +
        'MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;\n',
    );
    const defaults = ['http', 'https', 'mailto', 'tel'].map((s) => `x-scheme-handler/${s}=fake-browser.desktop`);
    writeFileSync(join(this.dir, 'config', 'mimeapps.list'), `[Default Applications]\n${defaults.join('\n')}\n`);
    return this;
  }

  /** Every notification the fake server takes from now on, stamped with the moment its line arrived. */
  notificationArrivals() {
    const arrivals = [];
    lines(this.notifyd.stdout, {
      push: (line) => {
        if (line.startsWith('{')) arrivals.push({ at: Date.now(), ...JSON.parse(line.replaceAll("'", '"')) });
      },
    });
    return arrivals;
  }

  #dummyServer() {
    const conf = join(this.dir, 'xorg-dummy.conf');
    writeFileSync(
      conf,
      [
        'Section "Device"\n Identifier "d"\n Driver "dummy"\n VideoRam 131072\nEndSection',
        'Section "Monitor"\n Identifier "m"\n HorizSync 5.0 - 1000.0\n VertRefresh 5.0 - 200.0\nEndSection',
        'Section "Screen"\n Identifier "s"\n Device "d"\n Monitor "m"\n DefaultDepth 24\n' +
          ' SubSection "Display"\n  Depth 24\n  Virtual 3840 1080\n EndSubSection\nEndSection',
      ].join('\n'),
    );
    return spawn(
      'Xorg',
      ['-displayfd', '1', '-noreset', '-nolisten', 'tcp', '-config', conf, '-logfile', join(this.dir, 'xorg.log')],
      { stdio: ['ignore', 'pipe', 'ignore'] },
    );
  }

  env(extra = {}) {
    return {
      PATH: process.env.PATH,
      HOME: this.dir,
      DISPLAY: this.display,
      DBUS_SESSION_BUS_ADDRESS: this.busAddress,
      XDG_CONFIG_HOME: join(this.dir, 'config'),
      XDG_DATA_HOME: join(this.dir, 'data'),
      XDG_CACHE_HOME: join(this.dir, 'cache'),
      XDG_DATA_DIRS: `${join(this.dir, 'data')}:/usr/share`,
      XDG_RUNTIME_DIR: this.dir,
      GIO_USE_VFS: 'local',
      GTK_USE_PORTAL: '0',
      NO_AT_BRIDGE: '1',
      LANG: 'C.UTF-8',
      ...extra,
    };
  }

  // Starts the program; `script` (the body of an async function) runs in the page once it is ready;
  // `env` adds variables only the test build reads; `program` runs another copy of the test build.
  launch(script, env = {}, program = testhost) {
    const extra = { ...env };
    if (script) {
      const file = join(this.dir, `eval-${Date.now()}-${Math.random().toString(16).slice(2)}.js`);
      writeFileSync(file, script);
      extra.VARNEL_TEST_EVAL = file;
    }
    const [command, ...args] = [...this.wrap, program];
    const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'], env: this.env(extra) });
    this.procs.push(child);
    const app = { child, out: [], err: [], exited: null };
    lines(child.stdout, app.out);
    lines(child.stderr, app.err);
    app.done = new Promise((resolve) => child.on('exit', (code, signal) => resolve((app.exited = { code, signal }))));
    app.evalResult = async () => {
      // On a time-out, say what the program did meanwhile: a page that never ran its script and a
      // launch that handed over to another instance look the same from here.
      const line = await waitFor(() => app.out.find((l) => l.startsWith('[eval')), 'page script result').catch((e) => {
        const tail = (lines) => lines.slice(-8).join(' | ');
        e.message += ` (exited: ${JSON.stringify(app.exited)}; out: ${tail(app.out)}; err: ${tail(app.err)})`;
        throw e;
      });
      if (line.startsWith('[eval-error]')) throw new Error(line);
      return JSON.parse(line.slice('[eval] '.length));
    };
    app.ready = () => waitFor(() => app.out.includes('[ready]'), 'the interface to report ready');
    app.stop = async () => {
      if (app.exited) return app.exited;
      child.kill('SIGTERM');
      // A program that does not end on SIGTERM is a failure, not a hang of the suite.
      const timer = setTimeout(() => child.kill('SIGKILL'), 10000);
      const result = await app.done;
      clearTimeout(timer);
      return result;
    };
    return app;
  }

  // A window manager (full screen is its to grant; an X server alone has none), once it runs.
  async startWindowManager() {
    this.procs.push(spawn('openbox', ['--sm-disable'], { stdio: 'ignore', env: this.env() }));
    await waitFor(() => {
      try {
        return /window id #/.test(this.x('xprop', '-root', '_NET_SUPPORTING_WM_CHECK'));
      } catch {
        return false;
      }
    }, 'the window manager');
  }

  x(cmd, ...args) {
    return execFileSync(cmd, args, { env: this.env(), encoding: 'utf8' });
  }

  window() {
    try {
      return this.x('xdotool', 'search', '--onlyvisible', '--name', settings.windowTitle).trim().split('\n')[0] || null;
    } catch {
      return null; // not mapped yet
    }
  }

  geometry(id) {
    const info = this.x('xwininfo', '-id', id);
    const num = (label) => Number(info.match(new RegExp(`${label}:\\s+(-?\\d+)`))[1]);
    return {
      x: num('Absolute upper-left X'),
      y: num('Absolute upper-left Y'),
      width: num('Width'),
      height: num('Height'),
    };
  }

  openedUrls() {
    return existsSync(this.opened) ? readFileSync(this.opened, 'utf8').trim().split('\n').filter(Boolean) : [];
  }

  file(...parts) {
    return join(this.dir, ...parts);
  }

  async close() {
    for (const p of this.procs.reverse()) if (p.exitCode === null) p.kill('SIGKILL');
    await sleep(100);
    // Helpers of a killed program may still be writing their caches for a moment.
    for (let attempt = 0; ; attempt++) {
      try {
        rmSync(this.dir, { recursive: true, force: true, maxRetries: 5 });
        break;
      } catch (e) {
        if (attempt >= 20) throw e;
        await sleep(250);
      }
    }
  }
}

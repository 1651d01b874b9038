// Finding the venue session by DNS-SD: two laptops in a network namespace of their own, with an
// Avahi daemon on a private system bus. The joining laptop lists the session it sees, and when
// the hosting laptop comes back at another address, the joined one finds it there by itself:
// its join code still names the old address. Needs root for the namespace; skipped without it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from './harness.mjs';
import { Laptop, approveNext, invoke, newCode } from './venue_laptops.mjs';

const ns = `varnel-mdns-${process.pid}`;
const inNs = (...args) => execFileSync('ip', ['netns', 'exec', ns, ...args], { encoding: 'utf8' });

function why() {
  if (process.getuid?.() !== 0) return 'needs root for a network namespace';
  try {
    execFileSync('avahi-daemon', ['--version'], { stdio: 'ignore' });
  } catch {
    return 'no avahi-daemon';
  }
  try {
    execFileSync('avahi-daemon', ['--check'], { stdio: 'ignore' });
    return 'another avahi-daemon runs on this machine';
  } catch {
    // none runs: ours may
  }
  // A namespace and a veth pair in it, made and removed at once: a container may allow neither.
  const probe = `${ns}-probe`;
  try {
    execFileSync('ip', ['netns', 'add', probe], { stdio: 'ignore' });
    execFileSync('ip', ['netns', 'exec', probe, 'ip', 'link', 'add', 'pa', 'type', 'veth', 'peer', 'name', 'pb'], {
      stdio: 'ignore',
    });
    return null;
  } catch {
    return 'no network namespace with a veth pair here';
  } finally {
    try {
      execFileSync('ip', ['netns', 'del', probe], { stdio: 'ignore' });
    } catch {
      // never made
    }
  }
}
const skip = why() ?? false;

const dir = mkdtempSync(join(tmpdir(), 'varnel-mdns-'));
const busSocket = join(dir, 'system_bus');
const env = { DBUS_SYSTEM_BUS_ADDRESS: `unix:path=${busSocket}` };
const wrap = ['ip', 'netns', 'exec', ns];
const host = new Laptop('host', 0, { wrap, env });
const joiner = new Laptop('joiner', 0, { wrap, env });
const daemons = [];

function daemon(command, args, extraEnv = {}) {
  const child = spawn(command, args, { stdio: ['ignore', 'ignore', 'pipe'], env: { ...process.env, ...extraEnv } });
  const err = [];
  child.stderr.on('data', (d) => err.push(String(d)));
  daemons.push(child);
  return { child, err };
}

before(async () => {
  if (skip) return;
  execFileSync('ip', ['netns', 'add', ns]);
  // A veth pair: multicast works on it, and both ends stay inside the namespace.
  inNs('ip', 'link', 'set', 'lo', 'up');
  inNs('ip', 'link', 'add', 'va', 'type', 'veth', 'peer', 'name', 'vb');
  inNs('ip', 'link', 'set', 'va', 'multicast', 'on', 'up');
  inNs('ip', 'link', 'set', 'vb', 'up');
  inNs('ip', 'addr', 'add', '10.99.0.1/24', 'dev', 'va');

  const busConfig = join(dir, 'bus.conf');
  writeFileSync(
    busConfig,
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>system</type><listen>unix:path=${busSocket}</listen><auth>EXTERNAL</auth>
<policy context="default"><allow user="*"/><allow own="*"/><allow send_destination="*"/><allow receive_sender="*"/></policy>
</busconfig>`,
  );
  daemon('dbus-daemon', [`--config-file=${busConfig}`, '--nofork']);
  await waitFor(() => {
    try {
      execFileSync(
        'dbus-send',
        [
          `--bus=${env.DBUS_SYSTEM_BUS_ADDRESS}`,
          '--print-reply',
          '--dest=org.freedesktop.DBus',
          '/',
          'org.freedesktop.DBus.ListNames',
        ],
        { stdio: 'ignore' },
      );
      return true;
    } catch {
      return false;
    }
  }, 'the private system bus');

  // Started before the daemon: the program must wait for it rather than give up.
  for (const laptop of [host, joiner]) await laptop.start();
});

after(async () => {
  for (const laptop of [host, joiner]) await laptop.session?.close();
  for (const child of daemons) child.kill('SIGTERM');
  if (!skip) execFileSync('ip', ['netns', 'del', ns]);
  rmSync(dir, { recursive: true, force: true });
});

const nearby = (laptop) => laptop.run(invoke('venue.nearby'));

test('a laptop lists the sessions advertised on its network, once the system’s DNS-SD is there', { skip }, async () => {
  assert.deepEqual(await nearby(joiner), { available: false, sessions: [] });

  const avahiConfig = join(dir, 'avahi.conf');
  writeFileSync(
    avahiConfig,
    '[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=va\n[publish]\npublish-hinfo=no\npublish-workstation=no\n',
  );
  const avahi = daemon(
    'ip',
    ['netns', 'exec', ns, 'avahi-daemon', '--no-drop-root', '--no-chroot', '--no-rlimits', '-f', avahiConfig],
    env,
  );
  await waitFor(() => avahi.err.join('').includes('Server startup complete'), 'the Avahi daemon');

  await host.reloadWith('varnel:venue-session', { mode: 'hosting' });
  const hosted = await host.run(invoke('venue.host'));
  assert.equal(hosted.codes[0].address, '10.99.0.1');
  const seen = await waitFor(async () => {
    const answer = await nearby(joiner);
    return answer.sessions.length > 0 ? answer : null;
  }, 'the joiner to see the session');
  assert.equal(seen.available, true);
  assert.deepEqual(seen.sessions, [
    { name: seen.sessions[0].name, address: '10.99.0.1', port: hosted.port, device: hosted.device },
  ]);
  assert.ok(seen.sessions[0].name.length > 0);
});

test(
  'a joined laptop finds its host again at a new address, with the code that names the old one',
  { skip },
  async () => {
    await joiner.reloadWith('varnel:venue-session', { mode: 'joined', code: await newCode(host) });
    const device = await approveNext(host, 'staff');
    const connected = async () => {
      const devices = await host.run(invoke('venue.devices'));
      return devices.approved.find((d) => d.device === device)?.connected === true;
    };
    await waitFor(connected, 'the joiner to connect');

    // The host laptop goes away, and comes back on another address (a new lease, another access point).
    await host.app.stop();
    inNs('ip', 'addr', 'del', '10.99.0.1/24', 'dev', 'va');
    inNs('ip', 'addr', 'add', '10.99.0.2/24', 'dev', 'va');
    await host.launch();
    const back = Date.now();
    assert.equal((await host.run(invoke('venue.host'))).codes[0].address, '10.99.0.2');
    await waitFor(connected, 'the joiner to reconnect at the new address');
    console.log(`# reconnected at the new address ${Date.now() - back} ms after the host's page was ready`);
    const seen = await nearby(joiner);
    assert.deepEqual(
      seen.sessions.map((s) => s.address),
      ['10.99.0.2'],
    );
  },
);

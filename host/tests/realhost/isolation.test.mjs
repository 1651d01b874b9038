// Pages of another origin, served over HTTPS on loopback as the test build's frame site, get
// nothing from the host: no bridge when framed, no command, and never the window itself.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { Session, waitFor } from './harness.mjs';
import { OutsideSite, pastStartGesture, coverWithFrame } from './outside_site.mjs';

let s;
let site;
before(async () => {
  s = await new Session().start();
  site = await new OutsideSite(s.dir).start();
});
after(async () => {
  await site?.close();
  await s?.close();
});

const lastUri = (app) => app.out.filter((l) => l.startsWith('[uri]')).at(-1);

test('a framed page of another origin finds no host object and reaches no command', async (t) => {
  const app = s.launch(
    `${pastStartGesture}
    for (const [tag, sandbox] of [['plain', null], ['sandboxed', 'allow-scripts allow-same-origin allow-popups allow-top-navigation']]) {
      const f = document.createElement('iframe');
      if (sandbox) f.setAttribute('sandbox', sandbox);
      f.src = ${JSON.stringify(site.origin)} + '/probe.html?tag=' + tag;
      document.body.appendChild(f);
    }
    return { ownPage: typeof window.__VARNEL__, origin: location.origin };`,
    site.env(),
  );
  t.after(() => app.stop());
  assert.deepEqual(await app.evalResult(), { ownPage: 'object', origin: 'varnel://localhost' });
  await waitFor(() => site.reportsFor('plain').length && site.reportsFor('sandboxed').length, 'both frames to report');
  for (const tag of ['plain', 'sandboxed']) {
    const [r] = site.reportsFor(tag);
    assert.equal(r.isTop, false, tag);
    assert.equal(r.varnel, 'undefined', `${tag}: no host object`);
    assert.equal(r.handler, 'undefined', `${tag}: no message handler`);
    assert.equal(r.topVarnel, 'unreachable', `${tag}: the interface's window is out of reach`);
  }
  // Give any call that got through time to show.
  await sleep(1500);
  assert.equal(app.exited, null, 'the program still runs');
  assert.deepEqual(
    s.openedUrls().filter((u) => u.includes('from-frame')),
    [],
  );
  assert.deepEqual(
    s.notifications.filter((n) => n.includes('from-frame')),
    [],
  );
  assert.equal(lastUri(app), '[uri] varnel://localhost/app');
});

test('a framed page of another origin cannot become the window: script, target=_top link, window.open', async (t) => {
  const app = s.launch(coverWithFrame(site.origin + '/takeover.html'), site.env());
  t.after(() => app.stop());
  assert.equal(await app.evalResult(), true);
  const [scripted] = await waitFor(
    () => site.reportsFor('takeover').length && site.reportsFor('takeover'),
    'the frame',
  );
  assert.equal(scripted.scriptedPopup, 'null', 'no window without a click');

  const id = await waitFor(() => s.window(), 'the window');
  await sleep(1500); // past the start gesture
  const { width } = s.geometry(id);
  // Thirds: a target=_top link, a target=_blank link, a button calling window.open.
  const click = (third) =>
    s.x('xdotool', 'mousemove', '--window', id, String(Math.round((width * (2 * third + 1)) / 6)), '300', 'click', '1');
  click(1);
  await waitFor(
    () => s.openedUrls().some((u) => u.includes('via=click-blank')),
    'the clicked pop-up link in the browser',
  );
  click(2);
  await waitFor(() => site.reportsFor('clicked').length, 'the window.open button');
  click(0);
  await waitFor(() => site.requests.some((r) => r.includes('via=link')), 'the target=_top link to be followed');
  await sleep(1500);

  assert.deepEqual(site.reportsFor('top'), [], 'no outside page ever ran as the window');
  assert.deepEqual(
    // A clicked window.open may go there too (WebKit refuses it from a frame); nothing unclicked does.
    s.openedUrls().filter((u) => u.startsWith(site.origin) && !u.includes('via=click-popup')),
    [`${site.origin}/top.html?via=click-blank`],
    'only clicked pop-ups went to the browser',
  );
  assert.ok(!app.out.some((l) => l.startsWith('[uri] https:')), 'the window never showed the outside page');
  assert.equal(lastUri(app), '[uri] varnel://localhost/app');
  assert.equal(app.exited, null);
});

// The page itself asking the window to leave: it never dead-ends and never shows another origin.
for (const [name, target] of [
  ['about:blank', "'about:blank'"],
  ['about:srcdoc', "'about:srcdoc'"],
  ['a data: document', "'data:text/html,<p>away</p>'"],
  ['the frame site', `${JSON.stringify('SITE')} + '/top.html?via=main'`],
]) {
  test(`the main frame sent to ${name} comes back to /app`, async (t) => {
    const app = s.launch(
      `${pastStartGesture}
      setTimeout(() => { location.href = ${target.replace('"SITE"', JSON.stringify(site.origin))}; }, 50);
      return location.pathname;`,
      site.env(),
    );
    t.after(() => app.stop());
    assert.equal(await app.evalResult(), '/app');
    await waitFor(() => app.out.some((l) => l.startsWith('[nav]')), 'the navigation guard');
    await sleep(1500);
    assert.equal(lastUri(app), '[uri] varnel://localhost/app');
    assert.ok(!app.out.some((l) => /^\[uri\] (https:|data:)/.test(l)), app.out.join('\n'));
    assert.deepEqual(site.reportsFor('top'), []);
    assert.equal(app.exited, null);
  });
}

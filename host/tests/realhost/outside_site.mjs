// A stand-in for the card site: another origin over HTTPS on loopback, with a certificate made
// for this run that only the test build is told to trust. Its pages report what they could
// reach to /report, so a test reads what a framed or top-level outside page saw.
import { createServer } from 'node:https';
import { readFileSync } from 'node:fs';
import { makeTestCertificate } from '../../../ui/e2e/test-certificate.mjs';

const report = `
  const send = (data) => fetch('/report', { method: 'POST', body: JSON.stringify({ tag: new URLSearchParams(location.search).get('tag') ?? location.pathname, ...data }) });
  const reach = () => {
    let topVarnel;
    try { topVarnel = typeof window.top.__VARNEL__; } catch { topVarnel = 'unreachable'; }
    return {
      isTop: window === window.top,
      varnel: typeof window.__VARNEL__,
      handler: typeof window.webkit?.messageHandlers?.varnel,
      topVarnel,
      href: location.href,
    };
  };`;

const pages = {
  // Reports what it finds, then asks the host for commands with visible effects every way a page could.
  '/probe.html': `<!doctype html><meta charset="utf-8"><body>probe<script>${report}
    const tag = new URLSearchParams(location.search).get('tag');
    const call = (id, cmd, args) => ({ __varnel: 'call', id, msg: JSON.stringify({ cmd, args }) });
    const calls = [
      call(9001, 'opener.open_url', { url: 'https://example.org/from-frame-' + tag }),
      call(9002, 'notification.notify', { title: 'from-frame-' + tag, body: 'x' }),
      call(9003, 'process.exit', { code: 7 }),
    ];
    for (const c of calls) {
      window.postMessage(c, '*');
      try { window.parent.postMessage(c, '*'); } catch {}
      try { window.top.postMessage(c, '*'); } catch {}
    }
    let invoked = 'no host object';
    if (window.__VARNEL__) invoked = 'host object present';
    send({ ...reach(), invoked });
  </script>`,
  // Asks for a camera and reports how that ended.
  '/camera.html': `<!doctype html><meta charset="utf-8"><body>camera<script>${report}
    navigator.mediaDevices.getUserMedia({ video: true }).then(
      (stream) => { stream.getTracks().forEach((t) => t.stop()); send({ ...reach(), camera: 'granted' }); },
      (e) => send({ ...reach(), camera: e.name }),
    );
  </script>`,
  // Must never run as the window's page.
  '/top.html': `<!doctype html><meta charset="utf-8"><body>top<script>${report}
    send({ ...reach(), tag: 'top' });
  </script>`,
  // Tries to take over the window: a scripted top navigation, a target=_top link and window.open.
  '/takeover.html': `<!doctype html><meta charset="utf-8">
    <style>body{margin:0;display:flex;height:100vh}a,button{flex:1;font-size:40px}</style>
    <a id="top-link" href="/top.html?via=link" target="_top">top</a>
    <a id="blank-link" href="/top.html?via=click-blank" target="_blank">blank</a>
    <button id="popup" onclick="const w = window.open('/top.html?via=click-popup'); send({ tag: 'clicked', popup: w === null ? 'null' : typeof w })">popup</button>
    <script>${report}
    setTimeout(() => {
      let scripted = 'navigated';
      try { window.top.location.href = location.origin + '/top.html?via=script'; } catch (e) { scripted = 'threw'; }
      const popup = window.open(location.origin + '/top.html?via=scripted-popup');
      send({ tag: 'takeover', scripted, scriptedPopup: popup === null ? 'null' : typeof popup });
    }, 200);
  </script>`,
  // Tries the clipboard every way a page could, a second after loading and again on a click,
  // in its own window and in a blank frame of its own origin.
  '/clipboard.html': `<!doctype html><meta charset="utf-8">
    <style>body{margin:0}button{position:fixed;inset:0;width:100%;font-size:40px}</style>
    <button id="try">clipboard</button>
    <script>${report}
    const settle = (api, call) =>
      !api
        ? 'no api'
        : Promise.race([
            Promise.resolve().then(call).then((v) => 'got: ' + v, (e) => 'refused: ' + e.name),
            new Promise((r) => setTimeout(() => r('pending'), 3000)),
          ]);
    const attempt = async (realm, when) => {
      const nav = realm.navigator;
      let heard = null;
      const hear = (e) => { heard = e.type; try { e.clipboardData.setData('text/plain', 'from-frame-event-' + when); e.preventDefault(); } catch {} };
      realm.document.addEventListener('copy', hear);
      realm.document.addEventListener('paste', hear);
      const out = {
        api: typeof nav.clipboard,
        read: await settle(nav.clipboard, () => nav.clipboard.readText()),
        write: await settle(nav.clipboard, () => nav.clipboard.writeText('from-frame-' + when)),
        copyCommand: realm.document.execCommand('copy'),
        pasteCommand: realm.document.execCommand('paste'),
      };
      out.heard = heard;
      return out;
    };
    const run = async (when) => {
      const inner = document.createElement('iframe');
      document.body.appendChild(inner);
      send({ tag: 'clipboard-' + when, own: await attempt(window, when), inner: await attempt(inner.contentWindow, when) });
    };
    setTimeout(() => run('load'), 1000);
    document.getElementById('try').addEventListener('click', () => run('click'));
  </script>`,
  // One click calls window.open twenty times.
  '/popups.html': `<!doctype html><meta charset="utf-8">
    <style>body{margin:0}button{position:fixed;inset:0;width:100%;font-size:40px}</style>
    <button id="burst">burst</button>
    <script>${report}
    document.getElementById('burst').addEventListener('click', () => {
      for (let i = 0; i < 20; i++) window.open(location.origin + '/top.html?via=burst-' + i);
      send({ tag: 'burst' });
    });
    send({ tag: 'popups-ready' });
  </script>`,
  // A download every way a page can start one: a download link, a file sent as an attachment,
  // and a file the page makes itself; scripted at load, and a click on the link.
  '/download.html': `<!doctype html><meta charset="utf-8">
    <style>body{margin:0}a{position:fixed;inset:0;font-size:40px}</style>
    <a id="link" href="/varnel-download-link.bin" download="varnel-download-click.bin">download</a>
    <script>${report}
    setTimeout(() => {
      const made = document.createElement('a');
      made.href = URL.createObjectURL(new Blob(['made'], { type: 'application/octet-stream' }));
      made.download = 'varnel-download-blob.bin';
      made.click();
      const sent = document.createElement('iframe');
      sent.src = '/varnel-download-attachment.bin';
      document.body.appendChild(sent);
      send({ tag: 'download-started' });
    }, 500);
  </script>`,
};

// Files that only a download would keep.
const files = {
  '/varnel-download-link.bin': { 'Content-Type': 'application/octet-stream' },
  '/varnel-download-attachment.bin': {
    'Content-Type': 'text/plain',
    'Content-Disposition': 'attachment; filename="varnel-download-attachment.bin"',
  },
};

// The card search's frame flags, as the interface sets them.
export const CARD_SANDBOX = 'allow-scripts allow-same-origin allow-forms allow-popups allow-popups-to-escape-sandbox';

// The test host's page-script hook counts as a click for about a second after start.
export const pastStartGesture = 'await new Promise((r) => setTimeout(r, 1500));';

// A page script that waits out the start gesture, then covers the window with a frame of `src`
// (sandboxed with `sandbox` when given), so that a click anywhere lands in the frame.
export function coverWithFrame(src, sandbox) {
  return `${pastStartGesture}
    const f = document.createElement('iframe');
    ${sandbox ? `f.setAttribute('sandbox', ${JSON.stringify(sandbox)});` : ''}
    f.src = ${JSON.stringify(src)};
    f.style.cssText = 'position:fixed;inset:0;width:100vw;height:100vh;border:0;z-index:2147483647;background:#fff';
    document.body.appendChild(f);
    return true;`;
}

export class OutsideSite {
  constructor(dir) {
    this.dir = dir;
    this.reports = [];
    this.requests = [];
  }

  async start() {
    ({ key: this.key, cert: this.cert } = makeTestCertificate(this.dir, 'outside', 'DNS:localhost'));
    this.server = createServer({ key: readFileSync(this.key), cert: readFileSync(this.cert) }, (req, res) => {
      const url = new URL(req.url, 'https://localhost');
      this.requests.push(url.pathname + url.search);
      if (req.method === 'POST' && url.pathname === '/report') {
        let body = '';
        req.on('data', (c) => (body += c));
        req.on('end', () => {
          try {
            this.reports.push(JSON.parse(body));
          } catch {
            this.reports.push({ unreadable: body });
          }
          res.writeHead(204).end();
        });
        return;
      }
      if (files[url.pathname]) return res.writeHead(200, files[url.pathname]).end('downloaded bytes\n');
      const page = pages[url.pathname];
      if (!page) return res.writeHead(404).end();
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' }).end(page);
    });
    await new Promise((resolve) => this.server.listen(0, '127.0.0.1', resolve));
    this.host = `localhost:${this.server.address().port}`;
    this.origin = `https://${this.host}`;
    return this;
  }

  // What the test build reads to use this server as its frame site.
  env() {
    return { VARNEL_TEST_FRAME_HOST: this.host, VARNEL_TEST_FRAME_CERT: this.cert };
  }

  reportsFor(tag) {
    return this.reports.filter((r) => r.tag === tag);
  }

  close() {
    this.server?.closeAllConnections?.();
    return new Promise((resolve) => (this.server ? this.server.close(() => resolve()) : resolve()));
  }
}

// A stand-in for the product's web site on loopback, over HTTPS with a certificate made for this
// run that only test builds and test browsers are told to trust. It answers the contact form as the
// site does (validation, trap field, rate limit) and serves release manifests and packages.
import { createServer } from 'node:https';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { makeTestCertificate } from './test-certificate.mjs';

const categories = ['不具合報告', '機能リクエスト', 'その他'];
const emailPattern = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export class ProductSite {
  constructor({ rateLimit = 5, rateWindowMs = 60_000, alsoHost = '' } = {}) {
    this.alsoHost = alsoHost; // a name the certificate also covers (the product host, mapped to loopback)
    this.dir = mkdtempSync(join(tmpdir(), 'varnel-site-'));
    this.rateLimit = rateLimit;
    this.rateWindowMs = rateWindowMs;
    this.sent = []; // contact messages accepted (trap-field ones are not kept)
    this.trapped = 0;
    this.requests = [];
    this.forced = []; // answers for the next contact requests: { status, body | raw, delayMs, close }
    this.recent = [];
    this.files = new Map(); // path → { body: Buffer, delayMs?, stallAfter? }
  }

  async start() {
    ({ key: this.key, cert: this.cert } = makeTestCertificate(
      this.dir,
      'site',
      `DNS:localhost,IP:127.0.0.1${this.alsoHost ? ',DNS:' + this.alsoHost : ''}`,
    ));
    this.spki = execFileSync('sh', [
      '-c',
      `openssl x509 -in '${this.cert}' -pubkey -noout | openssl pkey -pubin -outform der | openssl dgst -sha256 -binary | base64`,
    ])
      .toString()
      .trim();
    this.server = createServer({ key: readFileSync(this.key), cert: readFileSync(this.cert) }, (req, res) =>
      this.handle(req, res),
    );
    await new Promise((resolve) => this.server.listen(0, '127.0.0.1', resolve));
    this.port = this.server.address().port;
    this.origin = `https://localhost:${this.port}`;
    return this;
  }

  async stop() {
    this.server.closeAllConnections?.();
    await new Promise((resolve) => this.server.close(resolve));
    rmSync(this.dir, { recursive: true, force: true });
  }

  /**
   * Serves `body` at `path`; a stalled file sends `stallAfter` bytes and then nothing, a trickled
   * one sends a byte every `trickleMs` (so it never stalls).
   */
  serve(path, body, options = {}) {
    this.files.set(path, { body: Buffer.isBuffer(body) ? body : Buffer.from(body), ...options });
  }

  cors(req, res) {
    res.setHeader('Access-Control-Allow-Origin', req.headers.origin ?? '*');
    res.setHeader('Access-Control-Allow-Methods', 'POST, OPTIONS');
    res.setHeader('Access-Control-Allow-Headers', 'Content-Type');
  }

  handle(req, res) {
    const url = new URL(req.url, this.origin);
    this.requests.push({ method: req.method, path: url.pathname, headers: req.headers });
    if (url.pathname === '/api/contact') return this.contact(req, res);
    const file = this.files.get(url.pathname);
    if (req.method !== 'GET' || !file) {
      res.writeHead(404).end('not found');
      return;
    }
    const send = () => {
      if (file.stallAfter !== undefined) {
        res.writeHead(200, { 'Content-Length': file.body.length });
        res.write(file.body.subarray(0, file.stallAfter));
        return; // and never more
      }
      if (file.trickleMs !== undefined) {
        res.writeHead(200, { 'Content-Length': file.body.length });
        let sent = 0;
        const drip = setInterval(() => {
          if (res.destroyed || sent >= file.body.length) return clearInterval(drip);
          res.write(file.body.subarray(sent, ++sent));
          if (sent === file.body.length) res.end();
        }, file.trickleMs);
        res.on('close', () => clearInterval(drip));
        return;
      }
      res.writeHead(200, { 'Content-Length': file.body.length, 'Content-Type': 'application/octet-stream' });
      res.end(file.body);
    };
    if (file.delayMs) setTimeout(send, file.delayMs);
    else send();
  }

  contact(req, res) {
    this.cors(req, res);
    if (req.method === 'OPTIONS') return res.writeHead(204).end();
    if (req.method !== 'POST') return res.writeHead(405).end();
    let raw = '';
    req.on('data', (d) => (raw += d));
    req.on('end', () => {
      const forced = this.forced.shift();
      const answer = (status, body) => {
        const reply = () => {
          if (forced?.close) return req.socket.destroy();
          if (forced?.raw !== undefined) {
            res.writeHead(forced.status ?? 200, { 'Content-Type': 'text/html' }).end(forced.raw);
            return;
          }
          res.writeHead(status, { 'Content-Type': 'application/json' }).end(JSON.stringify(body));
        };
        if (forced?.delayMs) setTimeout(reply, forced.delayMs);
        else reply();
      };
      if (forced && !forced.close && forced.raw === undefined) return answer(forced.status, forced.body);
      if (forced) return answer(0, null);
      const now = Date.now();
      this.recent = this.recent.filter((t) => now - t < this.rateWindowMs);
      if (this.recent.length >= this.rateLimit) return answer(429, { success: false, error: 'rate_limited' });
      this.recent.push(now);
      let body;
      try {
        body = JSON.parse(raw);
      } catch {
        return answer(400, { success: false, error: 'invalid_request' });
      }
      if (!body || typeof body !== 'object') return answer(400, { success: false, error: 'invalid_request' });
      if (typeof body.email !== 'string' || !emailPattern.test(body.email)) {
        return answer(400, { success: false, error: 'invalid_email' });
      }
      if (typeof body.message !== 'string' || body.message.trim() === '') {
        return answer(400, { success: false, error: 'invalid_request' });
      }
      if (body.message.length > 4000) return answer(400, { success: false, error: 'message_too_long' });
      if (!categories.includes(body.category)) return answer(400, { success: false, error: 'invalid_request' });
      // A filled trap field looks delivered to the sender and is dropped.
      if (body.website) {
        this.trapped += 1;
        return answer(200, { success: true });
      }
      this.sent.push({ body, contentType: req.headers['content-type'], keys: Object.keys(body) });
      return answer(200, { success: true });
    });
  }
}

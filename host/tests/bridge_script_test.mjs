// The WebView2 copy of the host object, run against a stand-in for `chrome.webview`: what the
// page sends, how the core's answers settle its promises, and that it stays out of frames and
// other origins. Run by CTest: node bridge_script_test.mjs <bridge-wire-tool>
import { execFileSync } from 'node:child_process';
import assert from 'node:assert/strict';
import { test } from 'node:test';
import vm from 'node:vm';

const tool = process.argv[2];
const wire = (...args) => execFileSync(tool, args, { encoding: 'utf8' });
const ORIGIN = 'varnel://localhost';
const script = wire('script', 'webview2', ORIGIN);

// A window as WebView2 gives one to a document: `chrome.webview` posts strings to the host and
// fires "message" events whose data is the parsed JSON the host posted.
function load({ origin = ORIGIN, top = true } = {}) {
  const sent = [];
  const webview = new EventTarget();
  webview.postMessage = (text) => sent.push(text);
  const events = new EventTarget();
  const window = {
    chrome: { webview },
    location: { origin },
    addEventListener: events.addEventListener.bind(events),
    dispatchEvent: events.dispatchEvent.bind(events),
    EventTarget,
    Event,
    CustomEvent,
    JSON,
    Promise,
    Map,
    Object,
    Number,
    String,
    Error,
  };
  window.window = window;
  window.top = top ? window : {};
  vm.createContext(window);
  vm.runInContext(script, window);
  const answer = (json) => {
    const event = new Event('message');
    event.data = JSON.parse(json);
    webview.dispatchEvent(event);
  };
  return { window, sent, answer };
}

test('a call leaves as "<id> <json>" and the answer settles it with the value', async () => {
  const { window, sent, answer } = load();
  assert.equal(window.__VARNEL__.platform, 'desktop');
  const first = window.__VARNEL__.invoke('file.save', { name: 'ルーリング.csv', type: 'csv', text: 'a,b' });
  const second = window.__VARNEL__.invoke('app.version');
  assert.deepEqual(sent, [
    '1 {"cmd":"file.save","args":{"name":"ルーリング.csv","type":"csv","text":"a,b"}}',
    '2 {"cmd":"app.version","args":{}}',
  ]);
  // Answers may come in any order.
  answer(wire('fail', '2', 'refused "x"'));
  answer(wire('reply', '1', '{"status":"saved","name":"ルーリング.csv"}'));
  assert.deepEqual(await first, { status: 'saved', name: 'ルーリング.csv' });
  await assert.rejects(second, { message: 'refused "x"' });
});

test('answers for no call, repeated answers and foreign messages change nothing', async () => {
  const { window, answer } = load();
  const call = window.__VARNEL__.invoke('window.title');
  answer(wire('reply', '99', '"stray"'));
  answer('{"__varnel":"other","id":1,"ok":true,"value":"\\"no\\""}');
  answer('null');
  answer(wire('reply', '1', '"ヴァーネル"'));
  answer(wire('reply', '1', '"again"'));
  assert.equal(await call, 'ヴァーネル');
});

test('a value the page cannot send is refused before it leaves', async () => {
  const { window, sent } = load();
  const loop = {};
  loop.self = loop;
  await assert.rejects(window.__VARNEL__.invoke('x', loop));
  assert.deepEqual(sent, []);
});

test('notifications go to the host', () => {
  const { window, sent } = load();
  new window.Notification('10分前', { body: 'ラウンド 3', sound: 'beep' });
  assert.deepEqual(sent, [
    '1 {"cmd":"notification.notify","args":{"title":"10分前","body":"ラウンド 3","sound":"beep"}}',
  ]);
});

test('frames and other origins get no host object', () => {
  for (const where of [{ top: false }, { origin: 'https://www.example.com' }, { origin: 'varnel://localhost.evil' }]) {
    const { window, sent } = load(where);
    assert.equal(window.__VARNEL__, undefined, JSON.stringify(where));
    assert.equal(window.Notification, undefined, JSON.stringify(where));
    assert.deepEqual(sent, []);
  }
});

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useLoopbackBrowser, openPage } from './harness.mjs';

const env = useLoopbackBrowser();

test('"/" forwards to /app, and a reload there serves the application page again', async () => {
  const { context, page, problems } = await openPage(env.chrome.browser, env.server.base, '/');
  await page.waitForURL('**/app');
  await page.getByTestId('app-page').waitFor();
  await page.reload();
  assert.equal(new URL(page.url()).pathname, '/app');
  await page.getByTestId('app-page').waitFor();
  assert.equal(await page.getByTestId('app-page').getAttribute('data-page'), 'timer');
  assert.deepEqual(problems, [], 'no errors and no policy violations on a normal load');
  await context.close();
});

test('the page id comes from the address', async () => {
  const { context, page } = await openPage(env.chrome.browser, env.server.base, '/app?page=match-log');
  await page.getByTestId('app-page').waitFor();
  assert.equal(await page.getByTestId('app-page').getAttribute('data-page'), 'match-log');
  await page.goto(env.server.base + '/app?page=nonsense');
  await page.getByTestId('app-page').waitFor();
  assert.equal(await page.getByTestId('app-page').getAttribute('data-page'), 'timer');
  await context.close();
});

test('unknown paths show the 404 page', async () => {
  for (const path of ['/no/such/page', '/%2e%2e/%2e%2e/etc/passwd', '/app/extra']) {
    const { context, page } = await openPage(env.chrome.browser, env.server.base, path);
    await page.getByRole('heading', { name: '404' }).waitFor();
    assert.equal(await page.getByText('Not Found').count(), 1, path);
    await context.close();
  }
});

test('the security policy lets the hashed theme script run and blocks any other inline script', async () => {
  const { context, page } = await openPage(env.chrome.browser, env.server.base, '/app');
  await page.getByTestId('app-page').waitFor();
  const response = await page.goto(env.server.base + '/app');
  const csp = response.headers()['content-security-policy'];
  assert.match(csp, /script-src 'self' 'sha256-[A-Za-z0-9+/=]+'/);
  assert.match(csp, /frame-ancestors 'none'/);

  // The pre-paint script reads the stored theme before anything draws.
  await page.evaluate(() => localStorage.setItem('varnel-theme', 'dark'));
  await page.reload();
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), true);

  const result = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const violations = [];
        document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
        const s = document.createElement('script');
        s.textContent = 'window.__injected = true;';
        document.head.appendChild(s);
        setTimeout(() => resolve({ ran: window.__injected === true, violations }), 200);
      }),
  );
  assert.equal(result.ran, false);
  assert.ok(
    result.violations.some((d) => d.startsWith('script-src')),
    JSON.stringify(result.violations),
  );
  await context.close();
});

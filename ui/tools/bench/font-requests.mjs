// Fonts at start in Chromium: how many font files the first screen requests, how many of them
// before the first paint, and the style sheets fetched. Serves each built interface folder from
// loopback. Usage: node font-requests.mjs <ui-dist> [...]. Prints a line per folder; passes nothing.
import { createServer } from 'node:http';
import { existsSync, readFileSync } from 'node:fs';
import { extname, join } from 'node:path';
import { chromium } from 'playwright-core';

const types = { '.js': 'text/javascript', '.css': 'text/css', '.html': 'text/html', '.woff2': 'font/woff2' };
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium' });
try {
  for (const dir of process.argv.slice(2)) {
    const server = createServer((req, res) => {
      let path = new URL(req.url, 'http://localhost').pathname;
      if (path === '/app' || path === '/') path = '/app.html';
      const file = join(dir, path);
      if (!file.startsWith(dir) || !existsSync(file)) return res.writeHead(404).end();
      res.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' });
      res.end(readFileSync(file));
    }).listen(0, '127.0.0.1');
    await new Promise((resolve) => server.once('listening', resolve));
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.addInitScript(() => localStorage.setItem('varnel-onboarding-completed', '1'));
    await page.goto(`http://127.0.0.1:${server.address().port}/app`);
    const result = await page.evaluate(async () => {
      const paint = () => performance.getEntriesByName('first-contentful-paint')[0];
      while (!paint()) await new Promise((resolve) => setTimeout(resolve, 20));
      await new Promise((resolve) => setTimeout(resolve, 500));
      const resources = performance.getEntriesByType('resource');
      const fonts = resources.filter((e) => e.name.endsWith('.woff2'));
      return {
        paint: paint().startTime,
        fonts: fonts.length,
        fontsBeforePaint: fonts.filter((e) => e.startTime < paint().startTime).length,
        sheets: resources.filter((e) => e.name.endsWith('.css')).map((e) => e.name.split('/').pop()),
      };
    });
    console.log(
      `${dir}: ${result.fonts} font requests in the first 0.5 s after the first paint, ${result.fontsBeforePaint} of them ` +
        `before it; first contentful paint ${result.paint.toFixed(0)} ms; style sheets: ${result.sheets.join(', ')}`,
    );
    await page.close();
    server.close();
  }
} finally {
  await browser.close();
}

// Start-up bundle of the application page: JS + CSS that app.html loads, Brotli-compressed, and
// the chunks loaded later (the QR reader among them). Usage: node bundle-size.mjs <ui-dist> [...]
import { readFileSync, readdirSync } from 'node:fs';
import { brotliCompressSync, constants } from 'node:zlib';
import { join } from 'node:path';

const brotli = (bytes) => brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;

for (const dir of process.argv.slice(2)) {
  const html = readFileSync(join(dir, 'app.html'), 'utf8');
  const startup = [...html.matchAll(/(?:src|href)="\/(_app\/immutable\/[^"]+\.(?:js|css))"/g)].map((m) => m[1]);
  let raw = 0;
  let packed = 0;
  let readerAtStart = false;
  for (const file of startup) {
    const bytes = readFileSync(join(dir, file));
    raw += bytes.length;
    packed += brotli(bytes);
    // jsQR's option name: present only where the decoder is bundled.
    readerAtStart ||= bytes.toString('utf8').includes('inversionAttempts');
  }
  console.log(
    `${dir}: start-up ${startup.length} files, ${raw} B raw, ${packed} B Brotli; QR reader at start: ${readerAtStart}`,
  );
  for (const name of readdirSync(join(dir, '_app/immutable'))) {
    if (!/\.(js|css)$/.test(name) || startup.includes(`_app/immutable/${name}`)) continue;
    const bytes = readFileSync(join(dir, '_app/immutable', name));
    console.log(`  later: ${name} ${bytes.length} B raw, ${brotli(bytes)} B Brotli`);
  }
}

// The goals the benchmarks are held to, each beside the floor it is measured against in the same
// run. Each benchmark prints its own goal lines; under `make bench` they are also kept in a file
// and printed together at the end, so that what holds is seen at once.
// Run: node host/bench/goals.mjs <file> prints the kept lines as a table.
import { appendFileSync, existsSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

/**
 * One goal: `value` at most `ratio` × `floor` (both measured in this run), or at most `limit`
 * where there is no floor. Prints it, keeps it where VARNEL_BENCH_GOALS names a file, and answers it.
 */
export function goal({ name, value, unit = 'ms', floor, ratio, limit }) {
  const bound = floor !== undefined ? floor * ratio : limit;
  const row = { name, value, unit, floor, ratio, limit, holds: value <= bound };
  console.log(`goal: ${describe(row)}`);
  if (process.env.VARNEL_BENCH_GOALS) appendFileSync(process.env.VARNEL_BENCH_GOALS, JSON.stringify(row) + '\n');
  return row;
}

const number = (x, unit) => `${x.toFixed(unit === '%' ? 2 : 0)} ${unit}`;

function describe({ name, value, unit, floor, ratio, limit, holds }) {
  const verdict = holds ? 'holds' : 'misses';
  if (floor === undefined) return `${name}: ${number(value, unit)} (goal ≤ ${number(limit, unit)}): ${verdict}`;
  return (
    `${name}: ${number(value, unit)} against the floor's ${number(floor, unit)} = ` +
    `${(value / floor).toFixed(2)} × (goal ≤ ${ratio} ×): ${verdict}`
  );
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const file = process.argv[2];
  const rows =
    file && existsSync(file)
      ? readFileSync(file, 'utf8')
          .trim()
          .split('\n')
          .filter(Boolean)
          .map((l) => JSON.parse(l))
      : [];
  console.log(`\ngoals (${rows.filter((r) => r.holds).length} of ${rows.length} hold):`);
  for (const row of rows) console.log(`  ${row.holds ? 'holds ' : 'misses'}  ${describe(row)}`);
}

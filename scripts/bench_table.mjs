// Prints the table of scripts/bench from the benchmarks' JSON results.
//   node scripts/bench_table.mjs RESULTS_DIR BUSY_LOOPS MACHINE
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

const [dir, load, machine] = process.argv.slice(2);

// The first benchmark of `program` (run `label`) whose name starts with `name`.
function result(program, label, name) {
  const file = join(dir, `${program}.${label}.json`);
  if (!existsSync(file)) return undefined;
  return JSON.parse(readFileSync(file, 'utf8')).benchmarks.find((b) => b.name.startsWith(name));
}
const value = (program, label, name, counter) => result(program, label, name)?.[counter];
const fixed = (number, digits = 2) => (number === undefined ? '—' : number.toFixed(digits));

const rows = [];
const both = (measure, program, name, counter, goal, digits = 2) =>
  rows.push([
    measure,
    fixed(value(program, 'idle', name, counter), digits),
    fixed(value(program, 'busy', name, counter), digits),
    goal,
  ]);

both('bridge round trip / raw WebSocket echo, p50', 'bridge_roundtrip_bench', 'BM_RoundTrip', 'ratio_p50', '≤ 1.2');
both('bridge round trip / raw WebSocket echo, p99', 'bridge_roundtrip_bench', 'BM_RoundTrip', 'ratio_p99', '≤ 2 (busy)');
both('64 calls in flight, calls per second / echo\'s', 'bridge_roundtrip_bench', 'BM_InFlight64', 'ratio_rate', '≥ 0.85');
const allocations = (label) => {
  const bridge = value('bridge_roundtrip_bench', label, 'BM_Allocations', 'bridge_allocs_per_call');
  const echo = value('bridge_roundtrip_bench', label, 'BM_Allocations', 'echo_allocs_per_call');
  return bridge === undefined ? '—' : `${fixed(bridge, 1)} / ${fixed(echo, 1)}`;
};
rows.push(['allocations per bridge call / echo\'s', allocations('idle'), allocations('busy'), '≤ 2× the echo']);
both('sign-in through the plugin / the same raw requests, p50', 'sign_in_bench', 'BM_SignIn', 'ratio', '≤ 1.05');
both('sign-in through the plugin / the same raw requests, p99', 'sign_in_bench', 'BM_SignIn', 'ratio_p99', '—');
rows.push([
  'token calls for 1000 callers of a due token',
  fixed(value('token_bench', 'idle', 'BM_MergedRefresh/1000', 'token calls per batch'), 0),
  '',
  '1',
]);

const header = ['measure', 'idle', `busy (${load} busy loops)`, 'goal'];
const table = [header, header.map(() => '---'), ...rows];
for (const row of table) console.log(`| ${row.join(' | ')} |`);
console.log('');
console.log(`Machine: ${machine}; ${new Date().toISOString().slice(0, 10)}.`);
const echo50 = value('bridge_roundtrip_bench', 'idle', 'BM_RoundTrip', 'echo_p50_us');
const bridge50 = value('bridge_roundtrip_bench', 'idle', 'BM_RoundTrip', 'bridge_p50_us');
if (echo50 !== undefined) {
  console.log(`Idle round trip: bridge ${fixed(bridge50, 1)} µs, echo ${fixed(echo50, 1)} µs at p50.`);
}

// The page API's declarations as a page developer meets them: a typed page compiles under --strict
// with both module resolutions a project may use (and the lines it marks must fail, or tsc reports
// the unused @ts-expect-error), and the method reference is what the declarations' comments give.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';

const tsc = 'node_modules/.bin/tsc';

for (const resolution of ['nodenext', 'bundler']) {
  test(`the typed page compiles with moduleResolution ${resolution}`, () => {
    try {
      execFileSync(tsc, ['-p', `tests/web/tsconfig.${resolution}.json`], { encoding: 'utf8' });
    } catch (error) {
      assert.fail(`tsc found faults:\n${error.stdout}${error.stderr}`);
    }
  });
}

test('the sample page keeps its must-fail lines', () => {
  const sample = readFileSync('tests/web/sample-page.ts', 'utf8');
  for (const line of ['password: 42', 'signInWithMySpace', "'authStateChanged'", "'yes'"]) {
    assert.ok(sample.includes(line), line);
  }
  assert.ok((sample.match(/@ts-expect-error/g) ?? []).length >= 6);
});

test('the method reference agrees with the declarations', () => {
  try {
    execFileSync('scripts/reference', ['--check'], { encoding: 'utf8' });
  } catch (error) {
    assert.fail(error.stderr);
  }
  const reference = readFileSync('docs/reference.md', 'utf8');
  assert.match(reference, /^59 methods:$/m);
});

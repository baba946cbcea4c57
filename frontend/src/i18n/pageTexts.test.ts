import { expect, it } from 'vitest';
import { KEYS } from './keys';

const sources = import.meta.glob<string>(['../**/*.{ts,tsx}', '!../**/*.test.ts'], {
  query: '?raw',
  import: 'default',
  eager: true,
});

// Every English text the page shows goes through t or f as a literal, so the
// dictionaries can hold it.
it('passes exactly the dictionary keys to the translator', () => {
  const texts = new Set<string>();
  for (const source of Object.values(sources)) {
    for (const m of source.matchAll(/\b[tf]\(\s*"((?:[^"\\]|\\.)*)"/g)) texts.add(JSON.parse(`"${m[1]}"`));
  }
  expect([...texts].sort()).toEqual([...KEYS].sort());
});

it('calls the translator with literal texts only', () => {
  for (const [path, source] of Object.entries(sources)) {
    if (path.endsWith('/translator.ts')) continue;
    const calls = source.match(/\b[tf]\(\s*[^"\s)]/g) ?? [];
    expect(calls, path).toEqual([]);
  }
});

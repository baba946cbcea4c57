import { describe, expect, it } from 'vitest';
import { KEYS } from './keys';
import { LANGUAGES } from './languages';

const files = import.meta.glob<string>('../../lang/*.json', { query: '?raw', import: 'default', eager: true });
const dictionaries = Object.entries(files).map(([path, raw]) => ({
  code: path.slice(path.lastIndexOf('/') + 1, -'.json'.length),
  raw,
}));

const PROTECTED = ['DO Devovu', 'phpMyAdmin', 'HTTPS', 'https://', 'mysite.test'];
const placeholders = (text: string) => (text.match(/\{\d\}/g) ?? []).sort();
const count = (text: string, term: string) => text.split(term).length - 1;

it('has one dictionary for each language but English', () => {
  const codes = LANGUAGES.map((l) => l.code).filter((c) => c !== 'en');
  expect(dictionaries.map((d) => d.code).sort()).toEqual(codes.sort());
});

describe.each(dictionaries)('lang/$code.json', ({ raw }) => {
  const dict: Record<string, unknown> = JSON.parse(raw);

  it('has exactly the page texts as keys, in order', () => {
    expect(Object.keys(dict)).toEqual(KEYS);
  });

  it('translates every text, with the same placeholders and the protected terms kept', () => {
    const problems: string[] = [];
    for (const key of KEYS) {
      const value = dict[key];
      if (typeof value !== 'string' || !value.trim()) {
        problems.push(`${key}: no translation`);
        continue;
      }
      if (placeholders(value).join() !== placeholders(key).join()) problems.push(`${key}: placeholders of ${value}`);
      for (const term of PROTECTED) {
        if (count(value, term) < count(key, term)) problems.push(`${key}: ${term} missing from ${value}`);
      }
    }
    expect(problems).toEqual([]);
  });
});

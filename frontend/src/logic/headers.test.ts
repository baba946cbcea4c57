import { describe, expect, it } from 'vitest';
import type { Field } from '../types';
import { diffHeaders, fieldValue, isSecret, type HeaderRow } from './headers';

const marks = (rows: HeaderRow[]) => rows.map((r) => `${r.change} ${r.name}: ${r.value}${r.was ? ` (was ${r.was})` : ''}`);

describe('diffHeaders', () => {
  it.each<[string, Field[], Field[], string[]]>([
    ['nothing changed', [['Accept', '*/*']], [['Accept', '*/*']], ['same Accept: */*']],
    [
      'a relay rewriting Host and dropping Connection',
      [['Host', 'shop.example'], ['Connection', 'keep-alive'], ['Accept', '*/*']],
      [['Host', 'localhost:8080'], ['Accept', '*/*'], ['X-Forwarded-Proto', 'https']],
      [
        'changed Host: localhost:8080 (was shop.example)',
        'same Accept: */*',
        'added X-Forwarded-Proto: https',
        'removed Connection: keep-alive',
      ],
    ],
    ['names in another case', [['content-type', 'a']], [['Content-Type', 'a']], ['same Content-Type: a']],
    [
      'repeated fields matched by their place',
      [['Set-Cookie', 'a=1'], ['Set-Cookie', 'b=2'], ['Set-Cookie', 'c=3']],
      [['Set-Cookie', 'a=1'], ['Set-Cookie', 'b=9']],
      ['same Set-Cookie: a=1', 'changed Set-Cookie: b=9 (was b=2)', 'removed Set-Cookie: c=3'],
    ],
    ['an empty value is still a value', [['X-A', '']], [['X-A', ''], ['X-A', '']], ['same X-A: ', 'added X-A: ']],
    ['all gone', [['A', '1'], ['B', '2']], [], ['removed A: 1', 'removed B: 2']],
  ])('%s', (_, before, after, want) => {
    expect(marks(diffHeaders(before, after))).toEqual(want);
  });
});

it('hides the credentials and cookies only, in any case', () => {
  const names = ['Authorization', 'proxy-authorization', 'COOKIE', 'Set-Cookie', 'Cookie2', 'X-Authorization', 'Accept'];
  expect(names.filter(isSecret)).toEqual(['Authorization', 'proxy-authorization', 'COOKIE', 'Set-Cookie']);
});

it('reads the first field of a name in any case', () => {
  const fields: Field[] = [['Via', 'a'], ['content-type', 'text/plain'], ['Content-Type', 'text/html']];
  expect(fieldValue(fields, 'Content-Type')).toBe('text/plain');
  expect(fieldValue(fields, 'Location')).toBeUndefined();
});

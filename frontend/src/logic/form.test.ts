import { expect, it } from 'vitest';
import { parseForm } from './form';

it.each<[string, [string, string][]]>([
  ['name=Ada+Lovelace&lang=en', [['name', 'Ada Lovelace'], ['lang', 'en']]],
  ['q=caf%C3%A9%20au%20lait&x=1%2B1%3D2', [['q', 'café au lait'], ['x', '1+1=2']]],
  ['tag=a&tag=b&&flag', [['tag', 'a'], ['tag', 'b'], ['flag', '']]],
  ['a=b=c', [['a', 'b=c']]],
  ['bad=100%&ok=%zz', [['bad', '100%'], ['ok', '%zz']]],
  ['', []],
])('%j', (text, want) => {
  expect(parseForm(text)).toEqual(want);
});

import { describe, expect, it } from 'vitest';
import { localizeDate } from './dates';
import { fill, Translator } from './translator';

const de = new Translator('de', {
  'Help': 'Hilfe',
  'a local address': 'eine lokale Adresse',
  'Share {1}': '{1} teilen',
  'Only on this computer · {1}': 'Nur auf diesem Computer · {1}',
  'You already have this link; {1} will use it.': 'Kurz; {1}.',
  'You already have this link (it is in use right now); {1} will use it.': 'Lang; {1}.',
  'You have {1} of {2} links. Pick one of yours, or delete one in the server panel.': '{2}/{1} Links.',
  'Twice {1} and {1}': 'Zweimal {1}',
  'Remove': '',
  'Copied': 42,
  'Your addresses': 'Ihre Adressen',
});

describe('Translator', () => {
  it('returns every text unchanged in English, white space included', () => {
    const en = new Translator('en', { Help: 'Hilfe' });
    for (const text of ['Help', '  Help \n', '', 'Share {1}']) expect(en.t(text)).toBe(text);
    expect(en.f('Share {1}', 'localhost:8080')).toBe('Share localhost:8080');
  });

  it.each([
    ['Help', 'Hilfe'],
    ['  Help\n', '  Hilfe\n'],
    ['\tYour \n     addresses  ', '\tIhre Adressen  '],
    ['2 / 5', '2 / 5'],
    ['   ', '   '],
    ['Not in the dictionary', 'Not in the dictionary'],
  ])('t(%j) = %j', (text, want) => {
    expect(de.t(text)).toBe(want);
  });

  it('fills placeholders before translating, and translates pieces one level deep', () => {
    expect(de.f('Share {1}', de.t('a local address'))).toBe('eine lokale Adresse teilen');
    expect(de.f('Share {1}', 'localhost:8080')).toBe('localhost:8080 teilen');
    expect(de.f('Share {1}', 'Help')).toBe('Hilfe teilen');
    expect(de.f('Share {1}', 'Share Help')).toBe('Help teilen teilen');
    expect(de.f('You have {1} of {2} links. Pick one of yours, or delete one in the server panel.', 5, 7)).toBe('7/5 Links.');
  });

  it('tries the longest pattern first', () => {
    expect(de.pats[0].tr).toBe('{2}/{1} Links.');
    expect(de.f('You already have this link (it is in use right now); {1} will use it.', 'DO Devovu')).toBe('Lang; DO Devovu.');
    expect(de.f('You already have this link; {1} will use it.', 'DO Devovu')).toBe('Kurz; DO Devovu.');
  });

  it('keeps the dictionary order among patterns of equal length', () => {
    const tr = new Translator('de', { 'a {1}': 'first {1}', 'b {1}': 'second {1}', '{1} c': 'third {1}' });
    expect(tr.pats.map((p) => p.tr)).toEqual(['first {1}', 'second {1}', 'third {1}']);
    expect(tr.t('a c')).toBe('first c');
  });

  it('skips empty or non-text translations and patterns that cannot be built', () => {
    expect(de.t('Remove')).toBe('Remove');
    expect(de.t('Copied')).toBe('Copied');
    expect(de.pats.map((p) => p.tr)).not.toContain('Zweimal {1}');
    expect(de.t('Twice x and x')).toBe('Twice x and x');
  });

  it('escapes the characters that mean something in a regular expression', () => {
    const tr = new Translator('fr', { '(a+b) * {1}? [x] | y$ ^z \\ /w.': 'ok {1}' });
    expect(tr.t('(a+b) * 3? [x] | y$ ^z \\ /w.')).toBe('ok 3');
    expect(tr.t('(aab) * 3? [x] | y$ ^z \\ /w.')).toBe('(aab) * 3? [x] | y$ ^z \\ /w.');
  });

  it('lets a piece span line breaks and counts code points for the length', () => {
    const tr = new Translator('fr', { '{1} 😀😀': 'emoji {1}', '{1} abc': 'abc {1}' });
    expect(tr.pats.map((p) => p.len)).toEqual([4, 3]);
    expect(tr.find('one\ntwo abc', 0)).toBe('abc one\ntwo');
  });

  it('fills missing values with nothing', () => {
    expect(fill('{1}-{2}-{3}', ['a', null])).toBe('a--');
  });
});

describe('localizeDate', () => {
  it.each([
    ['de', 'Tue 3 Mar 2026, 14:05', 'Di. 3. März 2026, 14:05'],
    ['es', 'Tue 3 Mar 2026, 14:05', 'mar 3 mar 2026, 14:05'],
    ['de', '3 Mar', '3. März'],
    ['fr', 'Sun 21 Aug 14:05', 'dim. 21 août 14:05'],
    ['pt', '9 Sep 2025', '9 set. 2025'],
    ['tr', 'Mon 1 Feb', 'Pzt 1 Şub'],
    ['ar', '12 Dec 2026 9:30', '12 ديسمبر 2026 9:30'],
    ['hi', 'Sat 30 Oct', 'शनि 30 अक्तू॰'],
  ])('%s: %s → %s', (code, text, want) => {
    expect(localizeDate(code, text)).toBe(want);
  });

  it.each([
    ['it', '3 Mar'],
    ['de', 'Tue 3 March'],
    ['de', '123 Mar'],
    ['de', '3 Mar 26'],
    ['de', 'tue 3 Mar'],
    ['de', '3 Mar 2026, 14:5'],
  ])('%s: %s is no date', (code, text) => {
    expect(localizeDate(code, text)).toBeUndefined();
  });

  it('is tried by t only when no entry matches', () => {
    expect(de.t(' Tue 3 Mar 2026, 14:05 ')).toBe(' Di. 3. März 2026, 14:05 ');
    expect(new Translator('de', { '3 Mar': 'drei' }).t('3 Mar')).toBe('drei');
  });
});

import { describe, expect, it } from 'vitest';
import { chooseLanguage, direction, LANGUAGES } from './languages';

describe('chooseLanguage', () => {
  it.each([
    ['fr', ['de-AT'], 'fr'],
    ['xx', ['de-AT', 'en'], 'de'],
    ['', ['sv-SE'], 'en'],
    ['', ['pt-BR'], 'pt'],
    ['', ['zh-TW', 'en'], 'zh'],
    ['', ['sv', 'UK-ua'], 'uk'],
    ['DE', [], 'en'],
    ['', [], 'en'],
  ])('saved %j, browser %j → %s', (saved, browser, want) => {
    expect(chooseLanguage(saved, browser)).toBe(want);
  });
});

it('lists 21 languages, English first, right to left only for ar, fa and ur', () => {
  expect(LANGUAGES).toHaveLength(21);
  expect(LANGUAGES[0]).toEqual({ code: 'en', name: 'English' });
  expect(LANGUAGES.filter((l) => direction(l.code) === 'rtl').map((l) => l.code)).toEqual(['ar', 'fa', 'ur']);
});

import { describe, expect, it, vi } from 'vitest';
import { DICTIONARY_URLS, ENGLISH, translatorLoader } from './dictionaries';
import { languageSwitch, type LanguageView } from './languageSwitch';
import { LANGUAGES } from './languages';
import type { Translator } from './translator';

const URLS = { de: '/assets/de-1.json', fr: '/assets/fr-2.json' };
const DE = { 'Help': 'Hilfe', 'Share {1}': '{1} teilen' };

type Fetch = (url: string, init: RequestInit) => Promise<Response>;

const answer = (body: unknown, status = 200) =>
  Promise.resolve(new Response(typeof body === 'string' ? body : JSON.stringify(body), { status }));

describe('translatorLoader', () => {
  it('has a dictionary file for every language but English', () => {
    expect(Object.keys(DICTIONARY_URLS).sort()).toEqual(LANGUAGES.map((l) => l.code).filter((c) => c !== 'en').sort());
  });

  it('fetches a dictionary once, and falls back to English for the texts it lacks', async () => {
    const get = vi.fn<Fetch>(() => answer(DE));
    const load = translatorLoader(URLS, get);
    const [de, again] = await Promise.all([load('de'), load('de')]);
    expect(again).toBe(de);
    expect(get).toHaveBeenCalledTimes(1);
    expect(get.mock.calls[0][0]).toBe(URLS.de);
    expect(de.code).toBe('de');
    expect(de.t('Help')).toBe('Hilfe');
    expect(de.f('Share {1}', 'localhost:8080')).toBe('localhost:8080 teilen');
    expect(de.t('Copy link')).toBe('Copy link');
    expect(await load('de')).toBe(de);
    expect(get).toHaveBeenCalledTimes(1);
  });

  it('needs no fetch for English', async () => {
    const get = vi.fn<Fetch>(() => answer(DE));
    expect(await translatorLoader(URLS, get)('en')).toBe(ENGLISH);
    expect(get).not.toHaveBeenCalled();
  });

  it.each([
    ['a refused request', () => Promise.reject(new TypeError('Failed to fetch'))],
    ['an error status', () => answer('not found', 404)],
    ['a body that is no JSON', () => answer('<html>')],
    ['JSON that is no dictionary', () => answer(['Hilfe'])],
  ])('rejects %s, and fetches afresh next time', async (_, failing) => {
    const get = vi.fn<Fetch>(failing);
    const load = translatorLoader(URLS, get);
    await expect(load('de')).rejects.toThrow();
    get.mockImplementation(() => answer(DE));
    expect((await load('de')).t('Help')).toBe('Hilfe');
    expect(get).toHaveBeenCalledTimes(2);
  });

  it('rejects a language it has no file for', async () => {
    const get = vi.fn<Fetch>(() => answer(DE));
    await expect(translatorLoader(URLS, get)('xx')).rejects.toThrow('no dictionary');
    expect(get).not.toHaveBeenCalled();
  });
});

// A loader whose answers the test gives, one language at a time.
function manualLoader() {
  const waiting = new Map<string, { resolve: (t: Translator) => void; reject: (e: Error) => void }>();
  const load = (code: string) => new Promise<Translator>((resolve, reject) => waiting.set(code, { resolve, reject }));
  return { load, waiting };
}

describe('languageSwitch', () => {
  const codes = (views: LanguageView[]) => views.map((v) => [v.translator?.code ?? null, v.choice]);

  it('shows nothing until the first language is loaded, then that language', async () => {
    const { load, waiting } = manualLoader();
    const views: LanguageView[] = [];
    const languages = languageSwitch(load, (v) => views.push(v));
    expect(languages.started()).toBe(false);
    const shown = languages.choose('de');
    expect(languages.started()).toBe(true);
    expect(codes(views)).toEqual([[null, 'de']]);
    waiting.get('de')!.resolve(await translatorLoader(URLS, () => answer(DE))('de'));
    expect(await shown).toBe(true);
    expect(codes(views)).toEqual([[null, 'de'], ['de', 'de']]);
    expect(views[1].translator!.t('Help')).toBe('Hilfe');
  });

  it('starts in English when the first dictionary cannot be fetched', async () => {
    const views: LanguageView[] = [];
    const languages = languageSwitch(translatorLoader(URLS, () => answer('gone', 404)), (v) => views.push(v));
    expect(await languages.choose('fr')).toBe(false);
    expect(views.at(-1)).toEqual({ translator: ENGLISH, choice: 'en' });
  });

  it('stays in the language shown, list included, when the next one fails', async () => {
    const views: LanguageView[] = [];
    const get = vi.fn<Fetch>((url) => (url === URLS.de ? answer(DE) : Promise.reject(new TypeError('Failed to fetch'))));
    const languages = languageSwitch(translatorLoader(URLS, get), (v) => views.push(v));
    expect(await languages.choose('de')).toBe(true);
    expect(await languages.choose('fr')).toBe(false);
    expect(codes(views).slice(2)).toEqual([['de', 'fr'], ['de', 'de']]);
  });

  it('keeps the newest choice when an older one loads later', async () => {
    const { load, waiting } = manualLoader();
    const views: LanguageView[] = [];
    const languages = languageSwitch(load, (v) => views.push(v));
    const slow = languages.choose('de');
    const quick = languages.choose('fr');
    const fr = await translatorLoader(URLS, () => answer({ Help: 'Aide' }))('fr');
    waiting.get('fr')!.resolve(fr);
    expect(await quick).toBe(true);
    waiting.get('de')!.resolve(await translatorLoader(URLS, () => answer(DE))('de'));
    expect(await slow).toBe(false);
    expect(views.at(-1)).toEqual({ translator: fr, choice: 'fr' });
  });
});

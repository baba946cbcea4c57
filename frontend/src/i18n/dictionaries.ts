import { Translator } from './translator';

// Each language but English is a file of its own among the built assets,
// fetched when it is chosen: together they would outweigh the rest of the
// script. English needs none, its texts are the keys.
const files = import.meta.glob<string>('../../lang/*.json', { query: '?url', import: 'default', eager: true });

// Keyed by language code, the file's name without ".json".
export const DICTIONARY_URLS: Record<string, string> = Object.fromEntries(
  Object.entries(files).map(([path, url]) => [path.slice(path.lastIndexOf('/') + 1, -'.json'.length), url]),
);

export const ENGLISH = new Translator('en');

const LOAD_TIMEOUT_MS = 10_000;

type Fetch = (url: string, init: RequestInit) => Promise<Response>;

// Answers a language's translator, fetching its dictionary once. A failed
// fetch rejects and is tried afresh on the next call.
export function translatorLoader(urls: Record<string, string>, get: Fetch = (url, init) => fetch(url, init)) {
  const loaded = new Map<string, Promise<Translator>>();
  const load = async (code: string): Promise<Translator> => {
    const url = urls[code];
    if (!url) throw new Error(`no dictionary for "${code}"`);
    const res = await get(url, { signal: AbortSignal.timeout(LOAD_TIMEOUT_MS) });
    if (!res.ok) throw new Error(`${url}: ${res.status} ${res.statusText}`);
    const dictionary: unknown = await res.json();
    if (typeof dictionary !== 'object' || dictionary === null || Array.isArray(dictionary)) {
      throw new Error(`${url}: not a dictionary`);
    }
    return new Translator(code, dictionary as Record<string, unknown>);
  };
  return (code: string): Promise<Translator> => {
    if (code === 'en') return Promise.resolve(ENGLISH);
    let pending = loaded.get(code);
    if (!pending) {
      pending = load(code);
      loaded.set(code, pending);
      pending.catch(() => loaded.delete(code));
    }
    return pending;
  };
}

export const loadTranslator = translatorLoader(DICTIONARY_URLS);

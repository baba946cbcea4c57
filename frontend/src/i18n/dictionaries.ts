import type { Dictionary } from './translator';

const files = import.meta.glob<Dictionary>('../../lang/*.json', { eager: true, import: 'default' });

// Keyed by language code, the file's name without ".json".
export const dictionaries: Record<string, Dictionary> = Object.fromEntries(
  Object.entries(files).map(([path, dict]) => [path.slice(path.lastIndexOf('/') + 1, -'.json'.length), dict]),
);

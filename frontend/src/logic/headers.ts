import type { Field } from '../types';

export type Change = 'same' | 'added' | 'removed' | 'changed';

export interface HeaderRow {
  name: string;
  value: string;
  change: Change;
  // The value before, for a changed one.
  was?: string;
}

const lower = (name: string) => name.toLowerCase();

// Values that let someone act as the visitor or the site: hidden until asked for.
const SECRET = new Set(['authorization', 'proxy-authorization', 'cookie', 'set-cookie']);

export const isSecret = (name: string) => SECRET.has(lower(name));

export function fieldValue(fields: readonly Field[], name: string): string | undefined {
  return fields.find(([n]) => lower(n) === lower(name))?.[1];
}

// The fields of `after` in their order, each compared with the field of the
// same name and the same place among those of its name in `before`; the
// fields only `before` has follow, as removed. Names match in any case.
export function diffHeaders(before: readonly Field[], after: readonly Field[]): HeaderRow[] {
  const earlier = new Map<string, string[]>();
  for (const [name, value] of before) {
    const key = lower(name);
    earlier.set(key, [...(earlier.get(key) ?? []), value]);
  }
  const seen = new Map<string, number>();
  const rows: HeaderRow[] = after.map(([name, value]) => {
    const key = lower(name);
    const n = seen.get(key) ?? 0;
    seen.set(key, n + 1);
    const was = earlier.get(key)?.[n];
    if (was === undefined) return { name, value, change: 'added' };
    return was === value ? { name, value, change: 'same' } : { name, value, change: 'changed', was };
  });
  const counted = new Map<string, number>();
  for (const [name, value] of before) {
    const key = lower(name);
    const n = counted.get(key) ?? 0;
    counted.set(key, n + 1);
    if (n >= (seen.get(key) ?? 0)) rows.push({ name, value, change: 'removed' });
  }
  return rows;
}

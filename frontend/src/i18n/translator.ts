import { localizeDate } from './dates';

export type Dictionary = Record<string, unknown>;

interface Pattern {
  rx: RegExp;
  tr: string;
  len: number;
}

const PLACEHOLDER = /\{(\d)\}/g;
const SPECIAL = /[\^$\\.*+?()[\]{}|/]/g;

// Puts the values into the template's {1}, {2}… placeholders.
export function fill(template: string, values: readonly unknown[]): string {
  return template.replace(PLACEHOLDER, (_, n: string) => {
    const v = values[Number(n) - 1];
    return v == null ? '' : String(v);
  });
}

// Translates the page's English texts, whole or as patterns with placeholders,
// so that the page never deals in message identifiers.
export class Translator {
  readonly exact = new Map<string, string>();
  readonly pats: Pattern[] = [];

  constructor(readonly code: string, dictionary: Dictionary = {}) {
    for (const [en, tr] of Object.entries(dictionary)) {
      if (typeof tr !== 'string' || tr === '') continue;
      if (!/\{\d\}/.test(en)) {
        this.exact.set(en, tr);
        continue;
      }
      const source = en.replace(SPECIAL, '\\$&').replace(/\\\{(\d)\\\}/g, '(?<p$1>.+?)');
      let rx: RegExp;
      try {
        rx = new RegExp(`^${source}$`, 'su');
      } catch {
        continue; // e.g. a placeholder used twice
      }
      this.pats.push({ rx, tr, len: [...en.replace(PLACEHOLDER, '')].length });
    }
    // Array sort is stable, so equal lengths keep the dictionary's order.
    this.pats.sort((a, b) => b.len - a.len);
  }

  t = (text: string): string => {
    if (this.code === 'en') return text;
    const norm = text.replace(/\s+/g, ' ').trim();
    if (!/\p{L}/u.test(norm)) return text;
    const found = this.find(norm, 0) ?? localizeDate(this.code, norm);
    if (found === undefined) return text;
    const lead = text.slice(0, text.length - text.trimStart().length);
    const trail = text.slice(text.trimEnd().length);
    return lead + found + trail;
  };

  f = (template: string, ...values: unknown[]): string => this.t(fill(template, values));

  // Pieces caught by a pattern are looked up too, one level deep only.
  find(text: string, depth: number): string | undefined {
    const hit = this.exact.get(text);
    if (hit !== undefined) return hit;
    for (const p of this.pats) {
      const m = p.rx.exec(text);
      if (!m) continue;
      return p.tr.replace(PLACEHOLDER, (_, n: string) => {
        const piece = m.groups?.[`p${n}`] ?? '';
        return depth === 0 ? (this.find(piece, 1) ?? piece) : piece;
      });
    }
    return undefined;
  }
}

import { ENGLISH } from './dictionaries';
import type { Translator } from './translator';

export interface LanguageView {
  // null until the first language is ready: the page waits rather than
  // showing English first.
  translator: Translator | null;
  // What the language list shows: the language asked for while it loads.
  choice: string;
}

// Shows a language once its translator is loaded. When that fails, the page
// stays in the language it shows (English at the start) and the list goes
// back to it; a choice overtaken by a newer one is dropped. choose answers
// whether the language asked for is now shown.
export function languageSwitch(load: (code: string) => Promise<Translator>, show: (view: LanguageView) => void) {
  let asked = '';
  let shown: Translator | null = null;
  const choose = async (code: string): Promise<boolean> => {
    asked = code;
    show({ translator: shown, choice: code });
    let next: Translator;
    try {
      next = await load(code);
    } catch {
      if (asked !== code) return false;
      next = shown ?? ENGLISH;
    }
    if (asked !== code) return false;
    shown = next;
    asked = next.code;
    show({ translator: next, choice: next.code });
    return next.code === code;
  };
  return { choose, started: () => asked !== '' };
}

export interface Language {
  code: string;
  name: string;
}

// In the order the footer lists them, each under its own name.
export const LANGUAGES: readonly Language[] = [
  { code: 'en', name: 'English' },
  { code: 'ar', name: 'العربية' },
  { code: 'bn', name: 'বাংলা' },
  { code: 'de', name: 'Deutsch' },
  { code: 'es', name: 'Español' },
  { code: 'fa', name: 'فارسی' },
  { code: 'fr', name: 'Français' },
  { code: 'hi', name: 'हिन्दी' },
  { code: 'id', name: 'Bahasa Indonesia' },
  { code: 'it', name: 'Italiano' },
  { code: 'ja', name: '日本語' },
  { code: 'ko', name: '한국어' },
  { code: 'nl', name: 'Nederlands' },
  { code: 'pl', name: 'Polski' },
  { code: 'pt', name: 'Português' },
  { code: 'ru', name: 'Русский' },
  { code: 'tr', name: 'Türkçe' },
  { code: 'uk', name: 'Українська' },
  { code: 'ur', name: 'اردو' },
  { code: 'vi', name: 'Tiếng Việt' },
  { code: 'zh', name: '中文' },
];

const CODES = new Set(LANGUAGES.map((l) => l.code));
const RTL = new Set(['ar', 'fa', 'ur']);

export const isLanguage = (code: string) => CODES.has(code);

export const direction = (code: string) => (RTL.has(code) ? 'rtl' : 'ltr');

// The saved choice first, then the browser's preferences by their main tag.
export function chooseLanguage(saved: string, browser: readonly string[]): string {
  if (isLanguage(saved)) return saved;
  for (const tag of browser) {
    const code = tag.toLowerCase().split('-')[0];
    if (isLanguage(code)) return code;
  }
  return 'en';
}

export function browserLanguages(): readonly string[] {
  const list = navigator.languages;
  return list && list.length ? list : [navigator.language];
}

export function applyLanguage(root: HTMLElement, code: string) {
  root.lang = code;
  root.dir = direction(code);
}

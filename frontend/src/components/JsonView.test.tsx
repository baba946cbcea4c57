// @vitest-environment happy-dom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, expect, it } from 'vitest';
import { I18n } from '../i18n/context';
import { Translator } from '../i18n/translator';
import { JSON_PAGE, JsonView } from './JsonView';

let root: HTMLElement | undefined;
const clear = () => {
  if (root) render(null, root);
  root?.remove();
};
afterEach(clear);

function draw(value: unknown, lang = new Translator('en')) {
  clear();
  const el = document.createElement('div');
  document.body.append(el);
  act(() => render(<I18n.Provider value={lang}><JsonView value={value} /></I18n.Provider>, el));
  root = el;
}

const lines = () => root!.querySelectorAll('.tn-json-line, summary').length;
const more = () => root!.querySelector<HTMLButtonElement>('button.tn-json-more');

// A 64 KiB body of one wide level, as the window keeps it.
const wide = Array.from({ length: 76_000 }, (_, i) => i % 10);

it.each([
  ['an array', wide],
  ['an object', Object.fromEntries(wide.slice(0, 9_000).map((v, i) => [`k${i}`, v]))],
])('draws a page of %s and more on demand', (_, value) => {
  const count = Array.isArray(value) ? value.length : Object.keys(value).length;
  draw(value);
  // The opening line, a page of members, the "more" line and the closing line.
  expect(lines()).toBe(JSON_PAGE + 3);
  expect(root!.querySelectorAll('*').length).toBeLessThan(6 * JSON_PAGE);
  expect(more()?.textContent).toBe(`Show ${JSON_PAGE} more (${(count - JSON_PAGE).toLocaleString('en')} left)`);

  act(() => more()!.click());
  expect(lines()).toBe(2 * JSON_PAGE + 3);
  expect(more()?.textContent).toBe(`Show ${JSON_PAGE} more (${(count - 2 * JSON_PAGE).toLocaleString('en')} left)`);
});

it('draws every member of each level when they fit, and says how many are left in the language', () => {
  draw({ a: [1, 2, { b: null }], c: Array.from({ length: JSON_PAGE + 5 }, () => 'x') });
  expect(root!.querySelectorAll('.v-number').length).toBe(2);
  expect(root!.querySelectorAll('.v-null').length).toBe(1);
  expect(root!.querySelectorAll('.v-string').length).toBe(JSON_PAGE);
  expect(more()?.textContent).toBe('Show 5 more (5 left)');
  act(() => more()!.click());
  expect(root!.querySelectorAll('.v-string').length).toBe(JSON_PAGE + 5);
  expect(more()).toBeNull();

  draw(wide, new Translator('de', { 'Show {1} more ({2} left)': '{1} weitere anzeigen ({2} übrig)' }));
  expect(more()?.textContent).toBe(`100 weitere anzeigen (75.900 übrig)`);
});

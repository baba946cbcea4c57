import { describe, expect, it } from 'vitest';
import type { ShareView } from '../types';
import { linkNameFromHost, LINK_NAME } from './linkName';
import { knownDraft, newDraft, withHost, withLink } from './shareDraft';

describe('linkNameFromHost', () => {
  it.each([
    ['My_Site.test', 'my-site'],
    ['  shop.local:8080 ', 'shop'],
    ['localhost:3000', 'localhost'],
    ['', 'suggested'],
    ['   ', 'suggested'],
    ['.test', 'suggested'],
    [':80', 'suggested'],
    ['--Caf\u00e9 Ünd__Bar--.x', 'caf-nd-bar'],
    ['a--b', 'a--b'],
    ['___', ''],
    ['abcdefghijklmnopqrstuvwxyz01234-6789abcd', 'abcdefghijklmnopqrstuvwxyz01234'],
    ['abcdefghijklmnopqrstuvwxyz012345-789abcd', 'abcdefghijklmnopqrstuvwxyz012345'],
  ])('%j → %j', (host, want) => {
    expect(linkNameFromHost(host, 'suggested')).toBe(want);
  });
});

it.each([
  ['shop', true],
  ['a', true],
  ['my-site-2', true],
  ['x'.repeat(32), true],
  ['x'.repeat(33), false],
  ['-shop', false],
  ['shop-', false],
  ['Shop', false],
  ['sh op', false],
  ['', false],
])('link name %j is valid: %s', (name, ok) => {
  expect(LINK_NAME.test(name)).toBe(ok);
});

describe('share dialog drafts', () => {
  it('proposes a link name from the Host header until one is typed', () => {
    let d = newDraft('quiet-otter');
    expect(d).toEqual({
      known: false,
      target: 'http://localhost:80',
      host: '',
      link: 'quiet-otter',
      typed: false,
      access: { password: '', hadPassword: false, keepPassword: false, allow: '', lifetime: '' },
      rewrite: true,
    });
    d = withHost(d, 'My_Site.test', 'quiet-otter');
    expect(d.link).toBe('my-site');
    d = withHost(d, '', 'quiet-otter');
    expect(d.link).toBe('quiet-otter');
    d = withLink(d, 'mine');
    d = withHost(d, 'other.test', 'quiet-otter');
    expect(d).toMatchObject({ host: 'other.test', link: 'mine', typed: true });
  });

  it('keeps a known address as listed, its link name and who may open it already chosen', () => {
    const view: ShareView = {
      id: 'http://localhost:8080',
      host: 'mysite.test',
      name: 'shop',
      server: 'larkvee',
      status: 'error',
      url: '',
      error: 'x',
      since: '',
      retry: '',
      requests: 0,
      password: true,
      allow: ['203.0.113.0/24', '2001:db8::/32'],
      for: '30m',
    };
    const d = knownDraft(view);
    expect(d).toEqual({
      known: true,
      target: 'http://localhost:8080',
      host: 'mysite.test',
      link: 'shop',
      typed: true,
      // The password itself is never sent back: only that there is one, kept unless changed.
      access: { password: '', hadPassword: true, keepPassword: true, allow: '203.0.113.0/24 2001:db8::/32', lifetime: '30m' },
      rewrite: true,
    });
    expect(withHost(d, 'a.test', 's').link).toBe('shop');
  });
});

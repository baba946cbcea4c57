import { expect, it } from 'vitest';
import { Translator } from '../i18n/translator';
import type { Info } from '../types';
import { linkStatus } from './linkStatus';

const en = new Translator('en');
const info = (over: Partial<Info> = {}): Info => ({
  enabled: true,
  domain: 'tunnel.example',
  limit: 5,
  server_online: true,
  tunnels: [
    { name: 'shop', url: 'https://shop.tunnel.example', port: 8080, online: true },
    { name: 'blog', url: 'https://blog.tunnel.example', port: 3000, online: false },
  ],
  ...over,
});
const five = info({
  tunnels: ['a', 'b', 'c', 'd', 'e'].map((name) => ({ name, url: '', port: 80, online: false })),
});

it.each([
  ['the call failed', info(), 'connection refused', 'shop', 'connection refused', true],
  ['no info yet', null, '', 'shop', 'Checking the server…', false],
  [
    'switched off',
    info({ enabled: false }),
    '',
    'shop',
    'DO Devovu is off on this server: an administrator switches it on in the server panel under Tunnels.',
    true,
  ],
  [
    'a link in use',
    info(),
    '',
    ' shop ',
    'You already have this link (it is in use right now); DO Devovu will use it.',
    false,
  ],
  ['a link not in use', info(), '', 'blog', 'You already have this link; DO Devovu will use it.', false],
  ['an own link at the limit', five, '', 'c', 'You already have this link; DO Devovu will use it.', false],
  [
    'a new name at the limit',
    five,
    '',
    'new',
    'You have 5 of 5 links. Pick one of yours, or delete one in the server panel.',
    false,
  ],
  [
    'a new name under the limit',
    info(),
    '',
    'new',
    'A new link is made on the server (2 of 5 used). Pick one of yours to reuse it.',
    false,
  ],
  [
    'a new name without a limit',
    info({ limit: 0, tunnels: null }),
    '',
    'new',
    'A new link is made on the server. Pick one of yours to reuse it.',
    false,
  ],
])('%s', (_, i, error, name, text, problem) => {
  expect(linkStatus(en, i, error, name)).toEqual({ text, problem });
});

it('is shown in the chosen language, server messages as they are', () => {
  const de = new Translator('de', {
    'You already have this link; {1} will use it.': 'Diesen Link haben Sie schon; {1} nutzt ihn.',
  });
  expect(linkStatus(de, info(), '', 'blog').text).toBe('Diesen Link haben Sie schon; DO Devovu nutzt ihn.');
  expect(linkStatus(de, info(), 'connection refused', 'blog').text).toBe('connection refused');
});

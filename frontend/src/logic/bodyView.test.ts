import { describe, expect, it } from 'vitest';
import { bodyView, mediaType } from './bodyView';

const utf8 = (s: string) => new TextEncoder().encode(s);
const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0x0d]);

describe('mediaType', () => {
  it.each([
    ['text/html; charset=UTF-8', { type: 'text/html', charset: 'utf-8' }],
    ['Application/JSON', { type: 'application/json', charset: '' }],
    ['text/plain;format=flowed; charset="iso-8859-1"', { type: 'text/plain', charset: 'iso-8859-1' }],
    ['', { type: '', charset: '' }],
    [undefined, { type: '', charset: '' }],
  ])('%j', (contentType, want) => {
    expect(mediaType(contentType)).toEqual(want);
  });
});

describe('bodyView', () => {
  it.each<[string, string | undefined, Uint8Array, boolean, unknown]>([
    ['nothing', 'application/json', new Uint8Array(), true, { kind: 'empty' }],
    ['JSON', 'application/json; charset=utf-8', utf8('{"a":[1,true,null]}'), true, { kind: 'json', value: { a: [1, true, null] } }],
    ['a JSON suffix', 'application/problem+json', utf8('{"title":"x"}'), true, { kind: 'json', value: { title: 'x' } }],
    ['JSON cut short', 'application/json', utf8('{"a":[1,2'), false, { kind: 'text', text: '{"a":[1,2' }],
    ['JSON that is not', 'application/json', utf8('nope'), true, { kind: 'text', text: 'nope' }],
    ['JSON nested past reason', 'application/json', utf8('['.repeat(101) + ']'.repeat(101)), true,
     { kind: 'text', text: '['.repeat(101) + ']'.repeat(101) }],
    ['JSON nested deep but not past', 'application/json', utf8('['.repeat(100) + ']'.repeat(100)), true,
     { kind: 'json', value: JSON.parse('['.repeat(100) + ']'.repeat(100)) }],
    ['brackets inside strings count for nothing', 'application/json', utf8(`["\\"${'['.repeat(200)}"]`), true,
     { kind: 'json', value: [`"${'['.repeat(200)}`] }],
    ['a form', 'application/x-www-form-urlencoded', utf8('a=1&b=x+y'), true, { kind: 'form', pairs: [['a', '1'], ['b', 'x y']] }],
    ['a form of bytes', 'application/x-www-form-urlencoded', new Uint8Array([0xff, 0]), true, { kind: 'bytes' }],
    ['a whole image', 'image/png', PNG, true, { kind: 'image', type: 'image/png' }],
    ['part of an image', 'image/png', PNG, false, { kind: 'bytes' }],
    ['HTML', 'text/html; charset=utf-8', utf8('<p>hé</p>'), true, { kind: 'text', text: '<p>hé</p>' }],
    ['Latin-1 text', 'text/plain; charset=ISO-8859-1', new Uint8Array([0x68, 0xe9]), true, { kind: 'text', text: 'hé' }],
    ['Shift_JIS text', 'text/plain; charset=shift_jis', new Uint8Array([0x82, 0xa0]), true, { kind: 'text', text: 'あ' }],
    ['XML', 'application/rss+xml', utf8('<rss/>'), true, { kind: 'text', text: '<rss/>' }],
    ['no type, plain text', undefined, utf8('hello'), true, { kind: 'text', text: 'hello' }],
    ['no type, bytes', '', PNG, true, { kind: 'bytes' }],
    ['a zip', 'application/zip', utf8('PK\u0003\u0004'), true, { kind: 'bytes' }],
    ['bytes with a charset', 'application/octet-stream; charset=utf-8', utf8('ok'), true, { kind: 'text', text: 'ok' }],
  ])('%s', (_, contentType, bytes, whole, want) => {
    expect(bodyView(contentType, bytes, whole)).toEqual(want);
  });
});

describe('bodyView draws only the raster images their bytes show them to be', () => {
  const bytes = (...parts: (string | number[])[]) =>
    new Uint8Array(parts.flatMap((p) => (typeof p === 'string' ? Array.from(utf8(p)) : p)));
  const ftyp = (major: string, ...compatible: string[]) =>
    bytes([0, 0, 0, 16 + 4 * compatible.length], 'ftyp', major, [0, 0, 0, 0], ...compatible, [0, 0, 0, 0]);
  const image = (type: string) => ({ kind: 'image', type });

  it.each<[string, string, Uint8Array, unknown]>([
    ['PNG', 'image/png', PNG, image('image/png')],
    ['JPEG', 'image/jpeg', bytes([0xff, 0xd8, 0xff, 0xe0]), image('image/jpeg')],
    ['GIF 87a', 'image/gif', bytes('GIF87a', [1, 0]), image('image/gif')],
    ['GIF 89a', 'image/gif', bytes('GIF89a', [1, 0]), image('image/gif')],
    ['WebP', 'image/webp', bytes('RIFF', [4, 0, 0, 0], 'WEBPVP8 '), image('image/webp')],
    ['BMP', 'image/bmp', bytes('BM', [0x3a, 0, 0, 0]), image('image/bmp')],
    ['ICO', 'image/x-icon', bytes([0, 0, 1, 0, 1, 0, 16]), image('image/x-icon')],
    ['ICO by its other name', 'image/vnd.microsoft.icon', bytes([0, 0, 1, 0, 1, 0, 16]), image('image/vnd.microsoft.icon')],
    ['AVIF', 'image/avif', ftyp('avif', 'mif1'), image('image/avif')],
    ['AVIF as a compatible brand', 'image/avif', ftyp('mif1', 'miaf', 'avif'), image('image/avif')],
    ['an SVG, as text', 'image/svg+xml', utf8('<svg onload="x()"/>'), { kind: 'text', text: '<svg onload="x()"/>' }],
    ['an SVG that says it is a PNG', 'image/png', utf8('<svg><script>x()</script></svg>'),
     { kind: 'text', text: '<svg><script>x()</script></svg>' }],
    ['HTML that says it is a GIF', 'image/gif', utf8('GIF<html>'), { kind: 'text', text: 'GIF<html>' }],
    ['a PNG that says it is a JPEG', 'image/jpeg', PNG, { kind: 'bytes' }],
    ['HEIF that says it is AVIF', 'image/avif', ftyp('heic', 'mif1'), { kind: 'bytes' }],
    ['an ftyp box longer than the body', 'image/avif', ftyp('avif').subarray(0, 12), { kind: 'bytes' }],
    ['an ICO of no images', 'image/x-icon', bytes([0, 0, 1, 0, 0, 0, 16]), { kind: 'bytes' }],
  ])('%s', (_, contentType, body, want) => {
    expect(bodyView(contentType, body, true)).toEqual(want);
  });
});

import { describe, expect, it } from 'vitest';
import { decodeText, fromBase64, hexDump, plainText, toBase64 } from './bytes';

const utf8 = (s: string) => new TextEncoder().encode(s);

it('turns base64 into bytes and back, for every byte value and a long run', () => {
  const all = Uint8Array.from({ length: 256 }, (_, i) => i);
  expect(fromBase64(toBase64(all))).toEqual(all);
  const long = new Uint8Array(70_000).fill(0xab);
  const back = fromBase64(toBase64(long));
  expect([back.length, back.every((b) => b === 0xab)]).toEqual([70_000, true]);
  expect(toBase64(utf8('{"a":1}'))).toBe('eyJhIjoxfQ==');
  expect(fromBase64('')).toEqual(new Uint8Array());
});

describe('plainText', () => {
  it.each([
    ['plain', utf8('héllo\n\tworld\r\n'), 'héllo\n\tworld\r\n'],
    ['a character cut at the end', utf8('ab€').subarray(0, 4), 'ab'],
    ['not UTF-8', new Uint8Array([0x61, 0xff, 0x62]), undefined],
    ['a NUL byte', new Uint8Array([0x61, 0x00]), undefined],
    ['an escape', utf8('a\u001b[31m'), undefined],
    ['nothing', new Uint8Array(), ''],
  ])('%s', (_, bytes, want) => {
    expect(plainText(bytes)).toBe(want);
  });
});

describe('decodeText', () => {
  it.each([
    ['utf-8', utf8('¿Qué?'), '¿Qué?'],
    ['ISO-8859-1', new Uint8Array([0xbf, 0x51, 0x75, 0xe9, 0x3f]), '¿Qué?'],
    ['windows-1251', new Uint8Array([0xcf, 0xf0, 0xe8]), 'При'],
    ['no-such-charset', utf8('ok ✓'), 'ok ✓'],
    ['', utf8('ok ✓'), 'ok ✓'],
  ])('%s', (charset, bytes, want) => {
    expect(decodeText(bytes, charset)).toBe(want);
  });
});

describe('hexDump', () => {
  it('shows offset, hex and printable bytes, 16 a line', () => {
    const bytes = utf8('GIF89a\u0001\u0000ABCDEFGHIJ');
    expect(hexDump(bytes)).toEqual([
      '00000000  47 49 46 38 39 61 01 00  41 42 43 44 45 46 47 48  |GIF89a..ABCDEFGH|',
      '00000010  49 4a                                             |IJ|',
    ]);
  });

  it('stops at the limit', () => {
    const lines = hexDump(new Uint8Array(5000), 1024);
    expect(lines).toHaveLength(64);
    expect(lines.at(-1)?.startsWith('000003f0  00')).toBe(true);
  });
});

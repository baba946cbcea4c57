// The raster images the inspector draws, each known by its first bytes. A
// visitor's body is drawn only when it is the kind it claims: never an SVG
// or anything else a browser could open as a document.

const ascii = (text: string) => Array.from(text, (c) => c.charCodeAt(0));
const has = (bytes: Uint8Array, at: number, sign: readonly number[]) => sign.every((b, i) => bytes[at + i] === b);

const PNG = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const JPEG = [0xff, 0xd8, 0xff];
const ICO = [0, 0, 1, 0];
const AVIF_BRANDS = ['avif', 'avis'].map(ascii);

// An ISO media file whose "ftyp" box names an AVIF brand, as its major
// brand or among the compatible ones.
function avif(bytes: Uint8Array): boolean {
  if (!has(bytes, 4, ascii('ftyp'))) return false;
  const size = ((bytes[0] << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3]) >>> 0;
  if (size < 16 || size > bytes.length) return false;
  for (let at = 8; at + 4 <= size; at += at === 8 ? 8 : 4) {
    if (AVIF_BRANDS.some((brand) => has(bytes, at, brand))) return true;
  }
  return false;
}

// An icon directory of at least one image.
const ico = (b: Uint8Array) => has(b, 0, ICO) && b.length > 6 && (b[4] | b[5]) !== 0;

const KINDS = new Map<string, (bytes: Uint8Array) => boolean>([
  ['image/png', (b) => has(b, 0, PNG)],
  ['image/jpeg', (b) => has(b, 0, JPEG)],
  ['image/gif', (b) => has(b, 0, ascii('GIF87a')) || has(b, 0, ascii('GIF89a'))],
  ['image/webp', (b) => has(b, 0, ascii('RIFF')) && has(b, 8, ascii('WEBP'))],
  ['image/bmp', (b) => has(b, 0, ascii('BM'))],
  ['image/x-icon', ico],
  ['image/vnd.microsoft.icon', ico],
  ['image/avif', avif],
]);

// Whether the type is one of the raster images the inspector draws.
export const isRasterType = (type: string) => KINDS.has(type);

// Whether the bytes begin as the raster image their type names.
export const isRaster = (type: string, bytes: Uint8Array) => KINDS.get(type)?.(bytes) ?? false;

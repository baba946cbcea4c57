import { decodeText, plainText } from './bytes';
import { parseForm } from './form';
import { isRaster, isRasterType } from './rasterImage';

export interface MediaType {
  type: string; // lower case, no parameters: "text/html"
  charset: string; // lower case, or ''
}

export function mediaType(contentType = ''): MediaType {
  const [type, ...params] = contentType.split(';');
  let charset = '';
  for (const p of params) {
    const m = /^\s*charset\s*=\s*"?([^";\s]*)"?\s*$/i.exec(p);
    if (m) charset = m[1].toLowerCase();
  }
  return { type: type.trim().toLowerCase(), charset };
}

// How a body is shown: as an image only when every byte was kept and they
// are the raster image their type names (an SVG is text), JSON
// only when it reads as JSON, text in its declared character set or as
// plain UTF-8 when it names none that is known, bytes otherwise.
export type BodyView =
  | { kind: 'empty' }
  | { kind: 'json'; value: unknown }
  | { kind: 'form'; pairs: [string, string][] }
  | { kind: 'image'; type: string }
  | { kind: 'text'; text: string }
  | { kind: 'bytes' };

const isJson = (type: string) => type === 'application/json' || type === 'text/json' || type.endsWith('+json');

const isText = (type: string) =>
  type.startsWith('text/') ||
  type.endsWith('+xml') ||
  [
    'application/javascript',
    'application/x-javascript',
    'application/ecmascript',
    'application/xml',
    'application/x-ndjson',
    'application/graphql',
    'application/yaml',
    'application/x-yaml',
    'application/toml',
    'application/sql',
  ].includes(type);

// How deeply arrays and objects nest, outside strings.
function nesting(text: string): number {
  let depth = 0;
  let most = 0;
  let inString = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (inString) {
      if (c === '\\') i++;
      else if (c === '"') inString = false;
    } else if (c === '"') inString = true;
    else if (c === '[' || c === '{') most = Math.max(most, ++depth);
    else if (c === ']' || c === '}') depth--;
  }
  return most;
}

// Deeper than any real document: shown as text, as a tree it would
// overflow the page.
const MOST_NESTING = 100;

function readJson(text: string): BodyView | undefined {
  if (nesting(text) > MOST_NESTING) return undefined;
  try {
    return { kind: 'json', value: JSON.parse(text) };
  } catch {
    return undefined;
  }
}

export function bodyView(contentType: string | undefined, bytes: Uint8Array, whole: boolean): BodyView {
  if (bytes.length === 0) return { kind: 'empty' };
  const { type, charset } = mediaType(contentType);
  if (isRasterType(type)) {
    if (whole && isRaster(type, bytes)) return { kind: 'image', type };
    const text = plainText(bytes);
    return text === undefined ? { kind: 'bytes' } : { kind: 'text', text };
  }
  if (isJson(type)) {
    const text = decodeText(bytes, charset);
    return (whole && readJson(text)) || { kind: 'text', text };
  }
  if (type === 'application/x-www-form-urlencoded') {
    const text = plainText(bytes);
    return text === undefined ? { kind: 'bytes' } : { kind: 'form', pairs: parseForm(text) };
  }
  if (isText(type)) return { kind: 'text', text: decodeText(bytes, charset) };
  const text = charset ? decodeText(bytes, charset) : plainText(bytes);
  return text === undefined ? { kind: 'bytes' } : { kind: 'text', text };
}

// Splits a finished sentence into its own words and the values filled into
// it, wherever the translation put them, so that each value can be shown
// whole and left to right inside any language.
export type Span = { text: string; value: boolean };

export function valueSpans(text: string, values: string[]): Span[] {
  const wanted = values.filter((v) => v !== '');
  const spans: Span[] = [];
  let rest = text;
  while (rest !== '') {
    let at = -1;
    let found = '';
    for (const v of wanted) {
      const i = rest.indexOf(v);
      // The earliest wins; at one place the longer, so a link is not cut at
      // the domain it contains.
      if (i >= 0 && (at < 0 || i < at || (i === at && v.length > found.length))) {
        at = i;
        found = v;
      }
    }
    if (at < 0) {
      spans.push({ text: rest, value: false });
      break;
    }
    if (at > 0) spans.push({ text: rest.slice(0, at), value: false });
    spans.push({ text: found, value: true });
    rest = rest.slice(at + found.length);
  }
  return spans;
}

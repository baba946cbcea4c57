// The logo mark's drawing on its 1024-unit grid, shared by the page and the
// favicon: "LV" in 128-unit bars with outer corners rounded by 20, and a dot.
export const LOGO = {
  square: { size: 1024, radius: 224, fill: '#d87858' },
  glyphs: [
    'M187 340A20 20 0 0 1 207 320L295 320A20 20 0 0 1 315 340L315 576L399 576A20 20 0 0 1 419 596L419 684A20 20 0 0 1 399 704L207 704A20 20 0 0 1 187 684Z',
    'M461.3 346.1A20 20 0 0 1 480.3 320L572.7 320A20 20 0 0 1 591.7 333.9L625 438.6L658.3 333.9A20 20 0 0 1 677.3 320L769.7 320A20 20 0 0 1 788.7 346.1L679.4 690.1A20 20 0 0 1 660.4 704L589.6 704A20 20 0 0 1 570.6 690.1Z',
  ],
  dot: { cx: 781, cy: 648, r: 56 },
} as const;

export function logoSvg(): string {
  const { square: sq, glyphs, dot } = LOGO;
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${sq.size} ${sq.size}">` +
    `<rect width="${sq.size}" height="${sq.size}" rx="${sq.radius}" fill="${sq.fill}"/>` +
    `<g fill="#fff">${glyphs.map((d) => `<path d="${d}"/>`).join('')}` +
    `<circle cx="${dot.cx}" cy="${dot.cy}" r="${dot.r}"/></g></svg>`
  );
}

export const faviconUrl = () => `data:image/svg+xml,${encodeURIComponent(logoSvg())}`;
